#include "commands/study_actions/commands.hpp"

#include "core/time.hpp"
#include "services/study_actions/runs.hpp"

namespace lumora::commands {
namespace {

// Both take the database from the application handle; without one they answer the text of a
// command whose state is missing. Their own failures are AppError texts ("Internal error: …").
template <class T>
Result<T, TextError> as_text(AppResult<T> r) {
    if (!r.ok()) return Err{TextError{r.error().display()}};
    return std::move(r).value();
}

Result<records::StudyActionRun, TextError> run_study_action(args::StudyActionType action, args::ChatScope scope,
                                                            const app::AppHandle& app) {
    auto db = app->db();
    if (!db || !db->pool) return Err{TextError{args::state_not_managed("state", sig::run_study_action.name)}};
    auto run = study_actions::create_run(*db->pool, action, scope, timeutil::rfc3339_utc_now());
    if (!run.ok()) return as_text(std::move(run));
    // The job outlives the command on the blocking pool, holding the database it started with.
    app->tasks().post([app, db, id = run->id, action, scope = std::move(scope)] {
        study_actions::run_study_action_job(*db->pool, app->events(), id, action, scope);
    });
    return std::move(run).value();
}

Result<records::StudyActionRun, TextError> get_study_action_status(const std::string& run_id,
                                                                   const app::AppHandle& app) {
    auto db = app->db();
    if (!db || !db->pool) return Err{TextError{args::state_not_managed("state", sig::get_study_action_status.name)}};
    return as_text(study_actions::get_run(*db->pool, run_id));
}

const app::Binding kStudyActionsCommands[] = {
    app::bind<sig::run_study_action, &run_study_action>(),
    app::bind<sig::get_study_action_status, &get_study_action_status>(),
};

}  // namespace

std::span<const app::Binding> study_actions_commands() { return kStudyActionsCommands; }

}  // namespace lumora::commands
