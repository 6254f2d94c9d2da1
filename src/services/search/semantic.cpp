/*
 * Gathers search matches into a plain text context, puts it before the user's question in a single
 * user message and streams the model's answer as events. semantic_search reads its context from
 * the database and tries to parse the finished answer into a record, while
 * summarize_search_results works on results its caller hands in. Both build the context first and
 * resolve the provider afterwards.
 */
#include "services/search/semantic.hpp"

#include <cstddef>

#include "services/ai/service.hpp"
#include "services/search/lecture_operands.hpp"

namespace lumora::search {
namespace {

constexpr std::size_t kSummaryResults = 5;

// Copies the stretches between marks in one pass from left to right, so a mark that only forms
// through a removal stays. The mark must not be empty: find would then match at the same place
// forever.
void remove_all(std::string& text, std::string_view mark) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(mark, from)) != std::string::npos; from = at + mark.size())
        out.append(text, from, at - from);
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

AppResult<records::SemanticSearchResult> semantic_search(db::Pool& pool, EventSink& events, std::string_view query) {
    std::string context;
    bool any = false;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        // The limit applies after the joins, so a matching lecture without a finished transcript
        // takes none of the five places.
        auto st = conn->prepare(
            "SELECT l.id, l.title, a.content_json FROM lectures l JOIN lecture_artifacts a ON l.id = a.lecture_id "
            "JOIN lectures_fts f ON l.rowid = f.rowid WHERE a.artifact_type = 'transcript_blocks' AND a.status = "
            "'done' AND lectures_fts MATCH ? ORDER BY rank LIMIT 5");
        st.bind(1, semantic_phrase(query));
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            LUMORA_TRY(auto id, row.get<std::optional<std::string>>(0));
            LUMORA_TRY(auto title, row.get<std::string>(1));
            LUMORA_TRY(auto content, row.get<std::string>(2));
            // The ID goes into the heading because the system prompt asks the model to name a
            // lecture_id, which it can only take from this text.
            context += "--- Meeting: " + title + " (ID: " + id.value_or("unknown") + ") ---\n" + content + "\n\n";
            any = true;
            return {};
        }));
    }  // the connection goes back before the model is asked
    if (!any) return records::SemanticSearchResult{std::string(kNoMeetingsFound), std::nullopt, std::nullopt};

    auto provider = ai::resolve_ai_provider(pool);
    if (!provider.ok()) return Err{AppError::internal(provider.error().display())};
    ai::ChatStreamRequest request{std::string(kSemanticSearchSystemPrompt),
                                  {{"user", "Transcripts:\n" + context + "\n\nQuery: " + std::string(query)}},
                                  "Extract answer",
                                  {}};
    auto answer = (*provider)->stream_chat(pool, events, std::move(request), kSemanticChunkEvent);
    if (!answer.ok()) return Err{AppError::internal(answer.error().display())};

    // The text is not moved into the parser, because the fallback below still needs it whole.
    auto read = records::deserialize_semantic_search_result(answer->text);
    if (read.ok()) return std::move(read).value();
    return records::SemanticSearchResult{std::move(answer->text), std::nullopt, std::nullopt};
}

AppResult<void> summarize_search_results(db::Pool& pool, EventSink& events, std::string_view query,
                                         std::span<const args::UniversalSearchResult> results) {
    std::string context;
    // Numbering starts at 1: a first result without a title and with the snippet "a <b>heap</b>"
    // becomes "[1] Untitled: a heap". With no results the context stays empty and the request is
    // still sent.
    for (std::size_t i = 0; i < results.size() && i < kSummaryResults; ++i) {
        std::string snippet = results[i].bodySnippet.value_or("");
        remove_all(snippet, "<b>");
        remove_all(snippet, "</b>");
        context += "[" + std::to_string(i + 1) + "] " + results[i].title.value_or("Untitled") + ": " + snippet + "\n";
    }
    LUMORA_TRY(auto provider, ai::resolve_ai_provider(pool));
    ai::ChatStreamRequest request{std::string(kSummarySystemPrompt),
                                  {{"user", "Search Context:\n" + context + "\n\nAnswer my query: " + std::string(query)}},
                                  "Generate summary",
                                  {}};
    LUMORA_TRY(auto answer, provider->stream_chat(pool, events, std::move(request), kSummaryChunkEvent));
    (void)answer;
    return {};
}

}  // namespace lumora::search
