// AI answers over search: a question answered from the transcripts of the best-matching
// lectures, and a summary of results the palette already holds. Both stream the answer
// through the preferred provider (services/ai: resolve_ai_provider, stream_chat), one event
// per piece, every event before the call returns; nothing is written. Blocking: run them on
// the blocking pool.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/search.hpp"
#include "types/records/ai_answers.hpp"

namespace lumora::search {

inline constexpr std::string_view kSemanticSearchSystemPrompt =
    "You are a semantic search AI. Find the exact answer to the query from the meeting transcripts. Output ONLY a "
    "raw JSON object (no markdown, no quotes) with format: {\"answer\": \"detailed answer\", \"lecture_id\": "
    "\"<id>\", \"timestamp_ms\": 12345}";
inline constexpr std::string_view kSummarySystemPrompt =
    "You are an expert AI assistant. Answer the user's query using ONLY the provided search results context. If the "
    "context does not contain the answer, say you don't know.";
inline constexpr std::string_view kNoMeetingsFound = "No relevant meetings found for your query.";
inline constexpr std::string_view kSemanticChunkEvent = "semantic_search_chunk";
inline constexpr std::string_view kSummaryChunkEvent = "search://summary-chunk";

// Up to five finished transcript artifacts of lectures whose title, notes or tags hold the
// query as a phrase (ASCII " and ' removed first; no trash filter), as the model's context;
// the model's whole answer read as a SemanticSearchResult, or kept whole as `answer` when it
// does not read. No match: kNoMeetingsFound, no request, no event. Errors: the statement's
// Database error; a failure of the AI layer as Internal carrying its display text
// ("Internal error: Internal error: …").
AppResult<records::SemanticSearchResult> semantic_search(db::Pool& pool, EventSink& events, std::string_view query);

// Streams an answer over the first five results ("[n] title: snippet", bold marks removed);
// the answer itself is dropped. Errors: the AI layer's failure, returned as it is (the
// command shows its display text).
AppResult<void> summarize_search_results(db::Pool& pool, EventSink& events, std::string_view query,
                                         std::span<const args::UniversalSearchResult> results);

}  // namespace lumora::search
