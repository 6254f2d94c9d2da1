/*
 * Computes transcript figures without a model and turns loosely formatted model answers into typed
 * records. Transcript text goes straight into the counters. Answer text goes through a cleaner
 * chosen for its feature, and then either into a strict deserialize function, which returns a
 * message on failure, or into a tolerant reader that replaces or skips unsuitable values. The
 * functions share no mutable state; the order that matters lies inside them, where fences and
 * white space go before parsing.
 */
#include "types/records/analysis_answers.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"

namespace lumora::records {
namespace {

using text::trim_white_space;

// The length of the white-space character at s[i], or 0. Every non-ASCII white-space
// character starts with a lead byte that never occurs inside another character, so matching
// the encoded forms byte by byte equals decoding (and treats invalid bytes as text).
std::size_t white_space_at(std::string_view s, std::size_t i) {
    // Yields 0 past the end, which matches none of the bytes tested below, so a sequence cut off
    // by the end of the text counts as text.
    const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c = b(0);
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20 ? 1 : 0;
    switch (c) {
        case 0xC2:
            return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
        case 0xE1:
            return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
        case 0xE2:
            if (b(1) == 0x80) {
                const unsigned d = b(2);
                // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F; the zero-width space U+200B
                // (E2 80 8B) is therefore text.
                return (d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF ? 3 : 0;
            }
            return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
        case 0xE3:
            return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
        default:
            return 0;
    }
}

// Null for a non-object as well as for a missing key, so array elements of any JSON type can be
// passed in. The pointer refers into the object and must not outlive it.
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An integer that fits a signed 64-bit value; floats (also 75.0) do not count.
std::optional<std::int64_t> int64_of(const json::Value* v) {
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        // Tested before the cast, so 9223372036854775808 yields no value instead of turning into a
        // negative number.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
}

double number_or_zero(const json::Value* v) { return v && v->is_number() ? v->get<double>() : 0.0; }

std::string string_or(const json::Value* v, std::string_view fallback) {
    return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

// The longer fence goes first, since removing only its backticks would leave the word json in
// front of the content. The result is a view into the caller's buffer, not a copy.
std::string_view strip_fences(std::string_view s) {
    while (s.starts_with("```json")) s.remove_prefix(7);
    while (s.starts_with("```")) s.remove_prefix(3);
    while (s.ends_with("```")) s.remove_suffix(3);
    return s;
}

// Makes one pass without rescanning the joined result, so taking "**" out of "***" leaves "*". The
// search text must not be empty: an empty match would not advance and the loop would never end.
std::string remove_all(std::string_view text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(what, at);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(at, hit - at));
        at = hit + what.size();
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

std::int64_t count_words(std::string_view text) {
    std::int64_t words = 0;
    bool in_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t ws = white_space_at(text, i);
        if (ws) {
            in_word = false;
            i += ws;
        } else {
            // Counts only the first byte of a run. The bytes 61 C2 A0 62 give 2 words, because the
            // two-byte no-break space is skipped as a unit and ends the first run.
            if (!in_word) ++words;
            in_word = true;
            ++i;
        }
    }
    return words;
}

std::string lower_for_fillers(std::string_view text) {
    std::string out(text.size(), '\0');
    char* o = out.data();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            *o++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
        } else if (c == '\xC4' && i + 1 < n && text[i + 1] == '\xB0') {  // U+0130: one byte longer
            // Growing the string may move its buffer, so the write position is saved as an offset
            // and the pointer rebuilt. One more byte is enough, as two input bytes become three.
            const std::size_t at = static_cast<std::size_t>(o - out.data());
            out.resize(out.size() + 1);
            o = out.data() + at;
            *o++ = 'i';
            *o++ = '\xCC';
            *o++ = '\x87';
            ++i;
        } else if (c == '\xE2' && i + 2 < n && text[i + 1] == '\x84' && text[i + 2] == '\xAA') {  // U+212A
            *o++ = 'k';
            i += 2;
        } else {
            *o++ = c;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

json::Value count_filler_words(std::string_view text) {
    const std::string lower = lower_for_fillers(text);
    const std::string_view hay(lower);
    // One scan for all ten words: each word is counted where it starts, unless an earlier
    // occurrence of the same word still covers the position (left to right, no overlaps).
    constexpr std::size_t kWords = std::size(kFillerWords);
    // Pins the indices 2 and 5, which the scan below uses as literals, so a reordered word list
    // stops the build instead of miscounting.
    static_assert(kWords == 10 && kFillerWords[2] == "like" && kFillerWords[5] == "literally");
    std::int64_t counts[kWords] = {};
    std::size_t next[kWords] = {};
    const char* p = hay.data();
    const std::size_t size = hay.size();
    const auto try_word = [&](std::size_t w, std::size_t i) {
        const std::string_view word = kFillerWords[w];
        if (i + word.size() > size || i < next[w]) return;
        // The caller has already matched the first two bytes, so only the rest is compared; for
        // "um" that is zero bytes, which counts as equal. The length test above keeps this read
        // inside the text.
        if (std::memcmp(p + i + 2, word.data() + 2, word.size() - 2) != 0) return;
        ++counts[w];
        next[w] = i + word.size();
    };
    // Candidates are found by their first two bytes (both ASCII): a table from the pair to the
    // word starting with it, plus one ("li" starts "like" and "literally").
    static constexpr auto kPairs = [] {
        // Two 7-bit characters make a 14-bit index, hence 16,384 entries: "um" is 117 * 128 + 109
        // = 15,085, and that entry holds 1. Zero means no word.
        std::array<std::uint8_t, 1 << 14> table{};
        for (std::size_t w = 0; w < std::size(kFillerWords); ++w) {
            const auto& word = kFillerWords[w];
            auto& slot = table[(static_cast<unsigned>(word[0]) << 7) | static_cast<unsigned>(word[1])];
            // The first word keeps a shared entry, so "like" owns "li". Another word with a pair
            // already in use would need its own extra try_word call in the scan.
            if (slot == 0) slot = static_cast<std::uint8_t>(w + 1);
        }
        return table;
    }();
    for (std::size_t i = 0; i + 1 < size; ++i) {
        const auto a = static_cast<unsigned char>(p[i]), b = static_cast<unsigned char>(p[i + 1]);
        if ((a | b) & 0x80) continue;
        const std::uint8_t slot = kPairs[(static_cast<unsigned>(a) << 7) | b];
        if (slot == 0) continue;
        try_word(slot - 1u, i);
        if (slot - 1u == 2) try_word(5, i);  // "literally" after "like"
    }
    json::Value out = json::Value::object();
    for (std::size_t w = 0; w < kWords; ++w)
        if (counts[w] > 0) out[std::string(kFillerWords[w])] = counts[w];
    return out;
}

std::string_view transcript_excerpt(std::string_view text) { return utf8::cut(text, kExcerptBytes); }

std::int64_t saturating_ms(double value) {
    // Has to come first: comparisons with NaN are false, so it would otherwise reach the cast,
    // which is undefined for NaN.
    if (std::isnan(value)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // The test includes equality because 2^63 is exact as a double yet one more than the largest
    // 64-bit result.
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

json::Value analytics_fallback(std::int64_t total_words) {
    // Has the keys that read_analytics_answer looks up, so it can be read like a model's answer:
    // one speaker with all the words and 100 percent of the duration, and no verdict.
    return {{"speakers", json::Value::array({{{"name", "Speaker 1"}, {"percentage", 100}, {"word_count", total_words}}})},
            {"sentiment_segments", json::Value::array({{{"position", 0}, {"sentiment", "neutral"}, {"score", 0.0}}})},
            {"top_topics", json::Value::array()},
            {"engagement_score", 50},
            {"meeting_effectiveness", nullptr},
            {"longest_monologue_ms", 0}};
}

AnalyticsFields read_analytics_answer(const json::Value& answer, std::int64_t duration_ms) {
    AnalyticsFields f;
    const double duration = static_cast<double>(duration_ms);
    if (const auto* speakers = member(answer, "speakers"); speakers && speakers->is_array()) {
        for (const auto& s : *speakers) {
            SpeakerStat stat;
            // An element that is not an object still adds an entry, named "Speaker" with 0 percent
            // and 0 words; unsuitable topics below are dropped instead.
            stat.name = string_or(member(s, "name"), "Speaker");
            stat.percentage = number_or_zero(member(s, "percentage"));
            stat.wordCount = int64_of(member(s, "word_count")).value_or(0);
            stat.totalMs = saturating_ms(stat.percentage / 100.0 * duration);
            f.speakerStats.push_back(std::move(stat));
        }
    }
    if (const auto* segments = member(answer, "sentiment_segments"); segments && segments->is_array()) {
        for (const auto& s : *segments) {
            SentimentPoint point;
            const double position = number_or_zero(member(s, "position"));
            point.sentiment = string_or(member(s, "sentiment"), "neutral");
            point.score = number_or_zero(member(s, "score"));
            // The position is a percentage of the duration: 50 in a lecture of 3,600,000 ms gives
            // 1,800,000, and a duration of 0 gives 0.
            point.timestampMs = saturating_ms(duration * (position / 100.0));
            f.sentimentTimeline.push_back(std::move(point));
        }
    }
    if (const auto* topics = member(answer, "top_topics"); topics && topics->is_array()) {
        for (const auto& t : *topics)
            if (t.is_string()) f.topTopics.push_back(t.get<std::string>());
    }
    // A score written as 75.0 is a float and so becomes 50, as does a quoted number.
    f.engagementScore = int64_of(member(answer, "engagement_score")).value_or(50);
    if (const auto* verdict = member(answer, "meeting_effectiveness"); verdict && verdict->is_string())
        f.meetingEffectiveness = verdict->get<std::string>();
    f.longestMonologueMs = int64_of(member(answer, "longest_monologue_ms")).value_or(0);
    return f;
}

std::string clean_translation_answer(std::string_view answer) {
    return std::string(trim_white_space(strip_fences(answer)));
}

std::string clean_insights_answer(std::string_view answer) {
    return std::string(trim_white_space(strip_fences(trim_white_space(answer))));
}

std::string clean_highlight_answer(std::string_view answer) {
    const std::string_view trimmed = trim_white_space(answer);
    std::string_view r = trimmed.starts_with("```json") ? trimmed.substr(7) : answer;
    // With no closing fence this returns to the whole answer, so an opening fence removed above
    // comes back. A closing fence alone is still removed, provided no white space follows it:
    // "[]```" becomes "[]".
    r = r.ends_with("```") ? r.substr(0, r.size() - 3) : answer;
    return std::string(trim_white_space(r));
}

std::string clean_pattern_answer(std::string_view answer) {
    // The longer marker has to go first, or its json would be left behind in the text.
    const std::string once = remove_all(remove_all(answer, "```json"), "```");
    return std::string(trim_white_space(once));
}

std::string clean_podcast_script(std::string_view answer) {
    std::string s = remove_all(answer, "**");
    s = remove_all(s, "_");
    s = remove_all(s, "[");
    s = remove_all(s, "]");
    return std::string(trim_white_space(s));
}

std::vector<CrossLectureLink> read_cross_lecture_links(std::string_view answer) {
    std::vector<CrossLectureLink> links;
    auto parsed = json::parse(clean_insights_answer(answer));
    if (!parsed.ok() || !parsed->is_array()) return links;
    for (const auto& element : *parsed) {
        // The values are positional and must follow the member order of CrossLectureLink. Required
        // fields that are missing or not strings become empty here, which the next test rejects.
        CrossLectureLink link{string_or(member(element, "source_lecture_id"), ""),
                              string_or(member(element, "target_lecture_id"), ""),
                              string_or(member(element, "link_type"), "progression"),
                              string_or(member(element, "explanation"), "")};
        if (link.sourceLectureId.empty() || link.targetLectureId.empty() || link.explanation.empty()) continue;
        links.push_back(std::move(link));
    }
    return links;
}

Result<std::vector<HighlightBlock>, std::string> read_highlight_answer(std::string_view answer) {
    // Positions in an error message count from the start of the cleaned text, not of the model's
    // answer.
    return deserialize_highlight_blocks(clean_highlight_answer(answer));
}

Result<PatternResult, std::string> read_pattern_answer(std::string_view answer) {
    return deserialize_pattern_result(clean_pattern_answer(answer));
}

Result<ComparisonResult, std::string> read_comparison_answer(std::string_view answer) {
    return deserialize_comparison_result(clean_pattern_answer(answer));
}

}  // namespace lumora::records
