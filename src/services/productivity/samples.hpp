// The student-productivity screens' sample answers: fixed demonstration content that depends
// only on the arguments. No database, no AI, no file; nothing here fails.
//
// Identifiers made from a lecture id are the id exactly as given with a fixed suffix
// ("_bm_1", "_seg_0", "_eq_1"); an empty id gives the bare suffix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/records/study.hpp"

namespace lumora::productivity {

// rev_1 (10 min), rev_2 (window / 3, at least 10), rev_3 (15), and rev_4 (20) when the window
// is 60 minutes or more. The total may exceed the window.
records::NightBeforePlan night_before_plan_demo(std::uint32_t window_minutes);

// Up to three bookmarks at 180 000, 480 000 and 900 000 ms, each only when the duration is
// strictly longer than its time.
std::vector<records::AutoBookmark> auto_bookmarks_demo(std::string_view lecture_id, std::int64_t duration_ms);

inline constexpr std::int64_t kSkipSegmentMs = 120'000;
// At most this many segments: a duration beyond 10 000 × 2 min gives the first 10 000.
inline constexpr std::size_t kMaxSkipSegments = 10'000;

// Two-minute segments covering the duration (the last one cut at it), the four templates in
// turn; none for a duration of 0 or less.
std::vector<records::SkipSegment> build_skip_segments(std::string_view lecture_id, std::int64_t duration_ms);

std::vector<records::ExamQuestionPrediction> exam_predictions_demo(std::string_view lecture_id);

// The same sheet for every lecture.
records::CheatSheet cheat_sheet_demo();

// The lines of an assignment text: split at each LF (one CR right before it dropped; a last
// line without LF counts, nothing after a final LF), blank lines (Unicode white space only)
// left out, at most the first five, otherwise unchanged.
std::vector<std::string_view> assignment_questions(std::string_view text);

// The first 60 code points of a line (the whole line when shorter), never cutting a
// character. The line must be valid UTF-8.
inline constexpr std::size_t kSnippetCodePoints = 60;
std::string_view question_snippet(std::string_view line);

// One match per question line: numbered from 1, at k × 300 000 ms, on the demo lecture.
std::vector<records::AssignmentMatch> assignment_matches_demo(std::string_view text);

}  // namespace lumora::productivity
