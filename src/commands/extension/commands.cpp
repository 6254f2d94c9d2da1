/*
 * Reports on and signals the browser extension, and starts the Google authorization. The functions
 * take neither the database state nor the application handle, so they do not depend on a database
 * being open.
 */
#include "commands/extension/commands.hpp"

#include "services/extension/broadcast.hpp"
#include "services/signin/google.hpp"

namespace lumora::commands {
namespace {

AppResult<bool> is_extension_connected() { return extension::extension_clients_connected(); }

AppResult<void> trigger_extension_recording() {
    // The broadcast's own result decides, with no connection check beforehand, so a client that
    // leaves in between cannot turn into a false success.
    if (!extension::broadcast_to_extensions(R"({"type":"OPEN_RECORD_POPUP"})"))
        return Err{AppError::internal("Extension not connected")};
    return {};
}

AppResult<std::string> google_auth_url(const std::string& purpose) { return signin::start_authorization(purpose); }

const app::Binding kExtensionCommands[] = {
    app::bind<sig::is_extension_connected, &is_extension_connected>(),
    app::bind<sig::trigger_extension_recording, &trigger_extension_recording>(),
    app::bind<sig::google_auth_url, &google_auth_url>(),
};

}  // namespace

std::span<const app::Binding> extension_commands() { return kExtensionCommands; }

}  // namespace lumora::commands
