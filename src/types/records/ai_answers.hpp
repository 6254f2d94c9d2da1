// Answers that AI features ask a model for in a fixed JSON shape. The readers are strict (exact
// keys, no coercion, one value and only white space after it) and their messages reach the page
// inside the features' error texts, positions included; cleaning a model's reply before
// reading belongs to each feature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::records {

// Declared before PatternResult, which holds vectors of it. The count is unsigned, so a negative
// number has no representation here, and it starts at 0 so that a default-built concept holds no
// indeterminate value.
struct PatternConcept {
    std::string name;
    std::string description;
    std::uint64_t occurrences = 0;
    std::vector<std::string> lectureIds;
};
// The unnamed Tag argument only selects the overload by type. Because the record type is its
// template argument, an unqualified describe call finds this function by argument-dependent
// lookup, provided it stays in the record's own namespace.
constexpr auto describe(json::Tag<PatternConcept>) {
    using T = PatternConcept;
    // The literal is the JSON key, so renaming the C++ member alone leaves the JSON shape
    // unchanged, while editing the literal changes what a model has to answer.
    return json::record<T>("PatternConcept", json::field("name", &T::name), json::field("description", &T::description),
                           json::field("occurrences", &T::occurrences), json::field("lectureIds", &T::lectureIds));
}

// Three lists of one element type, filled together by read_pattern_answer from a single cleaned
// answer.
struct PatternResult {
    std::vector<PatternConcept> repeatedConcepts;
    std::vector<PatternConcept> repeatedFormulas;
    std::vector<PatternConcept> weakTopics;
};
constexpr auto describe(json::Tag<PatternResult>) {
    using T = PatternResult;
    return json::record<T>("PatternResult", json::field("repeatedConcepts", &T::repeatedConcepts),
                           json::field("repeatedFormulas", &T::repeatedFormulas),
                           json::field("weakTopics", &T::weakTopics));
}

// Filled through read_comparison_answer, which cleans its text in the same way as pattern answers.
struct ComparisonResult {
    std::vector<std::string> commonTopics;
    std::vector<std::string> differences;
    std::vector<std::string> missingConcepts;
};
constexpr auto describe(json::Tag<ComparisonResult>) {
    using T = ComparisonResult;
    return json::record<T>("ComparisonResult", json::field("commonTopics", &T::commonTopics),
                           json::field("differences", &T::differences),
                           json::field("missingConcepts", &T::missingConcepts));
}

// snake_case keys, on reading and on writing.
struct SemanticSearchResult {
    std::string answer;
    // Optional, so an answer without a lecture stays distinct from one with an empty id.
    std::optional<std::string> lecture_id;
    // Unsigned 32-bit milliseconds reach 4,294,967,295, a little over 49 days; the other records
    // here hold times as signed 64-bit values.
    std::optional<std::uint32_t> timestamp_ms;
};
constexpr auto describe(json::Tag<SemanticSearchResult>) {
    using T = SemanticSearchResult;
    return json::record<T>("SemanticSearchResult", json::field("answer", &T::answer),
                           json::field("lecture_id", &T::lecture_id), json::field("timestamp_ms", &T::timestamp_ms));
}

struct HighlightBlock {
    // Start and end are milliseconds held as read; the type itself imposes no order between them.
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string reason;
};
constexpr auto describe(json::Tag<HighlightBlock>) {
    using T = HighlightBlock;
    return json::record<T>("HighlightBlock", json::field("startMs", &T::startMs), json::field("endMs", &T::endMs),
                           json::field("reason", &T::reason));
}

struct FolderSuggestion {
    std::string folderId;
    float confidence = 0;  // 0.0 to 1.0 as asked for; not enforced
    std::string reason;
};
constexpr auto describe(json::Tag<FolderSuggestion>) {
    using T = FolderSuggestion;
    return json::record<T>("FolderSuggestion", json::field("folderId", &T::folderId),
                           json::field("confidence", &T::confidence), json::field("reason", &T::reason));
}

