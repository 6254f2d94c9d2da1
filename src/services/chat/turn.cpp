/*
 * Carries one user message through a conversation: it loads the scope, stores the message, builds
 * and stores the context, streams the answer, stores it, then announces follow-ups and records
 * citations. Each write stands alone, with no transaction around the turn, so an early return
 * keeps all that was stored before it. The order matters, since the thread is read after the
 * user's message is in it, and the answer row names a bundle stored earlier. Scope building lives
 * in scope.cpp; this code decides which failures end the turn.
 */
#include "services/chat/turn.hpp"

#include <optional>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "platform/text/case.hpp"
#include "services/ai/service.hpp"
#include "services/chat/scope.hpp"
#include "services/chat/statements.hpp"
#include "services/chat/turn_hash.hpp"
#include "types/args/chat.hpp"

namespace lumora::chat {
namespace {

// Two ways to turn an error into the caller's text: the message alone for this file's own
// statements, the display form for failures from context building and the provider.
TextError bare(const AppError& e) { return TextError{e.message()}; }
TextError shown(const AppError& e) { return TextError{e.display()}; }

AppResult<std::string> read_scope_text(db::Pool& pool, std::string_view conversation_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT scope_ref_json FROM conversations WHERE id = ?");
    st.bind(1, conversation_id);
    LUMORA_TRY(auto row, st.first_row<std::string>());
    // An unknown conversation ends the turn here, before anything has been written.
    if (!row) return Err{AppError::db_no_rows()};
    return std::move(*row);
}

AppResult<std::vector<ai::ChatMessage>> read_thread(db::Pool& pool, std::string_view conversation_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The order rests on the stored time texts alone; rows with equal times come in no fixed
    // order.
    auto st = conn->prepare("SELECT role, content FROM messages WHERE conversation_id = ? ORDER BY created_at ASC");
    st.bind(1, conversation_id);
    LUMORA_TRY(auto rows, (st.rows<std::string, std::string>()));
    std::vector<ai::ChatMessage> thread;
    thread.reserve(rows.size());
    for (auto& [role, content] : rows) thread.push_back({std::move(role), std::move(content)});
    return thread;
}

std::string followups_payload(std::string_view message_id, const std::vector<std::string>& suggestions,
                              std::string_view conversation_id) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("messageId");
    w.string(message_id);
    w.key("suggestions");
    w.begin_array();
    for (const auto& s : suggestions) w.string(s);
    w.end_array();
    w.key("conversationId");
    w.string(conversation_id);
    w.end_object();
    return out;
}

}  // namespace

// The three tests are independent, so an answer holding both "formula" and "overall" gets two
// questions, in the order of the tests. They match parts of words too: "decode" counts as code.
// The general questions are used only when no test matched, so the list is never empty.
std::vector<std::string> follow_up_questions(std::string_view answer) {
    const std::string lower = text::to_lower(answer);
    auto holds = [&](std::initializer_list<std::string_view> keys) {
        for (auto k : keys)
            if (lower.find(k) != std::string::npos) return true;
        return false;
    };
    std::vector<std::string> out;
    if (holds({"```", "code"})) out.emplace_back("Can you explain how this code works in more detail?");
    if (holds({"equation", "formula", "math"}))
        out.emplace_back("Can you walk me through an example using this formula?");
    if (holds({"summary", "overall"})) out.emplace_back("What are the key takeaways I should memorize?");
    if (out.empty())
        out = {"Can you elaborate on that?", "How does this relate to the broader topic?",
               "Can you give me a real-world example?"};
    return out;
}

