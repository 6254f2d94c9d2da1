// Conversation analytics: the cached row, or a fresh analysis of the joined transcripts.
#include "core/ids.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "services/analyses/analyses.hpp"
#include "types/records/analysis_answers.hpp"

namespace lumora::analyses {
namespace {

// Returns a lecture's conversation analytics from its stored row, or builds and stores them when
// there is none. A fresh analysis combines two sources: word and filler counts made locally over
// the full transcript text, and the speakers, moods, topics and scores a model reads from an
// excerpt. Each database helper takes its own pooled connection and gives it up on return, so none
// is held during the slow model call. The order in analyze_conversation matters, since the cheap
// reads that can end the call come before the request.
constexpr std::string_view kExampleObject = R"({
  "speakers": [
    {"name": "Speaker 1", "percentage": 60, "word_count": 450},
    {"name": "Speaker 2", "percentage": 40, "word_count": 300}
  ],
  "sentiment_segments": [
    {"position": 0, "sentiment": "positive", "score": 0.7},
    {"position": 25, "sentiment": "neutral", "score": 0.0},
    {"position": 50, "sentiment": "negative", "score": -0.3},
    {"position": 75, "sentiment": "positive", "score": 0.5}
  ],
  "top_topics": ["Topic 1", "Topic 2", "Topic 3", "Topic 4", "Topic 5"],
  "engagement_score": 75,
  "meeting_effectiveness": "This meeting was highly productive. Key decisions were made regarding...",
  "longest_monologue_ms": 120000
})";

// Drops the error text on purpose: one unreadable column costs that list, not the whole stored
// row.
template <class T>
std::vector<T> list_or_empty(Result<std::vector<T>, std::string> r) {
    return r.ok() ? std::move(*r) : std::vector<T>{};
}

// The stored row of the lecture, read as the answer.
AppResult<std::optional<records::ConversationAnalytics>> cached(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT speaker_stats, sentiment_timeline, filler_words, engagement_score, top_topics, "
        "meeting_effectiveness FROM conversation_analytics WHERE lecture_id = ?");
    st.bind(1, lecture_id);
    LUMORA_TRY(bool found, st.step());
    // No row is a success with an empty optional, which tells the caller to analyze; an error
    // would end the call.
    if (!found) return std::optional<records::ConversationAnalytics>{};
    // The word total, the words per minute and the longest monologue are not among the selected
    // columns, so they keep the record's defaults here, while the call that made the row returned
    // real values.
    records::ConversationAnalytics a;
    a.lectureId = lecture_id;
    // Column indexes start at 0 and follow the SELECT list, whereas bind positions start at 1;
    // reordering the list means renumbering these reads.
    a.speakerStats = list_or_empty(records::deserialize_speaker_stats(st.text_view(0)));
    a.sentimentTimeline = list_or_empty(records::deserialize_sentiment_points(st.text_view(1)));
    auto fillers = json::parse(st.text_view(2));
    a.fillerWords = fillers.ok() ? std::move(*fillers) : json::Value::object();
    a.engagementScore = st.coerced_int64(3);
    a.topTopics = list_or_empty(json::decode_text<std::vector<std::string>>(st.text_view(4)));
    // A NULL leaves the member unset instead of turning it into an empty text.
    if (st.column_type(5) == SQLITE_TEXT) a.meetingEffectiveness = std::string(st.text_view(5));
    return std::optional<records::ConversationAnalytics>(std::move(a));
}

AppResult<std::string> joined_transcripts(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The rowid settles equal times, so the joined text, and with it the excerpt, comes out the
    // same on each run.
    auto st = conn->prepare("SELECT content FROM transcripts WHERE lecture_id = ? ORDER BY generated_at, rowid");
    st.bind(1, lecture_id);
    std::string text;
    bool any = false;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
        // Tests a flag and not text.empty(), because a row with empty content still counts as a
        // transcript: the rows "" and "b" give a blank line followed by "b", and a single empty
        // row is not reported as missing.
        if (any) text += "\n\n";
        text += row.text_view(0);
        any = true;
    }));
    if (!any) return Err{AppError::internal(std::string(kNoTranscript))};
    return text;
}

