/*
 * Binds four commands to the extension and fetch services. Each body hands its arguments on and
 * returns the service's result as it came, so failures keep the service's own error. None of them
 * takes the database state.
 */
#include "commands/native/commands.hpp"

#include "core/time.hpp"
#include "services/extension/status.hpp"
#include "services/fetch/fetch.hpp"

namespace lumora::commands {
namespace {

AppResult<records::NativeConnectionState> native_messaging_status(const app::AppHandle& app) {
    // The root comes from the application's paths, not from a database lookup, and the clock is
    // read afresh on each call.
    return extension::connection_state(app->paths().default_root, timeutil::now_epoch_ms());
}

AppResult<std::string> fetch_url_with_auth(const std::string& url, const std::optional<std::string>& token) {
    return fetch::fetch_text(url, token);
}

// Same route as fetch_url_with_auth, with the token fixed as absent.
AppResult<std::string> fetch_ical_feed(const std::string& url) { return fetch::fetch_text(url, std::nullopt); }

AppResult<records::FetchResponse> fetch_custom(const std::string& url, const args::FetchOptions& options) {
    return fetch::fetch_custom(url, options);
}

const app::Binding kNativeCommands[] = {
    app::bind<sig::native_messaging_status, &native_messaging_status>(),
    app::bind<sig::fetch_url_with_auth, &fetch_url_with_auth>(),
    app::bind<sig::fetch_ical_feed, &fetch_ical_feed>(),
    app::bind<sig::fetch_custom, &fetch_custom>(),
};

}  // namespace

std::span<const app::Binding> native_commands() { return kNativeCommands; }

}  // namespace lumora::commands
