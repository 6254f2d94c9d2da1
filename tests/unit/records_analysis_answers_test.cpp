// The local counts of conversation analytics and the cleaning and reading of the analyses'
// model answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "json/codec.hpp"
#include "platform/text/case.hpp"
#include "types/records/analysis_answers.hpp"

namespace lumora {
namespace {

using records::AnalyticsFields;

// Checks the counting, cutting and rounding done locally for conversation analytics, then the
// helpers that clean a model's answer and read it leniently. The filler counts are compared with a
// slow reference: this search run over ICU's lower-cased text. Analytics answers pass through
// `read`, which parses the JSON and supplies a duration, so that percentages and positions become
// milliseconds. Unlike a strict decoder, these readers replace or skip unusable parts, and the
// tables fix which default takes the place of which bad value.
std::int64_t occurrences(std::string_view hay, std::string_view needle) {
    std::int64_t n = 0;
    // Continues after the end of each match, so matches don't overlap: "so" is found in "sososo"
    // at 0, 2 and 4. The needle must not be empty, since a step of zero would find the same place
    // forever.
    for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size()))
        ++n;
    return n;
}

TEST(AnalysisCountsTest, FillerWordsAreSubstringsOfTheLowerCasedText) {
    // Word boundaries play no part: "Also, so..." counts "so" twice, and "number" adds a second
    // "um". Fillers that don't occur are left out of the object, so a text without any gives `{}`
    // and no zeros.
    struct Case {
        std::string text;
        std::string counts;
    } cases[] = {
        {"Also, so... um, the number is right.", R"({"right":1,"so":2,"um":2})"},
        {"You Know, YOU KNOW", R"({"you know":2})"},
        {"you  know you\tknow you\u00A0know", "{}"},             // exactly one ASCII space
        {"likely unlike LIKE", R"({"like":3})"},
        {"ummm uhh", R"({"uh":1,"um":1})"},
        {"sososo", R"({"so":3})"},
        {"O\u212Aay \u212Aay", R"({"okay":1})"},                // KELVIN SIGN lower-cases to "k"
        {"Basically LITERALLY actually okay", R"({"actually":1,"basically":1,"literally":1,"okay":1})"},
        {"", "{}"},
        {"\xFF\xFEso\xC3", R"({"so":1})"},                         // invalid bytes copied, never matched
    };
    for (const auto& c : cases) EXPECT_EQ(json::to_compact(records::count_filler_words(c.text)), c.counts) << c.text;
}

// U+0130 and U+212A are the hard cases for a shortcut around full lower-casing. The Kelvin sign
// becomes a plain "k" and can complete "like", while U+0130 becomes "i" plus a combining dot
// (outside Turkic locales), which breaks the match.
TEST(AnalysisCountsTest, TheAsciiLoweringCountsAsIcuDoes) {
    // Random texts of fillers' letters, their capitals, the two special characters, other
    // non-ASCII characters and invalid bytes: the same counts as over ICU's full lower case.
    const std::string_view pieces[] = {"u", "m", "h", "l", "i", "k", "e", "y", "o", "n", "w", " ", "s", "a", "c",
                                       "r", "g", "t", "b", "U", "M", "K", "O", "S", "Y", "N", "W", "I",
                                       "\u0130", "\u212A", "\u00DF", "\u03A3", "\u00C9", "\xFF", "\xC3", "\u2000"};
    // The fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 rng(38);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Gives 0 to 39 pieces, so the empty text is tried as well.
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        const std::string icu = text::to_lower(text);
        json::Value expected = json::Value::object();
        // Only counts above zero are stored, because the counter leaves absent fillers out and the
        // two objects are compared whole.
        for (auto word : records::kFillerWords)
            if (auto k = occurrences(icu, word)) expected[std::string(word)] = k;
        // Stops at the first text that differs, so one fault doesn't print up to 2,000 failures.
        ASSERT_EQ(records::count_filler_words(text), expected) << text;
    }
}

