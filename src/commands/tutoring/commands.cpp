/*
 * Turns page commands into calls on the chat services and publishes them as one table of bindings.
 * Handlers that take DbState dereference its pool at once, so the pool must be set before they
 * run; two others fetch it from the application handle through with_pool and report plain text
 * errors instead of AppError. The handlers that return no value hand the service the application's
 * event sink, except start_scoped_chat, which does nothing; the rest return their answer directly.
 * Services' AppResult errors pass through unchanged outside with_pool.
 */
#include "commands/tutoring/commands.hpp"

#include <functional>

#include "services/chat/memory.hpp"
#include "services/chat/questions.hpp"
#include "services/chat/teaching.hpp"
#include "services/chat/tutoring.hpp"
#include "services/gemini/service.hpp"
#include "services/pipeline/context.hpp"

namespace lumora::commands {
namespace {

// grill_me_interaction and notes_ai_augment take the pool from the application handle;
// without a database they answer the same text as a command whose state is missing, and
// their other failures with the error's display text.
template <const auto& Sig>
Result<std::string, TextError> with_pool(const app::AppHandle& app,
                                         const std::function<AppResult<std::string>(db::Pool&)>& body) {
    // `db` stays in scope until the body has returned, so the pool reference lent to the body does
    // not outlive this handle.
    auto db = app->db();
    // Sig is a template parameter because this text must carry the command's own name. The body
    // has not run yet at this point.
    if (!db || !db->pool) return Err{TextError{args::state_not_managed("state", Sig.name)}};
    auto r = body(*db->pool);
    if (!r.ok()) return Err{TextError{r.error().display()}};
    return std::move(r).value();
}

// The frame files are built for this one call from the application context and the same pool, and
// must exist before the question is put.
AppResult<void> ai_chat_send(const args::AiChatInput& input, const app::AppHandle& app, DbState& state) {
    const auto files = pipeline::frame_files(app.ctx(), *state.pool);
    return chat::lecture_question(*state.pool, files, app->events(), input);
}

AppResult<void> folder_chat_send(const args::FolderChatInput& input, const app::AppHandle& app, DbState& state) {
    return chat::folder_chat_answer(*state.pool, app->events(), input);
}

AppResult<std::string> global_ask_ai(const std::string& query, const app::AppHandle&, DbState& state) {
    return chat::library_question(*state.pool, query);
}

AppResult<void> global_memory_chat_send(const args::GlobalMemoryChatInput& input, const app::AppHandle& app,
                                        DbState& state) {
    // An embedding service is created for each call, so nothing in it carries over between two
    // messages.
    return chat::memory_chat(*state.pool, app->events(), input, gemini::EmbeddingService::create());
}

// `history` is accepted in any shape and not used.
AppResult<std::string> send_global_memory_chat(const std::string& prompt,
                                               const std::optional<std::vector<json::Value>>&,
                                               const app::AppHandle&, DbState& state) {
    return chat::workspace_assistant(*state.pool, prompt);
}

AppResult<std::string> execute_agentic_action(const std::string& task, const std::string& context,
                                              const app::AppHandle&, DbState& state) {
    // Both arguments are plain strings, so swapping `task` and `context` would still compile; keep
    // the order.
    return chat::agentic_action_link(*state.pool, task, context);
}

AppResult<records::GroundedAnswer> chat_teaching_mode(const std::string& lectureId, const std::string& prompt,
                                                      const std::string& persona, DbState& state) {
    return chat::teaching_answer(*state.pool, lectureId, prompt, persona);
}

// The earlier turns go with the utterance (chat::grill_me_prompt bounds them).
Result<std::string, TextError> grill_me_interaction(const std::string& lectureId, const std::string& userMessage,
                                                    const std::vector<args::ChatMessage>& history,
                                                    const app::AppHandle& app) {
    // The lambda captures by reference, which holds because with_pool calls it before returning
    // and does not store it. The service takes the history before the new message, the reverse of
    // the command's own parameter order.
    return with_pool<sig::grill_me_interaction>(
        app, [&](db::Pool& pool) { return chat::grill_me_reply(pool, lectureId, history, userMessage); });
}

Result<std::string, TextError> notes_ai_augment(const std::string& lectureId, const std::string& userDraft,
                                                const app::AppHandle& app) {
    return with_pool<sig::notes_ai_augment>(
        app, [&](db::Pool& pool) { return chat::augment_notes(pool, lectureId, userDraft); });
}

// The scope and its lectures are read; no chat is opened on this path (conversations are
// created with create_conversation).
AppResult<void> start_scoped_chat(const args::ChatScopeKind&, const std::vector<std::string>&,
                                  const app::AppHandle&) {
    // Succeeds for any scope kind and any list of ids, including an empty list.
    return {};
}

// The handlers are local to this source, so a command can be reached from outside only through its
// row here. Each row pairs a signature with its handler.
const app::Binding kTutoringCommands[] = {
    app::bind<sig::ai_chat_send, &ai_chat_send>(),
    app::bind<sig::folder_chat_send, &folder_chat_send>(),
    app::bind<sig::global_ask_ai, &global_ask_ai>(),
    app::bind<sig::global_memory_chat_send, &global_memory_chat_send>(),
    app::bind<sig::send_global_memory_chat, &send_global_memory_chat>(),
    app::bind<sig::execute_agentic_action, &execute_agentic_action>(),
    app::bind<sig::chat_teaching_mode, &chat_teaching_mode>(),
    app::bind<sig::grill_me_interaction, &grill_me_interaction>(),
    app::bind<sig::notes_ai_augment, &notes_ai_augment>(),
    app::bind<sig::start_scoped_chat, &start_scoped_chat>(),
};

}  // namespace

// The span refers to the static table and copies nothing, so it stays valid while the program
// runs.
std::span<const app::Binding> tutoring_commands() { return kTutoringCommands; }

}  // namespace lumora::commands
