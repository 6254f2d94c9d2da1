/*
 * Builds the prompts of two tutoring calls and passes each to the model with its system prompt.
 * Both calls read the lecture's material from the database first, shape it into text with the pure
 * builders here, and return the model's result unchanged. Conversation state comes in with the
 * arguments, so the caller has to send the history each time.
 */
#include "services/chat/tutoring.hpp"

#include <algorithm>
#include <vector>

#include "core/utf8.hpp"
#include "services/ai/service.hpp"
#include "services/lecture_content/transcripts.hpp"

namespace lumora::chat {

std::string grill_me_system_prompt(std::string_view summary) {
    std::string out =
        "You are a rigorous, slightly intimidating but fair university professor conducting an oral exam. The "
        "student is defending their knowledge on the following lecture material:\n";
    out += summary;
    out +=
        "\n\nRules:\n"
        "1. Keep responses short and conversational. Speak as if talking in real-time.\n"
        "2. Ask exactly ONE challenging conceptual question at a time.\n"
        "3. Wait for the student to answer. Do not give them the answer upfront.\n"
        "4. If the student answers incorrectly, correct them briefly, then move on to the next topic.\n"
        "5. If the student answers correctly, praise them briefly, then ask the next question.\n"
        "6. DO NOT use markdown, bold text, or bullet points. This will be read by Text-to-Speech.";
    return out;
}

std::string grill_me_prompt(std::span<const args::ChatMessage> history, std::string_view user_message) {
    // The latest utterance may already close the history; it is sent once, below.
    std::size_t end = history.size();
    // Only an exact match in the last place is dropped; the same words said earlier stay in the
    // history.
    if (end && history[end - 1].role == "user" && history[end - 1].content == user_message) --end;
    // The newest turns that fit, whole, oldest first.
    std::vector<std::string> lines;
    std::size_t used = 0;
    // Counting down inside the condition keeps the unsigned index from wrapping, and an `end` of 0
    // runs no step.
    for (std::size_t i = end; i-- > 0;) {
        std::string line = (history[i].role == "user" ? "Student: " : "Examiner: ") + history[i].content + "\n";
        // Stopping, rather than skipping the long line, keeps the turns free of gaps. With lines
        // of 5,000, 6,000 and 3,000 bytes from the newest back, the sum reaches 11,000 and the
        // third would make 14,000, so two are kept even if a still older line would fit. A newest
        // line over the limit leaves no history at all.
        if (used + line.size() > kGrillHistoryBytes) break;
        used += line.size();
        lines.push_back(std::move(line));
    }
    std::string prompt;
    if (!lines.empty()) {
        prompt = "Earlier in this exam:\n";
        // The lines were collected newest first, so they are read backwards to restore the order
        // of speaking.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) prompt += *it;
        prompt += "\n";
    }
    prompt += "Student says: ";
    prompt += user_message;
    return prompt;
}

AppResult<std::string> grill_me_reply(db::Pool& pool, const std::string& lecture_id,
                                      std::span<const args::ChatMessage> history, std::string_view user_message) {
    LUMORA_TRY(auto summary, lecture_content::get_latest_summary(pool, lecture_id));
    const std::string prompt = grill_me_prompt(history, user_message);
    return ai::generate_with_fallback(prompt, grill_me_system_prompt(summary ? *summary : std::string(kNoSummary)),
                                      pool);
}

std::string notes_context(std::span<const std::string> transcripts) {
    // all_of is true for an empty span, so this one test covers both no transcripts and only empty
    // ones.
    if (std::all_of(transcripts.begin(), transcripts.end(), [](const std::string& t) { return t.empty(); }))
        return std::string(kNoTranscript);
    std::string joined;
    for (std::size_t i = 0; i < transcripts.size(); ++i) {
        if (i) joined += "\n\n";
        joined += transcripts[i];
    }
    // The limit applies to the joined text, so the earlier transcripts win: of 4,000 and 5,000
    // bytes, the first stays whole, the separator takes 2 and the second keeps at most 1,998.
    return std::string(utf8::cut(joined, kNotesContextBytes));
}

std::string notes_prompt(std::string_view context, std::string_view draft) {
    std::string out = "Meeting/Lecture Transcript (for context):\n";
    out += context;
    out += "\n\n---\n\nUser's Shorthand Notes:\n";
    out += draft;
    out +=
        "\n\n---\n\nTask: Expand the user's shorthand notes into well-written, detailed paragraphs. Follow the "
        "structure the user has already set up. Use the transcript for context and add relevant details the user "
        "may have missed. Preserve all timestamps the user added (e.g., [5:30]). Keep bullet points as bullet "
        "points, expand them into complete sentences. Do not add new sections the user didn't write.";
    return out;
}

AppResult<std::string> augment_notes(db::Pool& pool, std::string_view lecture_id, std::string_view draft) {
    std::vector<std::string> transcripts;
    {
        // The inner block gives the connection back before the model call, which can be long and
        // is itself handed the pool.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "SELECT content FROM transcripts WHERE lecture_id = ? ORDER BY generated_at ASC, rowid ASC LIMIT 5");
        st.bind(1, lecture_id);
        LUMORA_TRY(transcripts, st.rows<std::string>());
    }
    return ai::generate_with_fallback(notes_prompt(notes_context(transcripts), draft), kNotesSystemPrompt, pool);
}

}  // namespace lumora::chat
