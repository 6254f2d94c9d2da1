/*
 * Builds demonstration records from literals and simple arithmetic on the arguments, keeping no
 * state between calls. Ids come from the lecture id through one helper, so the same lecture gives
 * the same ids each time. The assignment path has three steps: the text is cut into lines, each
 * line is shortened, and the snippets are copied into records. The first two steps return views
 * into the caller's text, which must outlive them.
 */
#include "services/productivity/samples.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace lumora::productivity {
namespace {

std::string suffixed(std::string_view lecture_id, std::string_view suffix) {
    std::string id(lecture_id);
    id += suffix;
    return id;
}

// Fills the record by position: both optionals start empty and the closing flag false, so a plan
// chooses only id, title, category and minutes.
records::NightBeforeTask task(const char* id, const char* title, const char* category, std::uint32_t minutes) {
    return {id, title, category, minutes, std::nullopt, std::nullopt, false};
}

struct SegmentTemplate {
    const char* segment_type;
    const char* category;
    const char* summary;
};

// build_skip_segments takes these rows in turn with i % 4, so the modulus must change together
// with the row count.
constexpr SegmentTemplate kSegmentTemplates[4] = {
    {"essential", "concept", "Core concept introduction & main principles"},
    {"helpful", "code", "Implementation walkthrough and practical examples"},
    {"essential", "exam", "Exam tip & professor emphasis"},
    {"optional", "greetings", "Administrative Q&A and introductory review"},
};

}  // namespace

records::NightBeforePlan night_before_plan_demo(std::uint32_t window_minutes) {
    records::NightBeforePlan plan;
    plan.targetWindowMinutes = window_minutes;
    plan.tasks.push_back(task("rev_1", "Review 1-Page Master Cheat Sheet", "cheat_sheet", 10));
    // Integer division: a window of 100 gives 33 minutes, while 20 gives 6, which the floor lifts
    // to 10. The explicit template argument is needed because the literal 10 is an int and the
    // quotient is unsigned.
    plan.tasks.push_back(task("rev_2", "Weak Topic: Process Synchronization & Deadlocks", "weak_topic",
                              std::max<std::uint32_t>(window_minutes / 3, 10)));
    plan.tasks.push_back(task("rev_3", "Essential Formulas & Derivations", "formula", 15));
    if (window_minutes >= 60) plan.tasks.push_back(task("rev_4", "Practice Predicted Exam Questions", "exam_concept", 20));
    // Counted only after the optional rev_4 is in. A window of 60 gives four tasks and 10 + 20 +
    // 15 + 20 = 65 minutes; 59 gives three tasks and 10 + 19 + 15 = 44.
    plan.totalTasks = static_cast<std::uint32_t>(plan.tasks.size());
    // At most 4294967295 / 3 + 45: no overflow.
    for (const auto& t : plan.tasks) plan.totalEstimatedMinutes += t.estimatedMinutes;
    return plan;
}

std::vector<records::AutoBookmark> auto_bookmarks_demo(std::string_view lecture_id, std::int64_t duration_ms) {
    struct Mark {
        const char* suffix;
        std::int64_t at;
        const char* title;
        const char* reason;
        const char* category;
    };
    // Must stay in rising time order: the loop stops at the first mark not passed, so an entry out
    // of order could hide later ones.
    static constexpr Mark kMarks[] = {
        {"_bm_1", 180000, "Exam Hint: Key Definition", "Professor emphasized: 'Remember this definition for exams.'",
         "exam_warning"},
        {"_bm_2", 480000, "Core Mathematical Formula", "Formula derivation written on board", "formula"},
        {"_bm_3", 900000, "Architecture Diagram Walkthrough", "Professor explained high-level system diagram",
         "diagram"},
    };
    std::vector<records::AutoBookmark> out;
    for (const auto& m : kMarks) {
        // A duration of exactly 480000 keeps one mark, 600000 keeps two, and 0 or a negative value
        // keeps none.
        if (!(duration_ms > m.at)) break;
        out.push_back({suffixed(lecture_id, m.suffix), std::string(lecture_id), m.at, m.title, m.reason, std::nullopt,
                       m.category});
    }
    return out;
}

