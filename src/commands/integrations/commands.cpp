/*
 * Runs the commands that reach outside services. The first two fetch the integration configuration
 * on each call and pass it on with the input, while the third waits briefly and answers from its
 * input alone.
 */
#include "commands/integrations/commands.hpp"

#include <chrono>
#include <thread>

#include "services/integrations/service.hpp"

namespace lumora::commands {
namespace {

AppResult<json::Value> execute_integration(const args::ExecuteIntegrationInput& input) {
    return integrations::execute_integration(integrations::command_config(), input);
}

AppResult<bool> push_task_to_notion(const args::PushNotionInput& input) {
    return integrations::push_task_to_notion(integrations::command_config(), input);
}

// The pause holds only this command's pool thread; the pool grows for other commands.
AppResult<std::string> push_to_composio(const args::PushToComposioInput& input, DbState&) {
    // The caller waits at least 0.8 seconds for its reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Neither the configuration nor the database is used, so this answer does not show that
    // anything was delivered.
    return integrations::composio_acknowledgement(input);
}

const app::Binding kIntegrationCommands[] = {
    app::bind<sig::execute_integration, &execute_integration>(),
    app::bind<sig::push_task_to_notion, &push_task_to_notion>(),
    app::bind<sig::push_to_composio, &push_to_composio>(),
};

}  // namespace

std::span<const app::Binding> integration_commands() { return kIntegrationCommands; }

}  // namespace lumora::commands
