/*
 * Answers the learning commands by passing the injected pool and the page's arguments to
 * services/learning. Where a rule depends on time, the body reads the clock and passes the value
 * down as epoch milliseconds, so the service is given one instant for the whole call. The reset,
 * the session look-up and the daily plan are called without a time.
 */
#include "commands/learning/commands.hpp"

#include "core/time.hpp"
#include "services/learning/mastery.hpp"
#include "services/learning/plan.hpp"
#include "services/learning/schedule.hpp"
#include "services/learning/session.hpp"

namespace lumora::commands {
namespace {

// The rating goes to the service as it came; the type admits 0 to 255 and this body narrows it no
// further. The lecture id may be absent.
AppResult<void> review_spaced_repetition_item(const std::string& item_type, const std::string& item_id,
                                              const std::optional<std::string>& lecture_id, std::uint8_t rating,
                                              DbState& state) {
    return learning::review_study_item(*state.pool, item_type, item_id, lecture_id, rating, timeutil::now_epoch_ms());
}

// The queue comes back as raw JSON, not as records, so its shape is decided in the service and not
// by a record type here.
AppResult<json::RawJson> get_spaced_repetition_queue(DbState& state) {
    return learning::review_queue(*state.pool, timeutil::now_epoch_ms());
}

AppResult<void> record_quiz_attempt(const std::string& topic_name, bool is_correct, DbState& state) {
    return learning::record_quiz_answer(*state.pool, topic_name, is_correct, timeutil::now_epoch_ms());
}

AppResult<records::LearningAnalytics> get_learning_analytics(DbState& state) {
    return learning::learning_analytics(*state.pool, timeutil::now_epoch_ms());
}

AppResult<void> reset_learning_history(DbState& state) { return learning::reset_learning_history(*state.pool); }

AppResult<std::optional<records::SessionState>> get_session_state(const std::string& lecture_id, DbState& state) {
    return learning::load_session(*state.pool, lecture_id);
}

// The answer does not depend on what save_session returns: once the call comes back, the command
// reports success.
AppResult<void> save_session_state(const args::SessionState& session, DbState& state) {
    learning::save_session(*state.pool, session, timeutil::now_epoch_ms());
    return {};
}

// Unlike the study coach below, the plan is asked for without a clock value.
AppResult<records::DailyLearningPlan> get_daily_learning_plan(DbState& state) {
    return learning::daily_learning_plan(*state.pool);
}

AppResult<std::vector<records::StudyCoachSuggestion>> get_ai_study_coach_suggestions(DbState& state) {
    return learning::study_coach_suggestions(*state.pool, timeutil::now_epoch_ms());
}

// The bodies have internal linkage, so this table is the way out of here for them: a new command
// needs its entry as well as its body.
const app::Binding kLearningCommands[] = {
    app::bind<sig::review_spaced_repetition_item, &review_spaced_repetition_item>(),
    app::bind<sig::get_spaced_repetition_queue, &get_spaced_repetition_queue>(),
    app::bind<sig::record_quiz_attempt, &record_quiz_attempt>(),
    app::bind<sig::get_learning_analytics, &get_learning_analytics>(),
    app::bind<sig::reset_learning_history, &reset_learning_history>(),
    app::bind<sig::get_session_state, &get_session_state>(),
    app::bind<sig::save_session_state, &save_session_state>(),
    app::bind<sig::get_daily_learning_plan, &get_daily_learning_plan>(),
    app::bind<sig::get_ai_study_coach_suggestions, &get_ai_study_coach_suggestions>(),
};

}  // namespace

std::span<const app::Binding> learning_commands() { return kLearningCommands; }

}  // namespace lumora::commands
