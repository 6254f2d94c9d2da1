/*
 * Answers a chat question from two retrievals: memory_chat runs the lecture text search, embeds
 * the prompt, passes the vector_chunks rows through a MatchRanking, and joins both result lists
 * with the prompt into one message. The ranking is a short sorted list updated row by row, so the
 * whole table's text is not held in memory. The workspace and action functions stand apart from
 * that path and pair fixed prompt text with one generate_with_fallback call.
 */
#include "services/chat/memory.hpp"

#include <cmath>

#include "core/white_space.hpp"
#include "services/ai/service.hpp"
#include "services/search/lecture_search.hpp"

namespace lumora::chat {
namespace {

// NaN needs its own cases because a > b is false whenever either side is NaN: a score of 0.4 could
// then not pass a NaN row already in the list. Two NaN scores count as equal.
bool ranks_before(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

std::string without_bold_tags(std::string_view snippet) {
    std::string out;
    out.reserve(snippet.size());
    for (std::size_t i = 0; i < snippet.size();) {
        // substr shortens its result near the end of the text, so a cut-off tag such as "<b" fails
        // the comparison and is copied as text. Matching is exact; other tags and "<B>" stay.
        if (snippet.substr(i, 3) == "<b>") {
            i += 3;
        } else if (snippet.substr(i, 4) == "</b>") {
            i += 4;
        } else {
            out.push_back(snippet[i++]);
        }
    }
    return out;
}

}  // namespace

void MatchRanking::add(std::string_view chunk_text, std::string_view vector_text) {
    // The length check must come before cosine_f32, which indexes both vectors by the length of
    // the first. After a failed read buffer_ may hold part of a row, so it must not be scored.
    if (!read_stored_vector_into(vector_text, buffer_) || buffer_.size() != query_.size()) return;
    const float score = cosine_f32(query_, buffer_);
    // After every row it does not beat, so equal scores keep their row order.
    std::size_t at = 0;
    while (at < rows_.size() && !ranks_before(score, rows_[at].score)) ++at;
    // A full list whose rows all hold their place ends here, before the chunk text is copied.
    if (at >= kMemoryMatches) return;
    // With 0.9, 0.7, 0.7, 0.4, 0.2 kept, a new 0.7 stops at index 3, goes in before 0.4, and the
    // 0.2 is dropped.
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), SemanticMatch{std::string(chunk_text), score});
    if (rows_.size() > kMemoryMatches) rows_.pop_back();
}

// Moves the list out, so call it once, after the last add.
std::vector<SemanticMatch> MatchRanking::take() { return std::move(rows_); }

AppResult<std::vector<SemanticMatch>> semantic_matches(db::Pool& pool, std::span<const float> query) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT chunk_text, embedding_json FROM vector_chunks");
    // The ranking holds only a span, so the caller's query vector must live until the scan ends.
    MatchRanking ranking(query);
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        ranking.add(row.text_view(0), row.text_view(1));
        return {};
    }));
    return ranking.take();
}

std::string memory_context(std::span<const records::SearchHit> hits, std::span<const SemanticMatch> matches) {
    std::string out;
    if (!hits.empty()) {
        out += "Lexical Matches:\n";
        // The hits are capped here; the matches below are not, since MatchRanking already limits
        // them.
        for (std::size_t i = 0; i < hits.size() && i < kMemoryMatches; ++i) {
            out += "[Lex-" + std::to_string(i + 1) + "] (Source: ";
            out += hits[i].sourceType;
            out += "): ";
            out += without_bold_tags(hits[i].snippet);
            out += "\n";
        }
    }
    if (!matches.empty()) {
        // Without lexical hits this leading newline makes the context start with a blank line.
        out += "\nSemantic Matches:\n";
        for (std::size_t i = 0; i < matches.size(); ++i) {
            out += "[Sem-" + std::to_string(i + 1) + "] ";
            out += matches[i].text;
            out += "\n";
        }
    }
    if (out.empty()) out = kNoMemoryContext;
    return out;
}

std::string memory_message(std::string_view context, std::string_view prompt) {
    std::string out = "System Context:\n";
    out += context;
    out += "\n\nUser Question:\n";
    out += prompt;
    return out;
}

AppResult<void> memory_chat(db::Pool& pool, EventSink& events, const args::GlobalMemoryChatInput& input,
                            const gemini::EmbeddingService& embedder) {
    LUMORA_TRY(auto hits, search::lecture_fts_search(pool, input.prompt));
    std::vector<SemanticMatch> matches;
    // Only the current prompt steers the retrieval; earlier turns reach the model through
    // input.history. If either step fails, matches stays empty and memory_context leaves its block
    // out.
    if (auto query = embedder.embed_text(input.prompt); query.ok()) {
        if (auto found = semantic_matches(pool, *query); found.ok()) matches = std::move(found).value();
    }
    const std::string message = memory_message(memory_context(hits, matches), input.prompt);
    return ai::chat_with_history(pool, events, kMemorySystemPrompt, input.history, message);
}

std::string workspace_assistant_prompt() {
    return "You are an expert AI assistant designed to help organize, summarize, and analyze the user's workspace "
           "notes. \n"
           "If the user asks you to perform a real-world action (like scheduling a meeting, setting an alarm, or "
           "creating a task), you must respond with a JSON object wrapped in <action> tags containing the action "
           "details.\n"
           "Example: \n"
           "<action>{\"type\": \"composio\", \"task\": \"Schedule Q3 planning for next Tuesday\", \"destination\": "
           "\"google-calendar\"}</action>\n"
           "Otherwise, respond with helpful markdown text as normal.";
}

AppResult<std::string> workspace_assistant(db::Pool& pool, std::string_view prompt) {
    return ai::generate_with_fallback(prompt, workspace_assistant_prompt(), pool);
}

std::string agentic_action_prompt(std::string_view task, std::string_view context) {
    std::string out =
        "You are an AI Action Executor. Analyze the following Action Item and its Context, and generate a URL scheme "
        "to execute it.\nAction Item: ";
    out += task;
    out += "\nContext: ";
    out += context;
    out +=
        "\n\nRules:\n"
        "1. If it's an email (e.g., 'email alex the report'), generate a mailto: link "
        "(mailto:alex@example.com?subject=...&body=...).\n"
        "2. If it's a meeting/event (e.g., 'schedule a follow up next week'), generate a Google Calendar template "
        "link: https://calendar.google.com/calendar/render?action=TEMPLATE&text=[Event+Title]&details=[Details]\n"
        "3. Only return the raw URL string. Do not include any markdown, explanation, or quotes.";
    return out;
}

AppResult<std::string> agentic_action_link(db::Pool& pool, std::string_view task, std::string_view context) {
    LUMORA_TRY(auto answer, ai::generate_with_fallback(agentic_action_prompt(task, context), kActionSystemPrompt, pool));
    // The trimmed text is a view into answer, which ends with this function, so it is copied into
    // a string of its own.
    return std::string(text::trim_white_space(answer));
}

}  // namespace lumora::chat
