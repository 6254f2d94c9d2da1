// One turn of a conversation: the user's message stored, the scope's context built and kept
// in `context_bundles`, the whole thread streamed to the preferred provider (chunk events
// "ai_chat_chunk"), the answer stored, follow-up questions sent as "ai_chat_followups", the
// answer's citations stored as references and the conversation's updated_at moved.
//
// Steps, each a statement of its own on the pool (no transaction, no connection held across
// the stream), and the error text of each:
//   1  read scope_ref_json                 the database text ("no rows returned by a query …"
//                                          for an unknown conversation)
//   2  parse it; unparseable: library      -
//   3  insert the user message             the database text
//   4  build_scope_context (scope.hpp)     "Database error: …"
//   5  insert the context bundle           the database text
//   6  read the thread (ends with step 3)  the database text
//   7  stream_chat of the provider         the provider's display text ("Internal error: …")
//   8  insert the assistant message        the database text
//   9  emit ai_chat_followups              -
//   10 insert one reference per citation   - (a reference that cannot be stored is skipped)
//   11 move updated_at                     the database text
// A turn that fails keeps what it stored before: the user message after step 3, the bundle
// after step 5, so the next turn's thread holds the unanswered message.
//
// Both events carry "conversationId" after their own keys, so a page with two chats open can
// tell their streams apart. Blocks until the answer has ended: call it on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::chat {

inline constexpr std::string_view kTutorSystemPrompt =
    "You are an expert AI Tutor designed to help students master material. Your goal is not just to give answers, "
    "but to foster deep understanding. Ground your responses strictly in this context:\n";

// The follow-up questions for an answer: the code, formula and takeaway questions whose keys
// the fully lower-cased answer contains (substring tests, in that order), else the three
// general questions.
std::vector<std::string> follow_up_questions(std::string_view answer);

Result<void, TextError> send_scoped_chat_message(db::Pool& pool, EventSink& events, std::string_view conversation_id,
                                                 std::string_view content);

}  // namespace lumora::chat
