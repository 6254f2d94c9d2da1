/*
 * Carries a quiz from questions to a graded result. quiz_generate produces questions for a
 * lecture, quiz_list reads them, quiz_sessions_create returns a session id, and
 * quiz_sessions_complete takes that id back with the answers. All five go through the same
 * database pool.
 */
#include "commands/quiz/commands.hpp"

#include "core/time.hpp"
#include "services/quiz/quiz.hpp"

namespace lumora::commands {
namespace {

AppResult<json::RawJson> quiz_list(const std::string& lecture_id, DbState& state) {
    return quiz::list_questions_json(*state.pool, lecture_id);
}

// Success carries no questions; a caller that wants to show them reads them with quiz_list.
AppResult<void> quiz_generate(const std::string& lecture_id, const std::string& transcript, DbState& state) {
    return quiz::generate_questions(*state.pool, lecture_id, transcript);
}

// The limit is in seconds but the clock passed beside it is in milliseconds: a limit of 90 spans
// 90000 on that clock. An absent limit is passed on as absent.
AppResult<std::string> quiz_sessions_create(const std::string& lecture_id, const std::string& mode,
                                            std::optional<std::int64_t> time_limit_seconds, DbState& state) {
    return quiz::create_session(*state.pool, lecture_id, mode, time_limit_seconds, timeutil::now_epoch_ms());
}

AppResult<std::vector<records::QuizSession>> quiz_sessions_list(const std::string& lecture_id, DbState& state) {
    return quiz::list_sessions(*state.pool, lecture_id);
}

// The completion time is read here, on the same millisecond clock as at creation.
AppResult<records::QuizSessionResult> quiz_sessions_complete(const std::string& session_id,
                                                             const std::vector<args::QuizAnswer>& answers,
                                                             DbState& state) {
    return quiz::complete_session(*state.pool, session_id, answers, timeutil::now_epoch_ms());
}

const app::Binding kQuizCommands[] = {
    app::bind<sig::quiz_list, &quiz_list>(),
    app::bind<sig::quiz_generate, &quiz_generate>(),
    app::bind<sig::quiz_sessions_create, &quiz_sessions_create>(),
    app::bind<sig::quiz_sessions_list, &quiz_sessions_list>(),
    app::bind<sig::quiz_sessions_complete, &quiz_sessions_complete>(),
};

}  // namespace

std::span<const app::Binding> quiz_commands() { return kQuizCommands; }

}  // namespace lumora::commands
