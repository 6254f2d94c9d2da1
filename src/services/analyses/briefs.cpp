// The podcast script of a lecture's summary and the brief before a meeting.
#include "services/ai/service.hpp"
#include "services/analyses/analyses.hpp"
#include "services/artifacts/versions.hpp"
#include "services/lecture_content/transcripts.hpp"
#include "types/records/analysis_answers.hpp"

namespace lumora::analyses {

// Builds two texts from stored lecture data and one model call each: a podcast script from a
// lecture's latest summary, and a meeting brief from the transcripts of the five newest lectures.
// Both functions read the database first, join what they find into a single prompt and send it
// through ai::generate_with_fallback. Database and model errors go back to the caller, while
// missing source text does not stop the call.
AppResult<std::string> generate_podcast_script(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto summary, lecture_content::get_latest_summary(pool, lecture_id));
    std::string prompt =
        "Convert the following lecture summary into an engaging, conversational podcast script (single host). Keep it "
        "concise, energetic, and educational. Do not include sound effect cues like [Upbeat Intro Music] or [Host "
        "laughs], just the spoken text. Make it flow naturally.\n\nSummary:\n";
    // A lecture with no summary still reaches the model, with kNoSummary as the text.
    prompt += summary ? *summary : std::string(kNoSummary);
    LUMORA_TRY(auto reply, ai::generate_with_fallback(prompt, kPodcastSystemPrompt, pool));
    return records::clean_podcast_script(reply);
}

AppResult<std::string> generate_pre_meeting_brief(db::Pool& pool, const std::vector<std::string>& attendees,
                                                  const std::string& meeting_title) {
    std::vector<std::pair<std::string, std::string>> recent;  // id, title
    {
        LUMORA_TRY(auto conn, pool.acquire());
        // Lectures are picked by age alone; the attendees and the title only shape the prompt. The
        // rowid settles equal creation times.
        auto st = conn->prepare("SELECT id, title FROM lectures ORDER BY created_at DESC, rowid DESC LIMIT 5");
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
            recent.emplace_back(std::string(row.text_view(0)), std::string(row.text_view(1)));
        }));
    }
    std::string context;
    for (const auto& [id, title] : recent) {
        // A lecture without a current transcript is skipped, but a failed read ends the whole
        // brief.
        LUMORA_TRY(auto current, artifacts::current_artifact(pool, id, "transcript_blocks"));
        if (!current) continue;
        context += "Meeting '" + title + "':\n" + current->contentJson + "\n\n";
    }
    std::string joined;
    // The attendees "Ann" and "Bo" become "Ann, Bo"; an empty list gives an empty text.
    for (std::size_t i = 0; i < attendees.size(); ++i) {
        if (i) joined += ", ";
        joined += attendees[i];
    }
    const std::string prompt =
        "You are an AI meeting assistant. Create a pre-meeting brief for an upcoming meeting titled '" + meeting_title +
        "'.\nThe attendees are: " + joined +
        ".\nBased on the following past meeting transcripts, generate a 3-bullet summary of what was previously "
        "discussed with them, and 2 suggested talking points.\nIf there is no relevant info, generate generic talking "
        "points based on the meeting title.\n\nPast context:\n" +
        context;
    return ai::generate_with_fallback(prompt, kBriefSystemPrompt, pool);
}

}  // namespace lumora::analyses
