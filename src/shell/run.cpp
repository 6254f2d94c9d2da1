#include "shell/run.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/config.hpp"
#include "app/setup.hpp"
#include "app/startup.hpp"
#include "app/windows.hpp"
#include "platform/known_folders.hpp"
#include "platform/single_instance.hpp"
#include "services/folders/password.hpp"
#include "services/storage/media_scope.hpp"
#include "shell/bridge/server.hpp"
#include "shell/bridge/token_file.hpp"
#include "shell/gtk/desktop_page.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/native_host/host.hpp"

namespace lumora::app {
namespace {

[[noreturn]] void build_failed(const std::string& error) { panic("error while building the application: " + error); }

// Ends the process with `code` now: background tasks and servers end with it.
[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

// Stop signals. They are blocked in every thread the program starts and taken by one
// thread with sigwait. A thread that a library started before main (the JavaScript engine
// starts one when it is loaded) has them unblocked, though, and would die of them; the handler
// below, run on such a thread, hands the signal on to the waiting thread.
std::atomic<pthread_t> g_stop_thread{};
std::atomic<bool> g_stop_early{false};

void forward_stop_signal(int sig) {
    g_stop_early.store(true);
    if (const pthread_t t = g_stop_thread.load()) pthread_kill(t, sig);
}

void install_stop_forwarding(const sigset_t& stop_signals) {
    struct sigaction sa {};
    sa.sa_handler = &forward_stop_signal;
    sa.sa_mask = stop_signals;
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// Waits for a stop signal on the calling thread (one forwarded before the wait began counts).
void wait_for_stop_signal(const sigset_t& stop_signals) {
    g_stop_thread.store(pthread_self());
    if (g_stop_early.load()) return;
    int sig = 0;
    sigwait(&stop_signals, &sig);
}

}  // namespace

int run(int argc, char** argv, const DesktopFactory& desktop) {
    // Scanning: the flags, before anything else.
    const StartFlags flags = scan_flags(argc, argv);
    // The browser's pipe carries frames only: nothing else may reach it, from here on.
    if (flags.launched_by_browser) native_host::take_standard_output();
    folders::init_password_hashing();  // libsodium, once, before any thread needs it

    // A write to a closed connection must not kill the process. SIGTERM and SIGINT are
    // taken by a thread of their own (blocked here, before any thread exists, so every
    // thread inherits the mask); children get both back (platform/process.cpp).
    ::signal(SIGPIPE, SIG_IGN);
    // A file-size limit fails the write (EFBIG) instead of killing the program with
    // everything it has not stored yet.
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    install_stop_forwarding(stop_signals);

    // Assembling: the shell services in their order. The single instance and the
    // start-at-log-on entry act here and through the page's shell commands; dialogs and
    // links belong to the desktop windows.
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

    // The desktop windows when there is a display, otherwise the headless shell. The browser's
    // native-messaging host, started for every extension connection, shows no window.
    std::shared_ptr<DesktopShell> windows;
    if (!flags.headless && !flags.launched_by_browser) {
        if (!desktop) {
            std::fputs("This build has no desktop windows; serving the interface on the loopback bridge.\n", stderr);
        } else if (auto opened = desktop(argc, argv, DesktopOptions{env}); opened.ok()) {
            windows = std::move(*opened);
        } else {
            std::fprintf(stderr, "No desktop windows (%s); serving the interface on the loopback bridge.\n",
                         opened.error().c_str());
        }
    }
    std::shared_ptr<platform::HeadlessShell> headless;
    std::shared_ptr<platform::Shell> shell;
    if (windows) {
        shell = windows;
    } else {
        // The browser's host has no window: at the end of its input it exits, and OPEN_APP
        // starts the desktop program (shell/native_host/host.hpp).
        headless = std::make_shared<platform::HeadlessShell>(/*with_windows=*/!flags.launched_by_browser);
        shell = headless;
    }
    auto ctx = std::make_shared<AppContext>(shell, StoragePaths{});
    // Files the page names are written only where the user chose: what a dialog returned in the
    // desktop windows, the user's own folders when the page runs in a browser.
    storage::install_destination_policy(*ctx, storage::DestinationPolicy::for_user(
        windows ? storage::DestinationPolicy::Mode::Dialogs : storage::DestinationPolicy::Mode::Browser, env));
    const AppHandle app(ctx, std::string(kMainWindow));

    // The bridge listens now, but holds every invocation until setup has returned, as the
    // event loop does while setup blocks it. It also serves lecture media to the pages of
    // both shells: files below the storage roots in use.
    bridge::BridgeOptions options;
    options.hold_invocations = true;
    options.page_origin = std::string(platform::desktop::kAppOrigin);
    options.file_scope = [weak = std::weak_ptr<AppContext>(ctx)] {
        bridge::FileScope scope;
        if (auto c = weak.lock()) {
            const StoragePaths paths = c->paths();
            if (!paths.root.empty()) scope.relative_base = paths.root / "Data";
            // The media folders only (never the database, Settings or Logs); recordings land
            // under the default root even when the library has moved.
            for (const auto& root : {paths.root, paths.default_root}) {
                if (root.empty()) continue;
                for (std::string_view sub : storage::kMediaFolders) scope.roots.push_back(root / sub);
            }
        }
        return scope;
    };
    auto bridge = bridge::Bridge::start(ctx, *context->assets, options);
    if (!bridge.ok()) build_failed(bridge.error());
    // The token file names the program that the user's tools reach: never the browser's host,
    // which runs beside it.
    const auto token_file = bridge::token_file_path(runtime_dir);
    if (!flags.launched_by_browser) {
        if (auto r = bridge::write_token_file(token_file, {(*bridge)->port(), (*bridge)->token()}); !r.ok())
            build_failed(r.error());
    }
    // Standard output of the native-messaging host is the browser's message channel.
    if (!windows && !flags.launched_by_browser) {
        std::printf("Open %s in a browser.\n", (*bridge)->address().c_str());
        std::fflush(stdout);
    }

    std::thread([shell, stop_signals] {
        wait_for_stop_signal(stop_signals);
        shell->request_exit(0);
    }).detach();

    // Ready: the configured windows are created (hidden), then the setup hook runs, both on
    // the loop.
    if (windows) {
        windows->attach(DesktopLinks{ctx, &*context, (*bridge)->port(), (*bridge)->file_key()});
        shell->post([windows] {
            if (auto r = windows->create_configured_windows(); !r.ok()) panic("Failed to setup app: " + r.error());
        });
    }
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
    const int code = windows ? windows->run_loop() : headless->run_loop();
    if (!flags.launched_by_browser) ::unlink(token_file.c_str());
    if (instance) instance->stop();
    end_process(code);
}

}  // namespace lumora::app