std::vector<records::SkipSegment> build_skip_segments(std::string_view lecture_id, std::int64_t duration_ms) {
    if (duration_ms <= 0) return {};
    // Rounded up in double precision, as the count is defined; every i64 gives a finite value
    // below 2^64 / 120000, so the conversion only needs the cap.
    const double wanted = std::ceil(static_cast<double>(duration_ms) / static_cast<double>(kSkipSegmentMs));
    // The cap is tested while the count is still a double, so only a small value is ever
    // converted. For 300000 ms the quotient 2.5 has been rounded up to 3.
    const std::size_t n = wanted >= static_cast<double>(kMaxSkipSegments) ? kMaxSkipSegments
                                                                           : static_cast<std::size_t>(wanted);
    std::vector<records::SkipSegment> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t = kSegmentTemplates[i % 4];
        const std::int64_t start = static_cast<std::int64_t>(i) * kSkipSegmentMs;
        // Only the last segment can be shortened: 300000 ms gives ends at 120000, 240000 and
        // 300000. With i below 10000 the sum stays within 1200000000, so it cannot overflow.
        const std::int64_t end = std::min<std::int64_t>(start + kSkipSegmentMs, duration_ms);
        out.push_back({suffixed(lecture_id, "_seg_" + std::to_string(i)), std::string(lecture_id), start, end,
                       t.segment_type, t.category, t.summary});
    }
    return out;
}

std::vector<records::ExamQuestionPrediction> exam_predictions_demo(std::string_view lecture_id) {
    return {
        {suffixed(lecture_id, "_eq_1"), std::string(lecture_id),
         "Explain the necessary conditions for a Deadlock to occur in an Operating System.", "very_likely",
         "Professor repeated mutual exclusion and hold-and-wait 4 times and explicitly stated 'this will be on the "
         "midterm'",
         {"14:20 - Deadlock Conditions"}},
        {suffixed(lecture_id, "_eq_2"), std::string(lecture_id),
         "Compare and contrast Semaphores vs Mutex locks with code examples.", "likely",
         "Covered in depth during code walkthrough with 2 dedicated keyframe slides.",
         {"28:10 - Semaphore Implementation"}},
    };
}

records::CheatSheet cheat_sheet_demo() {
    // Filled by position, so reordering the record's fields would move these lists under other
    // headings.
    return {
        "Master Operating Systems & Concurrency Cheat Sheet",
        {"Process: Program in execution with isolated memory space.",
         "Thread: Lightweight unit of CPU execution sharing process memory.",
         "Deadlock: Mutual blocking of threads waiting for unheld resources."},
        {"CPU Utilization = 1 - (p^n) where p = I/O wait fraction.",
         "Banker's Algorithm: Need[i,j] = Max[i,j] - Allocation[i,j]."},
        {"Forgetting to release mutex lock on early return paths.", "Confusing race conditions with deadlock states."},
        {"Always state mutual exclusion as condition #1 for deadlocks.",
         "Draw Resource Allocation Graph (RAG) cycles to prove deadlock."},
    };
}

std::vector<std::string_view> assignment_questions(std::string_view text) {
    constexpr std::size_t kMaxQuestions = 5;
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size() && out.size() < kMaxQuestions) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // Without a following LF the CR stays, so a last line ending in a bare CR keeps it.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Blank lines do not use up the limit of five. The parameter named text does not hide the
        // namespace here, because a name before :: is looked up only among namespaces and types.
        if (!text::is_blank(line)) out.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return out;
}

std::string_view question_snippet(std::string_view line) {
    std::size_t i = 0;
    // Each decode moves i past one character, so n counts code points while i counts bytes: a line
    // of 70 two-byte letters stops at n = 60 with i = 120.
    for (std::size_t n = 0; n < kSnippetCodePoints && i < line.size(); ++n) (void)utf8::decode(line, i);
    return line.substr(0, i);
}

std::vector<records::AssignmentMatch> assignment_matches_demo(std::string_view text) {
    std::vector<records::AssignmentMatch> out;
    std::uint32_t k = 0;
    for (const auto line : assignment_questions(text)) {
        // Numbers the kept lines, not the lines of the text: a first line, a blank one and another
        // give 1 and 2, the second at 600000 ms.
        ++k;
        out.push_back({k, std::string(question_snippet(line)), "lec_demo", "Operating Systems & Concurrency",
                       static_cast<std::int64_t>(k) * 300000, "Process Synchronization & Mutex", k});
    }
    return out;
}

}  // namespace lumora::productivity
