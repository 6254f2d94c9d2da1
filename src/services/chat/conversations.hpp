// Conversations: titled chat threads bound to a scope, their messages and the references of
// the assistant's messages (tables `conversations`, `messages`, `message_references`). Each
// function runs its statements one by one on the pool, without a transaction; the schema's
// triggers keep the search index in step. Errors are the Database errors of the statements
// (an id that matches nothing is no error).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/chat.hpp"
#include "types/records/folders.hpp"

namespace lumora::chat {

inline constexpr std::string_view kDefaultConversationTitle = "New Conversation";
inline constexpr std::string_view kLectureConversationTitle = "Lecture Chat";

// Every conversation matching the filter's present keys (isPinned, isFavorite, isArchived as 1
// or 0, scopeType exactly), the most recently updated first.
AppResult<std::vector<records::Conversation>> list_conversations(db::Pool& pool,
                                                                 const args::ConversationFilter& filter);

// A new conversation over the scope, titled `title` or "New Conversation"; provider "gemini",
// model "gemini-2.0-flash-lite", flags off, created and updated at one time. The record is
// made from the values written, not read back.
AppResult<records::Conversation> create_conversation(db::Pool& pool, const args::ChatScope& scope,
                                                     std::string_view title);

// The thread, oldest first (ties in the order stored), each message with its references by
// sort order. Nothing checks that the conversation exists.
AppResult<std::vector<records::ConversationMessage>> conversation_history(db::Pool& pool,
                                                                          std::string_view conversation_id);

// Single statements that leave updated_at alone; an unknown id changes nothing.
AppResult<void> rename_conversation(db::Pool& pool, std::string_view id, std::string_view title);
// Removes the conversation with its messages and their references; context bundles stay.
AppResult<void> delete_conversation(db::Pool& pool, std::string_view id);
AppResult<void> toggle_conversation_favorite(db::Pool& pool, std::string_view id);
// One way: no function clears the flag.
AppResult<void> archive_conversation(db::Pool& pool, std::string_view id);
// Messages stay; the next turn works on the new scope.
AppResult<void> change_conversation_scope(db::Pool& pool, std::string_view id, const args::ChatScope& scope);

// The newest conversation (by created_at) whose stored scope is exactly lecture(id), archived
// ones included; else a new "Lecture Chat" over it. The lecture is not looked up. The read and
// the insert are separate statements: two concurrent first calls can both create one.
AppResult<records::Conversation> get_or_create_lecture_conversation(db::Pool& pool, std::string_view lecture_id);

}  // namespace lumora::chat
