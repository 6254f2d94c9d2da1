// The pure rules of the study tools: cleaning and reading the AI's
// decks and quizzes, the review schedule's saturation, and quiz grading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/flashcards/review_rule.hpp"
#include "services/quiz/quiz.hpp"
#include "types/records/study_answers.hpp"

namespace lumora {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(GeneratedCardsTest, CleaningThenReading) {
    using Cards = std::vector<records::GeneratedCard>;
    const Cards one{{"Q", "A", "easy"}};
    const std::string array = R"([{"question":"Q","answer":"A","difficulty":"easy"}])";
    struct Case {
        std::string reply;
        std::optional<Cards> cards;
    };
    const Case cases[] = {
        {array, one},
        {"```json\n" + array + "\n```", one},
        {"```json```json" + array + "``````", one},
        {"```\n" + array + "\n```", one},                // a bare opening fence is stripped for cards
        {"```json```" + array + "```", one},             // json fence, then the bare one
        {"\n\t " + array + " \u3000", one},              // Unicode white space around the array
        {" ```json\n" + array + "\n```", std::nullopt},  // a blank before the fence keeps it
        {"```json\n" + array + "\n``` ", std::nullopt},  // so does one after the closing fence
        {"Here you go: " + array, std::nullopt},
        {R"({"cards":)" + array + "}", std::nullopt},
        {array + " trailing", std::nullopt},
        {"[", std::nullopt},
        {"", std::nullopt},
        {"[]", Cards{}},
        {R"([{"question":"Q","answer":"A"}])", Cards{{"Q", "A", "medium"}}},
        {R"([{"question":"Q","answer":"A","difficulty":3}])", Cards{{"Q", "A", "medium"}}},
        {R"([{"question":"Q","answer":"A","difficulty":"tricky"}])", Cards{{"Q", "A", "tricky"}}},
        // Skipped: no question, empty answer, a number, not an object.
        {R"([{"answer":"A"},{"question":"Q","answer":""},{"question":1,"answer":"A"},"text",null,
            {"question":"Q2","answer":"A2"}])",
         Cards{{"Q2", "A2", "medium"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(records::read_generated_cards(c.reply), c.cards) << c.reply;
}

TEST(GeneratedQuestionsTest, CleaningThenReading) {
    using Qs = std::vector<records::GeneratedQuestion>;
    const std::string array = R"([{"question":"Q","answer_key":"B","options":["A", "B"]}])";
    const Qs one{{"Q", "B", R"(["A","B"])"}};
    struct Case {
        std::string reply;
        std::optional<Qs> questions;
    };
    const Case cases[] = {
        {array, one},
        {"```json\n" + array + "\n```", one},
        {"```json```json" + array + "``````", one},
        {"```\n" + array + "\n```", std::nullopt},  // no bare-fence step for quizzes
        {" ```json\n" + array + "\n```", std::nullopt},
        {"Sure! ```json\n" + array + "\n```", std::nullopt},
        {R"({"questions":[]})", std::nullopt},
        {"[]", Qs{}},
        // Every element becomes a question; options written back as compact JSON.
        {R"([{"question":"Q"},{"answer_key":4,"options":"A or B"},7,
            {"question":"Q3","answer_key":"x","options":{"b":1.50,"a":[true,null]}},
            {"options":null}])",
         Qs{{"Q", "", "null"},
            {"", "", R"("A or B")"},
            {"", "", "null"},
            {"Q3", "x", R"({"a":[true,null],"b":1.5})"},
            {"", "", "null"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(records::read_generated_questions(c.reply), c.questions) << c.reply;
}

TEST(ReviewRuleTest, RoundingAndSaturation) {
    EXPECT_EQ(flashcards::round_saturating(12.5), 13);
    EXPECT_EQ(flashcards::round_saturating(-12.5), -13);
    EXPECT_EQ(flashcards::round_saturating(std::nan("")), 0);
    EXPECT_EQ(flashcards::round_saturating(0x1p63), kMax);
    EXPECT_EQ(flashcards::round_saturating(1e300), kMax);
    EXPECT_EQ(flashcards::round_saturating(std::numeric_limits<double>::infinity()), kMax);
    EXPECT_EQ(flashcards::round_saturating(-0x1p63), kMin);
    EXPECT_EQ(flashcards::round_saturating(-1e300), kMin);
    EXPECT_EQ(flashcards::round_saturating(0x1p62), std::int64_t{1} << 62);

    EXPECT_EQ(flashcards::next_review_at(6, 1'000), 6 * 86'400'000 + 1'000);
    EXPECT_EQ(flashcards::next_review_at(0, 1'000), 1'000);
    EXPECT_EQ(flashcards::next_review_at(kMax, 1'000), kMax);
    EXPECT_EQ(flashcards::next_review_at(kMax / 86'400'000, 86'400'000), kMax);  // the sum overflows
    EXPECT_EQ(flashcards::next_review_at(kMin, 1'000), kMin + 1'000);  // the product clamps, the sum fits
    EXPECT_EQ(flashcards::next_review_at(-5, 0), -5 * 86'400'000);
}

TEST(ReviewRuleTest, LargeStoredValuesSaturate) {
    const auto s = flashcards::review_schedule(1e300, 1'000'000, 5);
    EXPECT_EQ(s.interval_days, kMax);
    const auto neg = flashcards::review_schedule(2.5, kMin, 4);
    EXPECT_EQ(neg.interval_days, kMin);
}

TEST(QuizGradingTest, NormalisedComparison) {
    struct Case {
        const char* submitted;
        const char* stored;
        bool correct;
    };
    const Case cases[] = {
        {"  Mitochondria \n", "mitochondria", true},
        {"\u00a0Paris\u3000", "paris", true},  // Unicode white space, not only ASCII
        {"B", "Paris", false},                 // an option letter is not its option
        {"ÉCOLE", "école", true},
        // Full lower-casing: a capital sigma at the end of a word becomes the final sigma.
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", true},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", false},
        {"new  york", "new york", false},  // inner spaces count
        {"cafe", "café", false},           // accents count
        {"", "", true},
        {" \t", "", true},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quiz::answer_matches(c.submitted, c.stored), c.correct) << c.submitted << " vs " << c.stored;
}

TEST(QuizGradingTest, ScoreDividesFirst) {
    EXPECT_EQ(quiz::score_pct(1, 3), 1.0 / 3.0 * 100.0);
    EXPECT_EQ(quiz::score_pct(1, 3), 33.33333333333333);
    EXPECT_NE(quiz::score_pct(1, 3), 100.0 * 1.0 / 3.0);
    EXPECT_EQ(quiz::score_pct(2, 3), 66.66666666666666);
    EXPECT_EQ(quiz::score_pct(0, 0), 0.0);
    EXPECT_EQ(quiz::score_pct(3, 3), 100.0);
}

}  // namespace
}  // namespace lumora
