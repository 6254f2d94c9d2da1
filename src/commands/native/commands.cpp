#include "commands/native/commands.hpp"

#include "core/time.hpp"
#include "services/extension/status.hpp"

namespace lumora::commands {
namespace {

AppResult<records::NativeConnectionState> native_messaging_status(const app::AppHandle& app) {
    return extension::connection_state(app->paths().default_root, timeutil::now_epoch_ms());
}

const app::Binding kNativeCommands[] = {
    app::bind<sig::native_messaging_status, &native_messaging_status>(),
};

}  // namespace

std::span<const app::Binding> native_commands() { return kNativeCommands; }

}  // namespace lumora::commands
