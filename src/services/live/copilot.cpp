/*
 * Builds the prompts for the co-pilot's model calls and turns the replies into records. Decision
 * detection and interview analysis share one path: a blank buffer returns early, otherwise the
 * model is asked and its reply is tested for a marker meaning "nothing found". Note enhancement
 * has no marker and takes the trimmed reply as it is. The simulation calls no model and sends two
 * fixed events to the sink.
 */
#include "services/live/copilot.hpp"

#include "core/white_space.hpp"
#include "database/pool.hpp"
#include "services/ai/service.hpp"

namespace lumora::live {

// The reply word demanded here must stay the same as kNoDecision. If the two drift apart, a reply
// meaning "nothing found" would be reported as a decision.
const std::string_view kDecisionSystemPrompt =
    "You are an expert AI meeting copilot. You are listening to an ongoing conversation.\n"
    "Analyze the latest statements from the transcript buffer. \n"
    "Determine if the group just reached a consensus, proposed a decision, or assigned a concrete action item.\n"
    "Look for phrases like \"So we're going with X\", \"Let's decide on Y\", \"I'll take ownership of Z\", or "
    "\"It's agreed\".\n"
    "Ignore casual chat or hypotheticals.\n"
    "If no decision or consensus was just reached, respond exactly with \"NO_DECISION\".\n"
    "If a decision WAS reached, generate a concise, one-sentence summary of the decision (e.g. \"Launch the API on "
    "Tuesday\").\n"
    "Do not include conversational filler.\n";

// Tied in the same way to kNoQuestion, which analyze_interview looks for in the reply.
const std::string_view kInterviewSystemPrompt =
    "You are an expert AI Interview Copilot running in real-time.\n"
    "You are listening to a live interview transcript.\n"
    "Analyze the latest statements. \n"
    "Determine if the INTERVIEWER just asked a significant question that requires a response from the candidate.\n"
    "Ignore simple conversational fillers, rhetorical questions, or the candidate's own questions.\n"
    "If no significant question was asked by the interviewer, respond exactly with \"NO_QUESTION\".\n"
    "If a question WAS asked, generate a highly effective, concise, bulleted answer using the STAR (Situation, Task, "
    "Action, Result) method or a structured direct response.\n"
    "Keep the answer under 4 bullet points, extremely concise so the candidate can read it quickly.\n"
    "Do not include conversational filler like \"Here is an answer\". Just output the bullet points.\n";

const std::string_view kNotesSystemPrompt =
    "You are an expert AI meeting assistant. Your task is to take the user's raw, messy, or incomplete meeting notes "
    "and transform them into a beautifully structured, highly readable Markdown document.\n"
    "Organize the notes logically with headings, bullet points, and bold text for emphasis. Correct typos and expand "
    "on shorthand if the meaning is obvious.\n";

// The leading line break leaves an empty line after the note prompt, which itself ends in one; the
// closing one puts the context on its own line.
const std::string_view kNotesContextIntro =
    "\nHere is some recent transcript context from the meeting to help you accurately expand on the notes:\n";

std::optional<std::string> answer_unless_marked(std::string_view reply, std::string_view marker) {
    const std::string_view answer = text::trim_white_space(reply);
    // The marker is searched for, not compared, so a reply such as "NO_DECISION." or one with an
    // explanation around it still counts as none. The price is that a real answer quoting the
    // marker is dropped too.
    if (answer.find(marker) != std::string_view::npos) return std::nullopt;
    return std::string(answer);
}

AppResult<records::DecisionDetection> detect_decision(db::Pool& pool, std::string_view transcript_buffer) {
    if (text::is_blank(transcript_buffer)) return records::DecisionDetection{};
    LUMORA_TRY(auto reply, ai::generate_with_fallback(transcript_buffer, kDecisionSystemPrompt, pool));
    auto answer = answer_unless_marked(reply, kNoDecision);
    // The flag and the text come from the same optional, so they agree: "NO_DECISION" gives false
    // and no text, " Ship on Friday " gives true and "Ship on Friday". Braced initializers are
    // evaluated left to right, so the flag is read before the answer is moved.
    return records::DecisionDetection{answer.has_value(), std::move(answer)};
}

AppResult<records::InterviewAnalysis> analyze_interview(db::Pool& pool, std::string_view transcript_buffer) {
    // A default record stands for "no question", the same outcome as a marked reply, but without
    // the cost of a request.
    if (text::is_blank(transcript_buffer)) return records::InterviewAnalysis{};
    LUMORA_TRY(auto reply, ai::generate_with_fallback(transcript_buffer, kInterviewSystemPrompt, pool));
    auto answer = answer_unless_marked(reply, kNoQuestion);
    return records::InterviewAnalysis{answer.has_value(), std::move(answer)};
}

std::string notes_system_prompt(const std::optional<std::string>& transcript_context) {
    std::string prompt(kNotesSystemPrompt);
    // A blank context is treated like a missing one, so the intro is not left announcing a
    // transcript that does not follow.
    if (transcript_context && !text::is_blank(*transcript_context)) {
        prompt += kNotesContextIntro;
        prompt += *transcript_context;
    }
    return prompt;
}

AppResult<records::EnhancedNotes> enhance_notes(db::Pool& pool, std::string_view raw_notes,
                                                const std::optional<std::string>& transcript_context) {
    // The context travels in the system prompt and the notes alone are the user prompt, which
    // keeps background apart from the text to rewrite.
    LUMORA_TRY(auto reply, ai::generate_with_fallback(raw_notes, notes_system_prompt(transcript_context), pool));
    // The trimmed text is a view into the reply, so it is copied into a string before the reply
    // goes out of scope.
    return records::EnhancedNotes{std::string(text::trim_white_space(reply))};
}

// The caller supplies the clock. With now_ms = 1000 the caption carries 1000 and the insight 1500;
// the gap exists in the data alone, as nothing waits between the two calls.
void simulate_meeting(EventSink& events, std::int64_t now_ms) {
    events.emit("live_caption_received",
                json::to_json(records::LiveCaptionEvent{"sim-123", "Okay class, let's discuss the midterm requirements...",
                                                        now_ms, "simulation"}));
    events.emit("live_coaching_insight",
                json::to_json(records::LiveCoachingInsight{
                    "sim-123", "Context",
                    "?? Insight: The professor just mentioned 'midterm'. Last week you noted that the midterm covers "
                    "Chapters 1-4.",
                    now_ms + 500}));
}

}  // namespace lumora::live
