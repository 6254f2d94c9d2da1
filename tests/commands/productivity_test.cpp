// The student-productivity sample answers: the builders at their boundaries, and each command
// once through the dispatcher (exact JSON, argument errors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "services/productivity/samples.hpp"
#include "support/command_harness.hpp"

namespace lumora {
namespace {

namespace p = productivity;

// The second task gets a third of the window in whole minutes, but never under 10: a window of 29
// gives 9, raised to 10, while 33 gives 11. The other tasks keep fixed times. The fourth task, 20
// minutes, joins only from a window of 60 up, which is why 59 and 60 sit side by side in the
// table.
TEST(ProductivitySamples, NightBeforePlanAtTheWindowBoundaries) {
    struct Case {
        std::uint32_t window;
        std::vector<std::uint32_t> minutes;
        std::uint32_t total;
    };
    // The last row is the largest 32-bit window: 4294967295 / 3 = 1431655765, and 10 + 1431655765
    // + 15 + 20 = 1431655810 still fits in 32 bits. Small windows are not a limit on the plan, as
    // a window of 0 still yields 35 minutes of work.
    const Case cases[] = {
        {0, {10, 10, 15}, 35},          {29, {10, 10, 15}, 35},       {33, {10, 11, 15}, 36},
        {59, {10, 19, 15}, 44},         {60, {10, 20, 15, 20}, 65},   {600, {10, 200, 15, 20}, 245},
        {4294967295u, {10, 1431655765u, 15, 20}, 1431655810u},
    };
    for (const auto& c : cases) {
        const auto plan = p::night_before_plan_demo(c.window);
        std::vector<std::uint32_t> minutes;
        for (const auto& t : plan.tasks) minutes.push_back(t.estimatedMinutes);
        EXPECT_EQ(minutes, c.minutes) << c.window;
        EXPECT_EQ(plan.totalEstimatedMinutes, c.total) << c.window;
        EXPECT_EQ(plan.totalTasks, c.minutes.size()) << c.window;
        // The window comes back as it was asked for, even where the total is larger or smaller.
        EXPECT_EQ(plan.targetWindowMinutes, c.window);
    }
}

// The bookmarks sit at 180000, 480000 and 900000 ms, and each appears only when the duration is
// greater than its time. A lecture of exactly 180000 ms therefore has none, and 180001 ms has one.
// Zero and negative durations give an empty list.
TEST(ProductivitySamples, BookmarksNeedADurationStrictlyPastTheirTime) {
    const std::pair<std::int64_t, std::size_t> cases[] = {
        {INT64_MIN, 0}, {-1, 0}, {0, 0}, {180000, 0}, {180001, 1}, {480000, 1},
        {480001, 2},    {900000, 2}, {900001, 3}, {INT64_MAX, 3},
    };
    for (const auto& [duration, n] : cases) EXPECT_EQ(p::auto_bookmarks_demo("L", duration).size(), n) << duration;
}

// Segments are 120000 ms wide and follow each other without gaps, with the last one cut at the
// duration: 120001 ms gives one full segment and one of 1 ms. An exact multiple adds no empty
// segment at the end, and a duration of zero or less gives none.
TEST(ProductivitySamples, SkipSegmentsCoverTheDuration) {
    struct Case {
        std::int64_t duration;
        std::vector<std::string> spans;  // "start-end category"
    };
    const Case cases[] = {
        {INT64_MIN, {}},
        {0, {}},
        {-120000, {}},
        {1, {"0-1 concept"}},
        {120000, {"0-120000 concept"}},
        {120001, {"0-120000 concept", "120000-120001 code"}},
        {600000,
         {"0-120000 concept", "120000-240000 code", "240000-360000 exam", "360000-480000 greetings",
          "480000-600000 concept"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> spans;
        // Each segment is flattened to text so that one comparison checks the count, order, bounds
        // and category, and a failure prints readable spans.
        for (const auto& s : p::build_skip_segments("L", c.duration))
            spans.push_back(std::to_string(s.startMs) + "-" + std::to_string(s.endMs) + " " + s.category);
        EXPECT_EQ(spans, c.spans) << c.duration;
    }
    // Five segments are one more than the four categories, so the fifth shows the cycle starting
    // again at concept. Ids count from 0, which makes the fifth segment L_seg_4.
    const auto five = p::build_skip_segments("L", 600000);
    EXPECT_EQ(five[4].id, "L_seg_4");
    EXPECT_EQ(five[3].segmentType, "optional");
    EXPECT_EQ(five[3].summary, "Administrative Q&A and introductory review");

    // Far beyond the cap: the first 10,000 segments, unchanged.
    for (std::int64_t duration : {std::int64_t{10000} * 120000 + 1, INT64_MAX}) {
        // The first duration would need 10001 segments, the last of 1 ms; the second is the
        // largest a 64-bit value can hold. Both must stop at 10000.
        const auto many = p::build_skip_segments("lec", duration);
        // This has to be an ASSERT, because back() on an empty list is undefined.
        ASSERT_EQ(many.size(), 10000u) << duration;
        EXPECT_EQ(many.back().id, "lec_seg_9999");
        EXPECT_EQ(many.back().startMs, 9999LL * 120000);
        // The last kept segment ends at its own 120000 ms step and is not stretched to reach the
        // duration.
        EXPECT_EQ(many.back().endMs, 10000LL * 120000);
        // Index 9999 leaves 3 when divided by 4, the fourth category in the cycle.
        EXPECT_EQ(many.back().category, "greetings");
    }
    // Exactly at the cap nothing is left out.
    const auto exact = p::build_skip_segments("", std::int64_t{10000} * 120000);
    ASSERT_EQ(exact.size(), 10000u);
    // An empty lecture id is accepted and simply leaves nothing before the underscore.
    EXPECT_EQ(exact.front().id, "_seg_0");
}

// Lines are split at LF, and one CR directly before that LF goes with it. Any other CR is kept,
// including one at the very end of the text. Lines holding only whitespace are dropped, but kept
// lines are not trimmed.
TEST(ProductivitySamples, AssignmentLines) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    const std::string accented(70 * 2, '\0');
    // Each é takes two bytes in UTF-8, so this string has 70 code points in 140 bytes. The snippet
    // limit of 60 code points then falls at byte 120, which a limit counted in bytes would miss.
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "\xC3\xA9";  // é
    // The blank-only row includes the ideographic space U+3000, so blank covers Unicode whitespace
    // and not just ASCII. In the last row the limit of five counts kept lines only: the empty line
    // after 3 uses up no place, and 4 and 5 still get in.
    const Case cases[] = {
        {"empty", "", {}},
        {"blank only", " \n\t\r\n\xE3\x80\x80\n", {}},
        {"crlf", "Q1?\r\nQ2?\r\n", {"Q1?", "Q2?"}},
        {"lone cr stays", "a\rb\nc\r", {"a\rb", "c\r"}},
        {"cr cr lf loses one", "x\r\r\ny", {"x\r", "y"}},
        {"blank lines skipped", "\n\n  one  \n \n two", {"  one  ", " two"}},
        {"nothing after final lf", "one\n", {"one"}},
        {"first five", "1\n2\n3\n\n4\n5\n6\n7", {"1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        Lines got;
        for (auto l : p::assignment_questions(c.text)) got.emplace_back(l);
        EXPECT_EQ(got, c.lines) << c.name;
    }
    // Snippets count code points and never split one.
    EXPECT_EQ(p::question_snippet(seventy), seventy.substr(0, 120));
    // Text of exactly 60 code points comes back whole.
    EXPECT_EQ(p::question_snippet(seventy.substr(0, 120)), seventy.substr(0, 120));
    // The 59 letters and one four-byte emoji make 60 code points in 63 bytes, so the emoji must
    // survive complete and the zz must go.
    const std::string mixed = std::string(59, 'a') + "\xF0\x9F\x98\x80" + "zz";
    EXPECT_EQ(p::question_snippet(mixed), std::string(59, 'a') + "\xF0\x9F\x98\x80");

    const auto matches = p::assignment_matches_demo("a\n\nb\nc\nd\ne\nf\ng");
    ASSERT_EQ(matches.size(), 5u);
    EXPECT_EQ(matches[1].questionSnippet, "b");
    EXPECT_EQ(matches[1].questionNum, 2u);
    EXPECT_EQ(matches[4].timestampMs, 1500000);
    EXPECT_EQ(matches[4].suggestedStudyOrder, 5u);
}

TEST(ProductivityCommands, ExactAnswersThroughTheDispatcher) {
    test::CommandHarness h;
    struct Case {
        const char* name;
        const char* args;
        std::string json;
    };
    // Answers are compared as text, so key order and explicit nulls count as part of the result.
    // The cheat sheet row must stay fifth, because the check after the loop reads its JSON as
    // cases[4].
    const Case cases[] = {
        {"generate_night_before_plan", R"({"windowMinutes":60})",
         R"({"targetWindowMinutes":60,"totalTasks":4,"totalEstimatedMinutes":65,"tasks":[)"
         R"({"id":"rev_1","title":"Review 1-Page Master Cheat Sheet","category":"cheat_sheet","estimatedMinutes":10,"lectureId":null,"timestampMs":null,"completed":false},)"
         R"({"id":"rev_2","title":"Weak Topic: Process Synchronization & Deadlocks","category":"weak_topic","estimatedMinutes":20,"lectureId":null,"timestampMs":null,"completed":false},)"
         R"({"id":"rev_3","title":"Essential Formulas & Derivations","category":"formula","estimatedMinutes":15,"lectureId":null,"timestampMs":null,"completed":false},)"
         R"({"id":"rev_4","title":"Practice Predicted Exam Questions","category":"exam_concept","estimatedMinutes":20,"lectureId":null,"timestampMs":null,"completed":false}]})"},
        {"get_auto_bookmarks", R"({"lectureId":"","durationMs":900001})",
         R"([{"id":"_bm_1","lectureId":"","timestampMs":180000,"title":"Exam Hint: Key Definition","reason":"Professor emphasized: 'Remember this definition for exams.'","screenshotPath":null,"category":"exam_warning"},)"
         R"({"id":"_bm_2","lectureId":"","timestampMs":480000,"title":"Core Mathematical Formula","reason":"Formula derivation written on board","screenshotPath":null,"category":"formula"},)"
         R"({"id":"_bm_3","lectureId":"","timestampMs":900000,"title":"Architecture Diagram Walkthrough","reason":"Professor explained high-level system diagram","screenshotPath":null,"category":"diagram"}])"},
        {"get_lecture_skip_segments", R"({"lectureId":"L","durationMs":240001})",
         R"([{"id":"L_seg_0","lectureId":"L","startMs":0,"endMs":120000,"segmentType":"essential","category":"concept","summary":"Core concept introduction & main principles"},)"
         R"({"id":"L_seg_1","lectureId":"L","startMs":120000,"endMs":240000,"segmentType":"helpful","category":"code","summary":"Implementation walkthrough and practical examples"},)"
         R"({"id":"L_seg_2","lectureId":"L","startMs":240000,"endMs":240001,"segmentType":"essential","category":"exam","summary":"Exam tip & professor emphasis"}])"},
        {"predict_exam_questions", R"({"lectureId":"os"})",
         R"([{"id":"os_eq_1","lectureId":"os","question":"Explain the necessary conditions for a Deadlock to occur in an Operating System.","likelihood":"very_likely","explanation":"Professor repeated mutual exclusion and hold-and-wait 4 times and explicitly stated 'this will be on the midterm'","references":["14:20 - Deadlock Conditions"]},)"
         R"({"id":"os_eq_2","lectureId":"os","question":"Compare and contrast Semaphores vs Mutex locks with code examples.","likelihood":"likely","explanation":"Covered in depth during code walkthrough with 2 dedicated keyframe slides.","references":["28:10 - Semaphore Implementation"]}])"},
        {"generate_one_page_cheat_sheet", R"({"lectureId":"anything"})",
         R"({"title":"Master Operating Systems & Concurrency Cheat Sheet","keyDefinitions":["Process: Program in execution with isolated memory space.","Thread: Lightweight unit of CPU execution sharing process memory.","Deadlock: Mutual blocking of threads waiting for unheld resources."],)"
         R"("essentialFormulas":["CPU Utilization = 1 - (p^n) where p = I/O wait fraction.","Banker's Algorithm: Need[i,j] = Max[i,j] - Allocation[i,j]."],)"
         R"("commonMistakes":["Forgetting to release mutex lock on early return paths.","Confusing race conditions with deadlock states."],)"
         R"("examTips":["Always state mutual exclusion as condition #1 for deadlocks.","Draw Resource Allocation Graph (RAG) cycles to prove deadlock."]})"},
        {"match_assignment_helper", R"({"assignmentText":"Q1\r\n\r\nQ2"})",
         R"([{"questionNum":1,"questionSnippet":"Q1","lectureId":"lec_demo","lectureTitle":"Operating Systems & Concurrency","timestampMs":300000,"relevantConcept":"Process Synchronization & Mutex","suggestedStudyOrder":1},)"
         R"({"questionNum":2,"questionSnippet":"Q2","lectureId":"lec_demo","lectureTitle":"Operating Systems & Concurrency","timestampMs":600000,"relevantConcept":"Process Synchronization & Mutex","suggestedStudyOrder":2}])"},
    };
    for (const auto& c : cases) {
        auto a = h.invoke(c.name, c.args);
        // A refused command stops the test here and prints its answer, instead of being compared
        // with the expected JSON.
        ASSERT_TRUE(a.ok) << c.name << " " << a.json;
        EXPECT_EQ(a.json, c.json) << c.name;
    }
    // The same sheet whatever the lecture.
    EXPECT_EQ(h.invoke("generate_one_page_cheat_sheet", R"({"lectureId":""})").json, cases[4].json);

    // The two large integers are one past the top of their types: 4294967296 for the unsigned
    // 32-bit window and 9223372036854775808 for the signed 64-bit duration. They must be refused,
    // not wrapped. Fractions are refused rather than rounded, and null does not stand for an empty
    // text.
    const std::pair<const char*, const char*> refused[] = {
        {"generate_night_before_plan", R"({"windowMinutes":4294967296})"},
        {"generate_night_before_plan", R"({"windowMinutes":1.5})"},
        {"get_lecture_skip_segments", R"({"lectureId":"L","durationMs":9223372036854775808})"},
        {"get_auto_bookmarks", R"({"lectureId":"L","durationMs":2.5})"},
        {"match_assignment_helper", R"({"assignmentText":null})"},
    };
    for (const auto& [name, args] : refused) {
        auto a = h.invoke(name, args);
        EXPECT_FALSE(a.ok) << name << " " << args;
        EXPECT_TRUE(a.error_text().starts_with("invalid args `")) << a.error_text();
    }
}

}  // namespace
}  // namespace lumora
