// Study actions: a summary, flashcards, a quiz or a cheat sheet over a chat scope, made in
// the background and kept only in its run row (`study_action_runs`). A run is created
// 'running' and moves once, by its job, to 'done' (result_ref = the text, NULL when empty) or
// 'error' (result_ref NULL). Statements run one by one on connections borrowed for each; no
// transaction, no lock: any number of jobs may run at once, each touching only its own row.
//
//   LUMORA_TRY(auto run, study_actions::create_run(pool, action, scope, timeutil::rfc3339_utc_now()));
//   tasks.post([...] { study_actions::run_study_action_job(pool, events, run.id, action, scope); });
//   LUMORA_TRY(auto now, study_actions::get_run(pool, run.id));
//
// Files: results.hpp (instructions, fence rule, stored results), runs.cpp (rows and the job).
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/chat.hpp"
#include "types/args/study.hpp"
#include "types/records/study.hpp"

namespace lumora::study_actions {

// Inserts a 'running' run (a new UUID v4; the stored action name, the scope's variant name and
// its compact JSON, `now`) and answers it with resultRef null. A failing insert is Internal
// with the database's text ("Internal error: error returned from database: …").
AppResult<records::StudyActionRun> create_run(db::Pool& pool, args::StudyActionType action,
                                              const args::ChatScope& scope, const std::string& now);

// The run with this id as stored. No such run, or a failing statement: Internal with the
// database's text ("Internal error: no rows returned by a query that expected to return at
// least one row").
AppResult<records::StudyActionRun> get_run(db::Pool& pool, const std::string& run_id);

// The background work of one run; blocks until its final update (call it from the blocking
// pool). A lecture scope first tries the lecture's stored intelligence (results.hpp; an error
// reading it only means the AI is asked). Otherwise: the scope's context text, the preferred
// streaming provider, kTutorSystemPrompt + "\n" + context as the system prompt, no history, the
// action's instruction as the user message; each streamed piece goes to `events` as
// "dummy_study_event" {chunk, references}. The answer passes the fence rule. Nothing reaches a
// caller: a failure (context, provider, AI request) ends the run 'error', and it and a failed
// final update are each logged as one line "[StudyAction] run {id}: …" on standard error that
// names the step and holds no context, answer or key.
void run_study_action_job(db::Pool& pool, EventSink& events, const std::string& run_id, args::StudyActionType action,
                          const args::ChatScope& scope);

// At start-up, before any command is served: runs left 'running' by an earlier process (its job
// died with it) become 'error' with result_ref unchanged (NULL). Answers how many; Database on
// failure.
AppResult<std::int64_t> fail_interrupted_runs(db::Pool& pool);

}  // namespace lumora::study_actions