TEST(AnalysisCountsTest, WordsAreSplitByEveryUnicodeWhiteSpace) {
    // A run of separators counts once, and those at either end add no word. The long row has
    // eleven letters with ten different separators between them, so each one missed lowers the
    // count by one. The truncated bytes `\xC2` and `\xE2\x80` are the beginnings of real white
    // space characters and must still count as text, without reading past the end.
    struct Case {
        std::string text;
        std::int64_t words;
    } cases[] = {
        {"", 0},
        {"   \t\n", 0},
        {"one", 1},
        {" one  two\tthree\nfour\r\vfive\f", 5},
        {"a\u0085b\u00A0c\u1680d\u2000e\u200Af\u2028g\u2029h\u202Fi\u205Fj\u3000k", 11},
        {"a\u200Bb\uFEFFc", 1},  // zero-width characters are not white space
        {"\xFF \xC2 \xE2\x80", 3},  // invalid bytes are text
        {"caf\u00E9 na\u00EFve \u65E5\u672C", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(records::count_words(c.text), c.words) << c.text;
}

TEST(AnalysisCountsTest, TheExcerptStopsBeforeACharacterAcrossTheLimit) {
    // Leaves exactly two bytes before the limit of 8,000, which is counted in bytes and not in
    // characters.
    const std::string head(7'998, 'a');
    // The three-byte character would end at 8,001, so it is dropped whole; cutting at 8,000 would
    // leave invalid UTF-8. An excerpt can thus be slightly shorter than the limit although more
    // text follows.
    EXPECT_EQ(records::transcript_excerpt(head + "\u65E5tail"), head);        // 3 bytes from 7,998
    EXPECT_EQ(records::transcript_excerpt(head + "\u00E9tail"), head + "\u00E9");  // ends at 8,000
    EXPECT_EQ(records::transcript_excerpt("short"), "short");
}

// Converting a double outside the range of the integer type is undefined behaviour in C++, so the
// bounds and NaN have to be handled before the cast.
TEST(AnalysisCountsTest, MillisecondsSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(records::saturating_ms(std::nan("")), 0);
    EXPECT_EQ(records::saturating_ms(1e300), kMax);
    EXPECT_EQ(records::saturating_ms(-1e300), kMin);
    // This is 2^63, one more than the largest integer. The largest integer itself has no exact
    // double and rounds up to this value, so a check for "greater than max" alone would let it
    // through to the cast.
    EXPECT_EQ(records::saturating_ms(9223372036854775808.0), kMax);
    EXPECT_EQ(records::saturating_ms(-9223372036854775808.0), kMin);
    // Fractions are cut towards zero, giving -2 and not -3, and 359999.9999 below is not rounded
    // up to 360000.
    EXPECT_EQ(records::saturating_ms(-2.9), -2);
    EXPECT_EQ(records::saturating_ms(359999.9999), 359999);
}

// The answer must be valid JSON, since the parse result is unwrapped directly. The default
// duration is ten minutes, so one percent stands for 6,000 ms.
AnalyticsFields read(std::string_view answer, std::int64_t duration = 600'000) {
    return records::read_analytics_answer(json::parse(answer).value(), duration);
}

TEST(AnalysisAnswerTest, AnalyticsFieldsTakeTheirDefaults) {
    // In the first row 60 percent of 600,000 ms gives 360,000 and position 25 gives 150,000. The
    // number among the topics is skipped and its neighbours stay. Each wrong type costs only its
    // own field: a speaker with a text percentage remains in the list with 0.0. An engagement
    // score of 2^63 does not fit and falls back to 50; it is not clamped to the largest integer as
    // the computed times are.
    struct Case {
        std::string answer;
        std::int64_t duration;
        std::string speakers, sentiment, topics;
        std::int64_t engagement;
        std::string verdict;  // "null" for none
        std::int64_t monologue;
    } cases[] = {
        {R"({"speakers":[{"name":"Ana","percentage":60,"word_count":450}],)"
         R"("sentiment_segments":[{"position":25,"sentiment":"negative","score":-0.3}],"top_topics":["a",1,"b"],)"
         R"("engagement_score":75,"meeting_effectiveness":"Good","longest_monologue_ms":120000})",
         600'000, R"([{"name":"Ana","totalMs":360000,"percentage":60.0,"wordCount":450}])",
         R"([{"timestampMs":150000,"sentiment":"negative","score":-0.3}])", R"(["a","b"])", 75, R"("Good")", 120000},
        // a missing name, a text percentage, a float word count; missing sentiment fields
        {R"({"speakers":[{"percentage":"60","word_count":450.0}],"sentiment_segments":[{}],)"
         R"("engagement_score":72.5,"meeting_effectiveness":3,"longest_monologue_ms":1.5})",
         600'000, R"([{"name":"Speaker","totalMs":0,"percentage":0.0,"wordCount":0}])",
         R"([{"timestampMs":0,"sentiment":"neutral","score":0.0}])", "[]", 50, "null", 0},
        // non-arrays; engagement too large, negative engagement kept; 75.0 is no integer
        {R"({"speakers":{},"sentiment_segments":"x","top_topics":null,"engagement_score":9223372036854775808})",
         600'000, "[]", "[]", "[]", 50, "null", 0},
        {R"({"engagement_score":-5,"longest_monologue_ms":75.0})", 600'000, "[]", "[]", "[]", -5, "null", 0},
        {R"([1,2])", 600'000, "[]", "[]", "[]", 50, "null", 0},
        // duration 0; huge and negative percentages saturate
        {R"({"speakers":[{"name":"A","percentage":60}],"sentiment_segments":[{"position":25}]})", 0,
         R"([{"name":"A","totalMs":0,"percentage":60.0,"wordCount":0}])",
         R"([{"timestampMs":0,"sentiment":"neutral","score":0.0}])", "[]", 50, "null", 0},
    };
    for (const auto& c : cases) {
        const auto f = read(c.answer, c.duration);
        EXPECT_EQ(json::to_json(f.speakerStats), c.speakers) << c.answer;
        EXPECT_EQ(json::to_json(f.sentimentTimeline), c.sentiment) << c.answer;
        EXPECT_EQ(json::to_json(f.topTopics), c.topics) << c.answer;
        EXPECT_EQ(f.engagementScore, c.engagement) << c.answer;
        // The expected verdict keeps its JSON quotes, so an absent one (`null`) differs from a
        // text that reads "null".
        EXPECT_EQ(json::to_json(f.meetingEffectiveness), c.verdict) << c.answer;
        EXPECT_EQ(f.longestMonologueMs, c.monologue) << c.answer;
    }
}

TEST(AnalysisAnswerTest, HugeAndNegativeShareSaturate) {
    const auto f = read(R"({"speakers":[{"name":"A","percentage":1e300},{"name":"B","percentage":-1e300}],)"
                        R"("sentiment_segments":[{"position":-1e300},{"position":200}]})");
    // The sizes are asserted first because the lines after them index into the lists.
    ASSERT_EQ(f.speakerStats.size(), 2u);
    EXPECT_EQ(f.speakerStats[0].totalMs, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(f.speakerStats[1].totalMs, std::numeric_limits<std::int64_t>::min());
    ASSERT_EQ(f.sentimentTimeline.size(), 2u);
    EXPECT_EQ(f.sentimentTimeline[0].timestampMs, std::numeric_limits<std::int64_t>::min());
    // A position above 100 is not limited to the length of the recording: 200 percent of 600,000
    // ms is 1,200,000. Code that draws the timeline can't assume that points lie within the
    // duration.
    EXPECT_EQ(f.sentimentTimeline[1].timestampMs, 1'200'000);
}

TEST(AnalysisAnswerTest, TheFallbackGivesOneSpeakerWithAllWords) {
    // The fallback has the shape of a model's answer and goes through the same reader, so the
    // total of 600,000 ms is computed from its 100 percent share. The two functions must agree on
    // key names, or the defaults would quietly take over.
    const auto f = records::read_analytics_answer(records::analytics_fallback(42), 600'000);
    EXPECT_EQ(json::to_json(f.speakerStats), R"([{"name":"Speaker 1","totalMs":600000,"percentage":100.0,"wordCount":42}])");
    EXPECT_EQ(json::to_json(f.sentimentTimeline), R"([{"timestampMs":0,"sentiment":"neutral","score":0.0}])");
    EXPECT_TRUE(f.topTopics.empty());
    EXPECT_EQ(f.engagementScore, 50);
    EXPECT_FALSE(f.meetingEffectiveness);
    EXPECT_EQ(f.longestMonologueMs, 0);
}

TEST(AnalysisAnswerTest, EachCleanerStripsItsOwnFences) {
    struct Case {
        std::string in, translation, insights, highlight, pattern;
    } cases[] = {
        {"```json\n[1]\n```", "[1]", "[1]", "[1]", "[1]"},
        {"  ```json [1] ```  ", "```json [1] ```", "[1]", "[1]", "[1]"},
        {"```json```json```[1]``````", "[1]", "[1]", "```json```[1]```", "[1]"},
        {"```[1]```", "[1]", "[1]", "```[1]", "[1]"},
        {"```json\n[1]", "[1]", "[1]", "```json\n[1]", "[1]"},      // opened, never closed
        {"[1]```\n", "[1]```", "[1]", "[1]```", "[1]"},             // closed, then a line feed
        {"Here:\n```json\n[1]\n```", "Here:\n```json\n[1]", "Here:\n```json\n[1]", "Here:\n```json\n[1]",
         "Here:\n\n[1]"},
        {"\u00A0[1]\u3000", "[1]", "[1]", "[1]", "[1]"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // Fences count only at the very ends of the raw text, and outer white space goes
        // afterwards. With blanks around it, the second row therefore keeps both fences.
        EXPECT_EQ(records::clean_translation_answer(c.in), c.translation) << c.in;
        // Outer blanks don't hide a fence here, and repeated ones all go, but an opening fence
        // that follows prose stays.
        EXPECT_EQ(records::clean_insights_answer(c.in), c.insights) << c.in;
        // Takes off at most one fence at each end, so the stacked row keeps its inner pair. An
        // opening fence that is never closed is left alone.
        EXPECT_EQ(records::clean_highlight_answer(c.in), c.highlight) << c.in;
        // Removes fences wherever they stand, even after prose. The line feeds on both sides of
        // the removed marker remain, hence the blank line in "Here:\n\n[1]".
        EXPECT_EQ(records::clean_pattern_answer(c.in), c.pattern) << c.in;
    }
}

TEST(AnalysisAnswerTest, PodcastScriptsLoseMarkupOnly) {
    // Underscores go even inside a word, so `my_topic` is joined to "mytopic"; brackets go but the
    // text within them stays.
    EXPECT_EQ(records::clean_podcast_script("**Welcome** to the [show] on my_topic"), "Welcome to the show on mytopic");
    // Stars are removed in pairs: of three in a row one is left, and a lone star, such as a
    // multiplication sign, is untouched.
    EXPECT_EQ(records::clean_podcast_script("***a*** * b"), "*a* * b");
    EXPECT_EQ(records::clean_podcast_script("  \n[[x]]__ \t"), "x");
}

TEST(AnalysisAnswerTest, InsightLinksNeedThreeNonEmptyTexts) {
    // Of the seven entries three survive, in their original order. An empty explanation or a
    // numeric lecture id drops that entry alone, as do the bare `3` and `"x"`. The link type is
    // not essential: when it is missing or no text, as with 7, it becomes "progression".
    const auto links = records::read_cross_lecture_links(
        "```json\n[{\"source_lecture_id\":\"a\",\"target_lecture_id\":\"b\",\"explanation\":\"e\"},"
        "{\"source_lecture_id\":\"a\",\"target_lecture_id\":\"b\",\"link_type\":\"prerequisite\",\"explanation\":\"\"},"
        "{\"source_lecture_id\":1,\"target_lecture_id\":\"b\",\"explanation\":\"e\"},"
        "{\"source_lecture_id\":\"a\",\"target_lecture_id\":\"c\",\"link_type\":7,\"explanation\":\"f\"},"
        "3,\"x\",{\"source_lecture_id\":\"c\",\"target_lecture_id\":\"a\",\"link_type\":\"contradiction\","
        "\"explanation\":\"g\",\"extra\":1}]\n```");
    EXPECT_EQ(json::to_json(links),
              R"([{"sourceLectureId":"a","targetLectureId":"b","linkType":"progression","explanation":"e"},)"
              R"({"sourceLectureId":"a","targetLectureId":"c","linkType":"progression","explanation":"f"},)"
              R"({"sourceLectureId":"c","targetLectureId":"a","linkType":"contradiction","explanation":"g"}])");
    // Prose before the list, a single object and an empty answer all give an empty list, just like
    // a genuine `[]`, so a caller can't tell a failed answer from one that found no links.
    for (std::string_view answer : {"Sure: [{}]", "{\"source_lecture_id\":\"a\"}", "", "[]"})
        EXPECT_TRUE(records::read_cross_lecture_links(answer).empty()) << answer;
}

}  // namespace
}  // namespace lumora
