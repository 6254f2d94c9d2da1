#include "app/run.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "app/config.hpp"
#include "app/setup.hpp"
#include "app/startup.hpp"
#include "app/windows.hpp"
#include "platform/bridge/server.hpp"
#include "platform/bridge/token_file.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/known_folders.hpp"
#include "platform/single_instance.hpp"

namespace lumora::app {
namespace {

[[noreturn]] void build_failed(const std::string& error) { panic("error while building the application: " + error); }

// Ends the process with `code` now: background tasks and servers end with it.
[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace

int run(int argc, char** argv) {
    // Scanning: the flags, before anything else.
    const StartFlags flags = scan_flags(argc, argv);

    // A write to a closed connection must not kill the process. SIGTERM and SIGINT are
    // taken by a thread of their own (blocked here, before any thread exists, so every
    // thread inherits the mask); children get both back (platform/process.cpp).
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Assembling: the shell services in their order. Without a desktop shell the single
    // instance and the start-at-log-on entry are the ones that act (the latter through the
    // page's shell commands); the others belong to the windows.
    const auto services = shell_services(flags);

    // Building: the built-in configuration on its 8 MiB thread, then the application.
    std::optional<BuiltInContext> context;
    run_on_context_thread([&] { context = build_app_context(embedded_assets()); });

    // The single instance comes before anything else with an effect: a second start hands
    // over and ends here, before it touches a window, a file or the database.
    const platform::XdgEnv env = platform::XdgEnv::from_process();
    const auto runtime_dir = platform::app_runtime_dir(env);
    std::unique_ptr<platform::InstanceServer> instance;
    for (auto service : services) {
        if (service != ShellService::SingleInstance) continue;
        if (auto r = platform::ensure_private_dir(runtime_dir); !r.ok()) build_failed(r.error());
        platform::HandOver self;
        for (int i = 0; i < argc; ++i) self.args.emplace_back(argv[i]);
        std::error_code ec;
        self.cwd = std::filesystem::current_path(ec).string();
        auto claim = platform::InstanceClaim::claim(runtime_dir, self);
        if (!claim.ok()) build_failed(claim.error());
        if (!claim->server) end_process(0);
        instance = std::move(claim->server);
    }

    if (!flags.headless) {
        std::fputs("This build has no desktop windows; serving the interface on the loopback bridge.\n", stderr);
    }
    auto shell = std::make_shared<platform::HeadlessShell>();
    auto ctx = std::make_shared<AppContext>(shell, StoragePaths{});
    const AppHandle app(ctx, std::string(kMainWindow));

    // The bridge listens now, but holds every invocation until setup has returned, as the
    // desktop's event loop does while setup blocks it.
    bridge::BridgeOptions options;
    options.hold_invocations = true;
    auto bridge = bridge::Bridge::start(ctx, *context->assets, options);
    if (!bridge.ok()) build_failed(bridge.error());
    const auto token_file = bridge::token_file_path(runtime_dir);
    if (auto r = bridge::write_token_file(token_file, {(*bridge)->port(), (*bridge)->token()}); !r.ok())
        build_failed(r.error());
    std::printf("Open %s in a browser.\n", (*bridge)->address().c_str());
    std::fflush(stdout);

    std::thread([shell, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        shell->request_exit(0);
    }).detach();

    // Ready: the configured windows exist (hidden); the setup hook runs first on the loop.
    shell->post([&] {
        if (auto r = setup_app(app, flags.start_minimized, flags.launched_by_browser); !r.ok())
            panic("Failed to setup app: error encountered during setup hook: " + r.error());
        (*bridge)->open_gate();
    });
    // Hand-overs queue behind setup on the loop (a second start that comes early waits in the
    // socket's backlog until now).
    if (instance) {
        instance->start([shell, app](platform::HandOver h) {
            shell->post([app, h = std::move(h)] { on_second_instance(app, h.args, h.cwd); });
        });
    }

    // Running, until "quit", the last window closing or a stop signal.
    const int code = shell->run_loop();
    ::unlink(token_file.c_str());
    if (instance) instance->stop();
    end_process(code);
}

}  // namespace lumora::app
