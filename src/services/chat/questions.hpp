// One-shot questions over the library: about one lecture (or to a general tutor), over the
// summaries of a folder and its direct subfolders, and over the newest transcripts. Each makes
// one model call and answers once; nothing streams, nothing is stored, nothing is written.
//
//   LUMORA_CHECK(chat::lecture_question(pool, files, events, input));     // one "ai_chat_chunk"
//   LUMORA_CHECK(chat::folder_chat_answer(pool, events, folder_input));   // one "ai_chat_chunk"
//   LUMORA_TRY(auto answer, chat::library_question(pool, query));         // no event
//
// Calls block until the model answers: run them on the blocking pool. Statements run one by
// one on borrowed connections, without a transaction.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/chat/readers.hpp"
#include "services/pipeline/context.hpp"
#include "types/args/chat.hpp"

namespace lumora::chat {

inline constexpr std::string_view kGeneralTutorPrompt =
    "You are an expert AI Tutor designed to help students master their lecture material. Explain concepts "
    "step-by-step, use analogies, and foster deep understanding. Be encouraging and academic in tone.";
inline constexpr std::string_view kNoLectureContext = "No lecture context available.";
inline constexpr std::string_view kFolderEmpty = "This folder is empty. There are no lectures to analyze.";
inline constexpr std::string_view kFolderNoContent =
    "No processed content found in this folder. Try analyzing the lectures first.";
inline constexpr std::string_view kFolderModelPath = "/v1beta/models/gemini-2.0-flash:generateContent";
inline constexpr std::string_view kLibrarySystemPrompt = "You are a helpful meeting assistant.";
inline constexpr std::size_t kLibraryTranscriptChars = 20'000;

// The lecture tutor's system prompt around the lecture's context text.
std::string lecture_tutor_prompt(std::string_view context);

// ai_chat_send. Without a lecture: the general tutor through ai::chat_with_history (event
// {"chunk"}). With one: its lecture text payload as context ("No lecture context available."
// when it cannot be loaded, the failure dropped), ai::build_chat_prompt, one
// generate_with_fallback call, then the event {"chunk": the answer without its "[REF:…]"
// markers, trimmed, "references": the markers in order}. The model's error is returned
// unchanged and no event is sent.
AppResult<void> lecture_question(db::Pool& pool, const pipeline::FrameFiles& files, EventSink& events,
                                 const args::AiChatInput& input);

// The lectures filed in the folder or a direct subfolder (deleted ones too), and (lecture id,
// summary) of each that has a done lecture-intelligence artifact with a summary, in the order
// the lecture query gives: per lecture its highest version, the earliest stored among equal
// versions. Errors: Database.
struct FolderSummaries {
    std::size_t lectures = 0;
    std::vector<std::pair<std::string, std::string>> summaries;
};
AppResult<FolderSummaries> folder_summaries(db::Pool& pool, std::string_view folder_id);

// The folder question's system text around the context blocks.
std::string folder_system_text(std::span<const std::pair<std::string, std::string>> summaries);

// The generateContent body: the history as "user" (role exactly "user") or "model" turns, the
// question as a last "user" turn, and the system text as systemInstruction.
std::string folder_request_body(const args::FolderChatInput& input, std::string_view system_text);

// folder_chat_send. Emits one "ai_chat_chunk" {"chunk", "references": []} and answers:
// kFolderEmpty or kFolderNoContent without a request; otherwise one POST to Gemini (key from
// gemini::get_gemini_api_key, in a header; the AI layer's total time-out) and its answer.
// Errors: Database; the key lookup's error; Internal with the HTTP client's text or the JSON
// reader's text. An error status with a JSON body is an answer, not an error.
AppResult<void> folder_chat_answer(db::Pool& pool, EventSink& events, const args::FolderChatInput& input);

// One transcript row of the library question.
struct LibraryTranscript {
    std::string title;
    std::string content;
};

// The library question's prompt: with rows, each as "--- Meeting: {title} ---\n", its first
// 20,000 characters (stored bytes that are not UTF-8 repaired first) and "\n\n"; without rows,
// the prompt telling the model that nothing was recorded.
std::string library_prompt(std::span<const LibraryTranscript> rows, std::string_view query);

// global_ask_ai: the ten newest (lecture, transcript) rows, newest lecture first, deleted
// lectures included; one generate_with_fallback call; the answer as it came. Errors: Database;
// the model's error unchanged.
AppResult<std::string> library_question(db::Pool& pool, std::string_view query);

}  // namespace lumora::chat