AppResult<std::int64_t> duration_of(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT duration_ms FROM lectures WHERE id = ?");
    st.bind(1, lecture_id);
    LUMORA_TRY(bool found, st.step());
    // A lecture that is not found counts as length 0, for which the caller computes no speaking
    // rate.
    return found ? st.coerced_int64(0) : std::int64_t{0};
}

// Returns nothing because the caller already has its result; a failure here only means that the
// next call analyzes again.
void store(db::Pool& pool, const records::ConversationAnalytics& a) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    // Each write carries a new id, so replacing the old row depends on lecture_id being unique in
    // the table.
    auto st = (*conn)->prepare(
        "INSERT OR REPLACE INTO conversation_analytics (id, lecture_id, speaker_stats, sentiment_timeline, "
        "filler_words, engagement_score, top_topics, meeting_effectiveness) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, ids::new_uuid_v4())
        .bind(2, a.lectureId)
        .bind(3, json::to_json(a.speakerStats))
        .bind(4, json::to_json(a.sentimentTimeline))
        .bind(5, json::to_compact(a.fillerWords))
        .bind(6, a.engagementScore)
        .bind(7, json::to_json(a.topTopics))
        .bind(8, a.meetingEffectiveness);
    (void)st.execute();  // the answer does not depend on it
}

}  // namespace

std::string analytics_prompt(std::string_view excerpt) {
    std::string p = "Analyze this meeting/lecture transcript and return a JSON object.\n\nTranscript:\n";
    // Inserted as given, so the caller has to shorten the transcript first.
    p += excerpt;
    p += "\n\nReturn ONLY valid JSON with this exact schema:\n";
    // The model copies the key names of this example, so a change to them has to be matched where
    // the answer is read.
    p += kExampleObject;
    p += "\n\nFor speakers: if you can't identify names, use 'Speaker 1', 'Speaker 2', etc. Percentages must add to "
         "100.\nFor sentiment_segments: 'position' is 0-100 representing percentage through the transcript.\nDo not "
         "wrap in markdown code blocks. Return raw JSON only.";
    return p;
}

AppResult<records::ConversationAnalytics> analyze_conversation(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto stored, cached(pool, lecture_id));
    if (stored) return std::move(*stored);

    // Comes before the model call, so a lecture without transcripts costs no request.
    LUMORA_TRY(auto text, joined_transcripts(pool, lecture_id));
    LUMORA_TRY(auto duration_ms, duration_of(pool, lecture_id));

    records::ConversationAnalytics a;
    a.lectureId = lecture_id;
    a.totalWords = records::count_words(text);
    a.fillerWords = records::count_filler_words(text);
    // 1,800,000 ms are 30 minutes, so 4,500 words give 150 per minute. The test below avoids a
    // division by zero when the length is unknown.
    const double minutes = static_cast<double>(duration_ms) / 60000.0;
    a.avgWordsPerMinute = minutes > 0 ? static_cast<double>(a.totalWords) / minutes : 0.0;

    // A failed model call ends here with nothing stored; the fallback below is only for a reply
    // that arrived but is not JSON.
    LUMORA_TRY(auto reply, ai::generate_with_fallback(analytics_prompt(records::transcript_excerpt(text)),
                                                      kAnalyticsSystemPrompt, pool));
    auto parsed = json::parse(text::trim_white_space(reply));
    const json::Value answer = parsed.ok() ? std::move(*parsed) : records::analytics_fallback(a.totalWords);
    // The fallback object goes through the same reader as a real answer, so both fill the fields
    // by the same rules.
    auto fields = records::read_analytics_answer(answer, duration_ms);
    a.speakerStats = std::move(fields.speakerStats);
    a.sentimentTimeline = std::move(fields.sentimentTimeline);
    a.topTopics = std::move(fields.topTopics);
    a.engagementScore = fields.engagementScore;
    a.meetingEffectiveness = std::move(fields.meetingEffectiveness);
    a.longestMonologueMs = fields.longestMonologueMs;

    // This also runs for a fallback answer, which later calls then get from the stored row.
    store(pool, a);
    return a;
}

}  // namespace lumora::analyses