// Filled by two routes with different keys: deserialize_speaker_stat takes the camelCase keys
// described below, whereas read_analytics_answer takes a model's name, percentage and word_count
// and computes totalMs itself.
struct SpeakerStat {
    std::string name;
    std::int64_t totalMs = 0;
    // On a scale of 0 to 100, not 0 to 1: read_analytics_answer divides it by 100, so 25 in a
    // lecture of 3,600,000 ms gives a totalMs of 900,000.
    double percentage = 0;
    std::int64_t wordCount = 0;
};
constexpr auto describe(json::Tag<SpeakerStat>) {
    using T = SpeakerStat;
    return json::record<T>("SpeakerStat", json::field("name", &T::name), json::field("totalMs", &T::totalMs),
                           json::field("percentage", &T::percentage), json::field("wordCount", &T::wordCount));
}

struct SentimentPoint {
    // read_analytics_answer derives this from a position in percent of the duration; the
    // deserialize functions take it directly as milliseconds.
    std::int64_t timestampMs = 0;
    std::string sentiment;
    double score = 0;
};
constexpr auto describe(json::Tag<SentimentPoint>) {
    using T = SentimentPoint;
    return json::record<T>("SentimentPoint", json::field("timestampMs", &T::timestampMs),
                           json::field("sentiment", &T::sentiment), json::field("score", &T::score));
}

// Written only.
struct ConversationAnalytics {
    std::string lectureId;
    std::vector<SpeakerStat> speakerStats;
    std::vector<SentimentPoint> sentimentTimeline;
    json::Value fillerWords;  // filler word -> count, as the feature keeps it
    // Starts at 0 here but at 50 in AnalyticsFields, so the default of 50 appears only when the
    // value read there is copied over.
    std::int64_t engagementScore = 0;
    std::vector<std::string> topTopics;
    // Empty when there is no verdict, which keeps a missing verdict apart from an empty string.
    std::optional<std::string> meetingEffectiveness;
    std::int64_t totalWords = 0;
    double avgWordsPerMinute = 0;
    std::int64_t longestMonologueMs = 0;
};
constexpr auto describe(json::Tag<ConversationAnalytics>) {
    using T = ConversationAnalytics;
    // fillerWords is a free-form JSON value among typed fields, so the words inside it need no
    // field entries of their own.
    return json::record<T>(
        "ConversationAnalytics", json::field("lectureId", &T::lectureId), json::field("speakerStats", &T::speakerStats),
        json::field("sentimentTimeline", &T::sentimentTimeline), json::field("fillerWords", &T::fillerWords),
        json::field("engagementScore", &T::engagementScore), json::field("topTopics", &T::topTopics),
        json::field("meetingEffectiveness", &T::meetingEffectiveness), json::field("totalWords", &T::totalWords),
        json::field("avgWordsPerMinute", &T::avgWordsPerMinute),
        json::field("longestMonologueMs", &T::longestMonologueMs));
}

// One "[REF:kind:value]" marker of a chat answer; written into the chunk event's generic payload.
struct ChatChunkReference {
    std::string refType;
    std::string value;
};
constexpr auto describe(json::Tag<ChatChunkReference>) {
    using T = ChatChunkReference;
    return json::record<T>("ChatChunkReference", json::field("refType", &T::refType), json::field("value", &T::value));
}

// Readers of one record from a complete text.
Result<PatternResult, std::string> deserialize_pattern_result(std::string_view text);
Result<PatternConcept, std::string> deserialize_pattern_concept(std::string_view text);
Result<ComparisonResult, std::string> deserialize_comparison_result(std::string_view text);
Result<SemanticSearchResult, std::string> deserialize_semantic_search_result(std::string_view text);
Result<HighlightBlock, std::string> deserialize_highlight_block(std::string_view text);
Result<FolderSuggestion, std::string> deserialize_folder_suggestion(std::string_view text);
Result<SpeakerStat, std::string> deserialize_speaker_stat(std::string_view text);
Result<SentimentPoint, std::string> deserialize_sentiment_point(std::string_view text);

// List answers: one JSON array of records (anything else: "expected a sequence").
Result<std::vector<HighlightBlock>, std::string> deserialize_highlight_blocks(std::string_view text);
Result<std::vector<FolderSuggestion>, std::string> deserialize_folder_suggestions(std::string_view text);
Result<std::vector<SpeakerStat>, std::string> deserialize_speaker_stats(std::string_view text);
Result<std::vector<SentimentPoint>, std::string> deserialize_sentiment_points(std::string_view text);

}  // namespace lumora::records
