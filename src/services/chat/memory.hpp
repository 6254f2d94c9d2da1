// The memory chat (a question over every stored transcript chunk and the lecture search
// index), the workspace notes' assistant and the action-link maker. One model call each;
// nothing streams, nothing is stored, nothing is written. Model-made links and "<action>"
// elements go back as text: nothing here opens, fetches or runs them.
//
//   LUMORA_CHECK(chat::memory_chat(pool, events, input, gemini::EmbeddingService::create()));
//   LUMORA_TRY(auto answer, chat::workspace_assistant(pool, prompt));
//   LUMORA_TRY(auto link, chat::agentic_action_link(pool, task, context));
//
// Calls block until the model answers: run them on the blocking pool.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/chat/readers.hpp"
#include "services/gemini/service.hpp"
#include "types/args/chat.hpp"
#include "types/records/search.hpp"

namespace lumora::chat {

inline constexpr std::string_view kMemorySystemPrompt =
    "You are a helpful assistant with access to a user's past meetings and lectures. Answer based on the provided "
    "context.";
inline constexpr std::string_view kNoMemoryContext =
    "No relevant past context found. Answer from general knowledge.\n";
inline constexpr std::size_t kMemoryMatches = 5;

// A stored chunk and its cosine similarity to the question.
struct SemanticMatch {
    std::string text;
    float score = 0;
};

// Scores every (chunk text, stored vector text) row against `query`: rows that do not read or
// have another length are skipped; best first (NaN after every number), equal scores in row
// order; at most kMemoryMatches.
class MatchRanking {
public:
    explicit MatchRanking(std::span<const float> query) : query_(query) {}
    void add(std::string_view chunk_text, std::string_view vector_text);
    std::vector<SemanticMatch> take();

private:
    std::span<const float> query_;
    std::vector<SemanticMatch> rows_;
    std::vector<float> buffer_;  // the row being scored
};

// Every row of `vector_chunks` ranked against `query`. Errors: Database.
AppResult<std::vector<SemanticMatch>> semantic_matches(db::Pool& pool, std::span<const float> query);

// The context text: "Lexical Matches:\n" and the first five hits ("<b>"/"</b>" removed), then
// "\n" and "Semantic Matches:\n" with the matches; kNoMemoryContext with neither.
std::string memory_context(std::span<const records::SearchHit> hits, std::span<const SemanticMatch> matches);
// "System Context:\n{context}\n\nUser Question:\n{prompt}"
std::string memory_message(std::string_view context, std::string_view prompt);

// global_memory_chat_send: lexical search (its failure is the answer: Database), the
// question's embedding and the ranking (failures of either only drop the semantic block),
// then ai::chat_with_history, which emits {"chunk"}. Errors: Database; the model's error.
AppResult<void> memory_chat(db::Pool& pool, EventSink& events, const args::GlobalMemoryChatInput& input,
                            const gemini::EmbeddingService& embedder);

// send_global_memory_chat's system prompt (lines joined by "\n", none at the end).
std::string workspace_assistant_prompt();
// The prompt as received under that system prompt; the answer unchanged.
AppResult<std::string> workspace_assistant(db::Pool& pool, std::string_view prompt);

inline constexpr std::string_view kActionSystemPrompt =
    "You are an expert at generating execution URLs. Only output the raw URL string, nothing else.";
// execute_agentic_action's prompt for an action item and its context.
std::string agentic_action_prompt(std::string_view task, std::string_view context);
// The model's answer with Unicode white space trimmed at both ends; not validated.
AppResult<std::string> agentic_action_link(db::Pool& pool, std::string_view task, std::string_view context);

}  // namespace lumora::chat