Result<void, TextError> send_scoped_chat_message(db::Pool& pool, EventSink& events, std::string_view conversation_id,
                                                 std::string_view content) {
    // 1, 2: the stored scope; a text that does not parse chats over the whole library.
    auto scope_text = read_scope_text(pool, conversation_id);
    if (!scope_text.ok()) return Err{bare(scope_text.error())};
    args::ChatScope scope{args::scope::Library{}};
    // The library scope set above stays in force unless the stored text parses.
    if (auto parsed = args::read_scope_ref(*scope_text); parsed.ok()) scope = std::move(parsed).value();

    // 3: the user's message, as received.
    const std::string user_id = ids::new_uuid_v4();
    const std::string user_time = timeutil::rfc3339_utc_now();
    // This row stays even if a later step fails, so a failed turn leaves a question without an
    // answer, and the next turn's thread includes it.
    if (auto r = run_statement(
            pool, "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (?, ?, 'user', ?, ?)",
            user_id, conversation_id, content, user_time);
        !r.ok())
        return Err{bare(r.error())};

    // 4, 5: the context and its snapshot.
    auto context = build_scope_context(pool, scope, content);
    if (!context.ok()) return Err{shown(context.error())};
    const std::string bundle_id = ids::new_uuid_v4();
    // The scope hash is taken from the parsed scope written out again, not from the stored text,
    // so a text that did not parse is hashed as the library scope. The creation time is that of
    // the user's message, which ties the two rows together.
    if (auto r = run_statement(pool,
                               "INSERT INTO context_bundles (id, scope_hash, query_hash, assembled_context, truncated, "
                               "lecture_ids_json, created_at, expires_at)\n         VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                               bundle_id, turn_hash(args::scope_ref_json(scope)), turn_hash(content), context->text,
                               std::int64_t{context->truncated ? 1 : 0}, json::to_json(context->lecture_ids), user_time,
                               timeutil::rfc3339_utc_now());
        !r.ok())
        return Err{bare(r.error())};

    // 6, 7: the whole thread to the provider; no connection is held while it streams.
    auto thread = read_thread(pool, conversation_id);
    if (!thread.ok()) return Err{bare(thread.error())};
    // The provider is resolved only now, so when none can be had, the message and the bundle are
    // already stored.
    auto provider = ai::resolve_ai_provider(pool);
    if (!provider.ok()) return Err{shown(provider.error())};
    // The context follows the tutor prompt directly, and for an empty scope or a count question it
    // is just the fixed sentence. The thread is moved out and must not be read afterwards.
    ai::ChatStreamRequest request{std::string(kTutorSystemPrompt) + context->text,
                                  std::move(*thread),
                                  std::string(content),
                                  {{"conversationId", std::string(conversation_id)}}};
    auto answer = (*provider)->stream_chat(pool, events, std::move(request), "ai_chat_chunk");
    // No assistant row is written for a failed stream.
    if (!answer.ok()) return Err{shown(answer.error())};

    // 8: the answer.
    const std::string answer_id = ids::new_uuid_v4();
    // Taken after the stream has ended, so that the answer sorts after the question. The same
    // value becomes the conversation's update time below.
    const std::string answer_time = timeutil::rfc3339_utc_now();
    if (auto r = run_statement(
            pool,
            "INSERT INTO messages (id, conversation_id, role, content, context_bundle_id, created_at) VALUES "
            "(?, ?, 'assistant', ?, ?, ?)",
            answer_id, conversation_id, answer->text, bundle_id, answer_time);
        !r.ok())
        return Err{bare(r.error())};

    // 9: follow-ups (EventSink::emit does not fail).
    events.emit("ai_chat_followups", followups_payload(answer_id, follow_up_questions(answer->text), conversation_id));

    // 10: every citation points to the context's first lecture; one that cannot be stored
    // (the lecture is gone) is skipped.
    const auto& ids = context->lecture_ids;
    // The list is empty when the scope had no lectures or no index row matched; the citations are
    // then dropped. For a count question it holds every resolved id, so the first of those is
    // used.
    if (!ids.empty() && !ids.front().empty()) {
        std::int64_t position = 0;
        // The position moves on even when an insert fails: if the second of three is refused, the
        // stored orders are 0 and 2.
        for (const auto& citation : answer->references) {
            (void)run_statement(
                pool,
                "INSERT INTO message_references (id, message_id, lecture_id, ref_type, excerpt, sort_order) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                ids::new_uuid_v4(), answer_id, ids.front(), citation.refType, citation.value, position++);
        }
    }

    // 11
    if (auto r =
            run_statement(pool, "UPDATE conversations SET updated_at = ? WHERE id = ?", answer_time, conversation_id);
        !r.ok())
        return Err{bare(r.error())};
    // Success needs the update above as well: if it fails, the caller gets an error although the
    // answer is stored and the follow-ups are sent.
    return {};
}

}  // namespace lumora::chat
