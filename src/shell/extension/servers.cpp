// The two extension servers as start-up runs them (app/background.hpp): each binds, prints its
// listening or bind-failure line and returns; its io threads serve until the process ends.
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "app/background.hpp"
#include "app/capture.hpp"
#include "app/extension_bridge.hpp"
#include "platform/http/client.hpp"
#include "services/signin/google.hpp"
#include "services/storage/files.hpp"
#include "shell/bridge/access.hpp"
#include "shell/extension/http_server.hpp"
#include "shell/extension/ws_server.hpp"

namespace lumora::app {
namespace {

void stderr_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    (void)storage::write_all(STDERR_FILENO, line);
}

// The port from `variable` when it holds a decimal number up to 65535 (0: any free port).
std::uint16_t port_from_env(const char* variable, std::uint16_t fallback) {
    const char* v = std::getenv(variable);
    if (!v || !*v) return fallback;
    unsigned value = 0;
    const std::string_view text(v);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return fallback;
    return static_cast<std::uint16_t>(value);
}

std::vector<std::string> extension_ids() {
    const char* v = std::getenv("LUMORA_EXTENSION_IDS");
    return v ? bridge::parse_extension_ids(v) : std::vector<std::string>{};
}

// One bridge host per application, alive as long as the process (the servers never stop).
extension::BridgeHost& host_of(const AppHandle& app) {
    static auto* host = new AppBridgeHost(app.shared());
    return *host;
}

}  // namespace

void run_upload_server(const AppHandle& app) {
    extension_http::Options options;
    options.port = port_from_env("LUMORA_HTTP_PORT", 1422);
    options.extension_ids = extension_ids();
    extension_http::Hooks hooks;
    hooks.host = &host_of(app);
    hooks.client = &http::shared_client();
    hooks.credentials = [] { return signin::client_credentials(); };
    hooks.log = stderr_line;
    auto server = extension_http::Server::start(std::move(hooks), options);
    if (!server.ok()) {
        stderr_line("Failed to bind upload server to 127.0.0.1:" + std::to_string(options.port));
        return;
    }
    signin::set_loopback_port((*server)->port());
    stderr_line("Upload server listening on 127.0.0.1:" + std::to_string((*server)->port()));
    (void)server->release();  // serves until the process ends
}

void run_extension_ws_server(const AppHandle& app) {
    extension_ws::Options options;
    options.port = port_from_env("LUMORA_WS_PORT", 1421);
    options.extension_ids = extension_ids();
    extension_ws::Hooks hooks;
    hooks.host = &host_of(app);
    hooks.handle_message = [&router = extension_router(app)](records::NativeMessage m,
                                                             const extension::ReplyCallback& reply) {
        router.handle_native_message(std::move(m), reply);
    };
    hooks.start_audio_capture = [app] { (void)start_audio_capture(app); };
    hooks.log = stderr_line;
    const std::string address = "127.0.0.1:" + std::to_string(options.port);
    auto server = extension_ws::Server::start(std::move(hooks), options);
    if (!server.ok()) {
        stderr_line("WS Server failed to bind to " + address + ": " + server.error());
        return;
    }
    stderr_line("WebSocket Server listening on ws://127.0.0.1:" + std::to_string((*server)->port()));
    (void)server->release();
}

}  // namespace lumora::app
