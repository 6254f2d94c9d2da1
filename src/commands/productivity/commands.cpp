/*
 * Answers the study-aid commands from the sample builders in the productivity service. No body
 * takes the database state or the application handle, so an answer is built from the call's own
 * arguments and whatever the builders hold. Each result is returned unchanged.
 */
#include "commands/productivity/commands.hpp"

#include "services/productivity/samples.hpp"

namespace lumora::commands {
namespace {

AppResult<records::NightBeforePlan> generate_night_before_plan(std::uint32_t window_minutes) {
    return productivity::night_before_plan_demo(window_minutes);
}

// The duration comes from the caller, in milliseconds, because no database is at hand here to look
// the lecture up. get_lecture_skip_segments works the same way.
AppResult<std::vector<records::AutoBookmark>> get_auto_bookmarks(const std::string& lecture_id,
                                                                 std::int64_t duration_ms) {
    return productivity::auto_bookmarks_demo(lecture_id, duration_ms);
}

AppResult<std::vector<records::SkipSegment>> get_lecture_skip_segments(const std::string& lecture_id,
                                                                       std::int64_t duration_ms) {
    return productivity::build_skip_segments(lecture_id, duration_ms);
}

AppResult<std::vector<records::ExamQuestionPrediction>> predict_exam_questions(const std::string& lecture_id) {
    return productivity::exam_predictions_demo(lecture_id);
}

// The lecture id is accepted but left unnamed, and the builder gets no argument, so the call is
// the same whichever lecture is asked for.
AppResult<records::CheatSheet> generate_one_page_cheat_sheet(const std::string& /*lecture_id*/) {
    return productivity::cheat_sheet_demo();
}

// Matching starts from the assignment text alone; no lecture or folder narrows it.
AppResult<std::vector<records::AssignmentMatch>> match_assignment_helper(const std::string& assignment_text) {
    return productivity::assignment_matches_demo(assignment_text);
}

const app::Binding kProductivityCommands[] = {
    app::bind<sig::generate_night_before_plan, &generate_night_before_plan>(),
    app::bind<sig::get_auto_bookmarks, &get_auto_bookmarks>(),
    app::bind<sig::get_lecture_skip_segments, &get_lecture_skip_segments>(),
    app::bind<sig::predict_exam_questions, &predict_exam_questions>(),
    app::bind<sig::generate_one_page_cheat_sheet, &generate_one_page_cheat_sheet>(),
    app::bind<sig::match_assignment_helper, &match_assignment_helper>(),
};

}  // namespace

std::span<const app::Binding> productivity_commands() { return kProductivityCommands; }

}  // namespace lumora::commands
