/*
 * Connects the page's chat commands to the chat services and decides in which form a failure
 * reaches the page. Reads and creations answer with the bare message through bare_text, while
 * changes to an existing conversation go through internal_on_error and stay an AppResult. Sending
 * a message returns the service's own result. Two handlers find the pool through the application
 * handle, the rest use the injected database state.
 */
#include "commands/chat/commands.hpp"

#include "services/chat/conversations.hpp"
#include "services/chat/scope.hpp"
#include "services/chat/turn.hpp"

namespace lumora::commands {
namespace {

// Commands whose failure is the database layer's own text, without the "Database error: "
// prefix.
template <class T>
Result<T, TextError> bare_text(AppResult<T> r) {
    // Uses message() where other command groups use display(); swapping them would put the prefix
    // back into the text the page receives.
    if (!r.ok()) return Err{TextError{r.error().message()}};
    // A void result has no value to move out, so success is returned as an empty result.
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(r).value();
}

// resolve_scope_lectures and send_message take the pool from the application handle; without
// a database they answer the same text as a command whose state is missing.
template <const auto& Sig>
Result<db::Pool*, TextError> pool_of(const app::AppHandle& app) {
    // Only the name in the error depends on Sig. The caller gets a pointer it does not own and
    // must not keep beyond the command.
    auto db = app->db();
    if (!db) return Err{TextError{args::state_not_managed("state", Sig.name)}};
    return db->pool.get();
}

Result<std::vector<std::string>, TextError> resolve_scope_lectures(const args::ChatScope& scope,
                                                                   const app::AppHandle& app) {
    // Returns early with the missing-state text; the scope is not looked at in that case.
    LUMORA_TRY(auto pool, pool_of<sig::resolve_scope_lectures>(app));
    return bare_text(chat::resolve_scope_lecture_ids(*pool, scope));
}

Result<std::vector<records::Conversation>, TextError> list_conversations(const args::ConversationFilter& filter,
                                                                         DbState& state) {
    return bare_text(chat::list_conversations(*state.pool, filter));
}

Result<records::Conversation, TextError> create_conversation(const args::ChatScope& scope,
                                                             const std::optional<std::string>& title, DbState& state) {
    // The default stands in only for an absent title. A title given as "" is present, so it is
    // passed on as an empty string.
    return bare_text(chat::create_conversation(*state.pool, scope, title ? *title : chat::kDefaultConversationTitle));
}

Result<std::vector<records::ConversationMessage>, TextError> get_conversation_history(const std::string& id,
                                                                                      DbState& state) {
    return bare_text(chat::conversation_history(*state.pool, id));
}

Result<records::Conversation, TextError> get_or_create_lecture_conversation(const std::string& lecture_id,
                                                                            DbState& state) {
    return bare_text(chat::get_or_create_lecture_conversation(*state.pool, lecture_id));
}

AppResult<void> rename_conversation(const std::string& id, const std::string& title, DbState& state) {
    // This and the four handlers after it share one error path, so a new command that changes a
    // conversation should use internal_on_error too, to fail in the same form.
    return internal_on_error(chat::rename_conversation(*state.pool, id, title));
}

AppResult<void> delete_conversation(const std::string& id, DbState& state) {
    return internal_on_error(chat::delete_conversation(*state.pool, id));
}

AppResult<void> toggle_conversation_favorite(const std::string& id, DbState& state) {
    // Only the id is passed, with no wanted state, so a page cannot ask for a particular value
    // through this command.
    return internal_on_error(chat::toggle_conversation_favorite(*state.pool, id));
}

AppResult<void> archive_conversation(const std::string& id, DbState& state) {
    return internal_on_error(chat::archive_conversation(*state.pool, id));
}

AppResult<void> change_conversation_scope(const std::string& id, const args::ChatScope& scope, DbState& state) {
    return internal_on_error(chat::change_conversation_scope(*state.pool, id, scope));
}

Result<void, TextError> send_message(const std::string& conversation_id, const std::string& content,
                                     const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::send_message>(app));
    // The result is handed on without bare_text, so the error text is the one the service chose.
    // The service also gets the event hub, and the command answers only once the service has
    // returned.
    return chat::send_scoped_chat_message(*pool, app->events(), conversation_id, content);
}

// Each entry pairs a signature with its handler; the order here need not follow the order of the
// functions above.
const app::Binding kChatCommands[] = {
    app::bind<sig::resolve_scope_lectures, &resolve_scope_lectures>(),
    app::bind<sig::list_conversations, &list_conversations>(),
    app::bind<sig::create_conversation, &create_conversation>(),
    app::bind<sig::get_conversation_history, &get_conversation_history>(),
    app::bind<sig::rename_conversation, &rename_conversation>(),
    app::bind<sig::delete_conversation, &delete_conversation>(),
    app::bind<sig::toggle_conversation_favorite, &toggle_conversation_favorite>(),
    app::bind<sig::archive_conversation, &archive_conversation>(),
    app::bind<sig::change_conversation_scope, &change_conversation_scope>(),
    app::bind<sig::get_or_create_lecture_conversation, &get_or_create_lecture_conversation>(),
    app::bind<sig::send_message, &send_message>(),
};

}  // namespace

// Refers to the static table, so callers may keep the span.
std::span<const app::Binding> chat_commands() { return kChatCommands; }

}  // namespace lumora::commands
