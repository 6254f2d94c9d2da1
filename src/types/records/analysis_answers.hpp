// The local parts of the lecture analyses: the texts counted without a model (words, filler
// words, the transcript excerpt), and the cleaning and reading of each analysis's model
// answer. Pure functions: no database, no request; nothing here throws, whatever the bytes.
//
// Each analysis cleans its answer its own way, and the differences are kept on purpose:
//   conversation analytics   trim only (a fenced answer does not parse: the fallback is used)
//   translation              strip leading "```json", then "```", then trailing "```" (each
//                            repeated), then trim; a fence after white space stays
//   cross-lecture insights   trim, the same stripping, trim
//   highlight reel           "```json" after a trim and "```" at the very end, both or neither
//   patterns, comparison     every "```json", then every "```", anywhere; then trim
//   podcast script           every "**", "_", "[" and "]" removed; then trim
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"
#include "types/records/ai_answers.hpp"
#include "types/records/search.hpp"

namespace lumora::records {

// ---------------------------------------------------------------------------------------------
// Conversation analytics

// The ten filler words, in the order they are counted.
inline constexpr std::string_view kFillerWords[] = {"um",        "uh",        "like",     "you know", "basically",
                                                    "literally", "actually",  "so",       "right",    "okay"};
inline constexpr std::size_t kExcerptBytes = 8'000;

// Runs of characters that are not Unicode white space; bytes that are not valid UTF-8 count
// as text.
std::int64_t count_words(std::string_view text);

// The text with every character whose full lower-case form holds ASCII lowered: ASCII letters,
// U+0130 (to "i" and U+0307) and U+212A KELVIN SIGN (to "k"); every other byte copied. Filler
// words are ASCII, so their counts in this text equal their counts in the fully lower-cased text.
std::string lower_for_fillers(std::string_view text);

// Non-overlapping occurrences of each filler word in the lower-cased text, counted left to
// right as plain substrings ("so" inside "also"); words that do not occur are left out. An
// object, so its keys come out in byte order.
json::Value count_filler_words(std::string_view text);

// The first 8,000 bytes of the text, shortened to a character boundary.
std::string_view transcript_excerpt(std::string_view text);

// A model's number of milliseconds as a 64-bit integer: truncated toward zero, NaN 0, and
// saturating at the 64-bit limits.
std::int64_t saturating_ms(double value);

// The object used in place of an answer that is not JSON.
json::Value analytics_fallback(std::int64_t total_words);

// The model's fields of a ConversationAnalytics (speakers, sentiment, topics, engagement,
// verdict, longest monologue) read from its answer object; every missing or mistyped value
// takes its default. Durations are in milliseconds (0 when the lecture has none).
struct AnalyticsFields {
    std::vector<SpeakerStat> speakerStats;
    std::vector<SentimentPoint> sentimentTimeline;
    std::vector<std::string> topTopics;
    std::int64_t engagementScore = 50;
    std::optional<std::string> meetingEffectiveness;
    std::int64_t longestMonologueMs = 0;
};
AnalyticsFields read_analytics_answer(const json::Value& answer, std::int64_t duration_ms);

// ---------------------------------------------------------------------------------------------
// Cleaners

std::string clean_translation_answer(std::string_view answer);
std::string clean_insights_answer(std::string_view answer);
std::string clean_highlight_answer(std::string_view answer);
std::string clean_pattern_answer(std::string_view answer);
std::string clean_podcast_script(std::string_view answer);

// ---------------------------------------------------------------------------------------------
// Readers

// The links of an insights answer (cleaned here): a JSON array whose elements give
// source_lecture_id, target_lecture_id and explanation as non-empty strings (link_type a string,
// else "progression"); other elements are skipped. Anything but an array: no links.
std::vector<CrossLectureLink> read_cross_lecture_links(std::string_view answer);

// The blocks of a highlight answer (cleaned here); the reader's message on failure.
Result<std::vector<HighlightBlock>, std::string> read_highlight_answer(std::string_view answer);

// Pattern and comparison answers (cleaned here); the reader's message on failure.
Result<PatternResult, std::string> read_pattern_answer(std::string_view answer);
Result<ComparisonResult, std::string> read_comparison_answer(std::string_view answer);

}  // namespace lumora::records
