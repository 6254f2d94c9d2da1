/*
 * Forwards the saved-prompt commands to the prompts service over the shared database pool. The
 * bodies that create or change a prompt read the clock here and pass the time in as RFC 3339 UTC
 * text, so the service is given its timestamp by the caller.
 */
#include "commands/prompts/commands.hpp"

#include "core/time.hpp"
#include "services/prompts/prompts.hpp"

namespace lumora::commands {
namespace {

// The list arrives as ready-made JSON, while create_prompt returns a typed record.
AppResult<json::RawJson> list_prompts(DbState& state) { return prompts::list_prompts_json(*state.pool); }

AppResult<records::SavedPrompt> create_prompt(const args::CreatePromptInput& input, DbState& state) {
    return prompts::create_prompt(*state.pool, input, timeutil::rfc3339_utc_now());
}

AppResult<void> update_prompt(const args::UpdatePromptInput& input, DbState& state) {
    return prompts::update_prompt(*state.pool, input, timeutil::rfc3339_utc_now());
}

AppResult<void> delete_prompt(const std::string& id, DbState& state) { return prompts::delete_prompt(*state.pool, id); }

// The caller names the wanted state, so repeating a call with favorite true asks for true again
// and does not flip it back.
AppResult<void> toggle_prompt_favorite(const std::string& id, bool favorite, DbState& state) {
    return prompts::set_prompt_favorite(*state.pool, id, favorite, timeutil::rfc3339_utc_now());
}

const app::Binding kPromptsCommands[] = {
    app::bind<sig::list_prompts, &list_prompts>(),
    app::bind<sig::create_prompt, &create_prompt>(),
    app::bind<sig::update_prompt, &update_prompt>(),
    app::bind<sig::delete_prompt, &delete_prompt>(),
    app::bind<sig::toggle_prompt_favorite, &toggle_prompt_favorite>(),
};

}  // namespace

std::span<const app::Binding> prompts_commands() { return kPromptsCommands; }

}  // namespace lumora::commands
