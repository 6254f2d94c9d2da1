/*
 * Starts lecture-intelligence runs and reads their stored results. Both starting commands go
 * through one helper, which checks the database and supplies the event channel and frame files;
 * the summary command then turns the resulting JSON value into text and records it. Reading a
 * stored result starts no run.
 */
#include "commands/lecture_intelligence/commands.hpp"

#include "json/writer.hpp"
#include "services/jobs/artifacts.hpp"
#include "services/pipeline/run.hpp"
#include "types/records/search.hpp"

namespace lumora::commands {
namespace {

// The pool is checked before it is dereferenced, as the frame files need it as well as the run.
// The force flag is passed through unchanged.
AppResult<json::Value> run(const std::string& lecture_id, bool force, const app::AppHandle& app, DbState& state) {
    if (!state.pool) return Err{AppError::internal("The library database is not open")};
    db::Pool& pool = *state.pool;
    return pipeline::run_lecture_intelligence(app->events(), pool, pipeline::frame_files(app.ctx(), pool), lecture_id,
                                              force);
}

AppResult<json::Value> generate_lecture_intelligence(const std::string& lectureId, bool force,
                                                     const app::AppHandle& app, DbState& state) {
    return run(lectureId, force, app, state);
}

// The transcript is required but not used: the run reads the lecture's own.
AppResult<std::string> summary_generate(const std::string& lectureId, const std::string& /*transcript*/,
                                        const app::AppHandle& app, DbState& state) {
    // Forces the run, and a failed one returns here, before any summary is recorded.
    LUMORA_TRY(auto value, run(lectureId, true, app, state));
    // Serialized once, so the recorded summary and the answer are the same text.
    std::string text = json::to_compact(value);
    // The pool needs no second check: run has already failed if it was missing.
    pipeline::record_summary(*state.pool, lectureId, text);
    return text;
}

// The optional keeps "no stored result" apart from a database error.
AppResult<std::optional<json::Value>> get_lecture_intelligence(const std::string& lectureId, DbState& state) {
    if (!state.pool) return Err{AppError::internal("The library database is not open")};
    return jobs::get_cached_lecture_intelligence(*state.pool, lectureId);
}

// Answers the same record for every lecture; nothing is looked up.
AppResult<records::ProcessingStatus> get_processing_status(const std::string& /*lectureId*/, DbState& /*state*/) {
    return records::ProcessingStatus{};
}

const app::Binding kLectureIntelligenceCommands[] = {
    app::bind<sig::generate_lecture_intelligence, &generate_lecture_intelligence>(),
    app::bind<sig::summary_generate, &summary_generate>(),
    app::bind<sig::get_lecture_intelligence, &get_lecture_intelligence>(),
    app::bind<sig::get_processing_status, &get_processing_status>(),
};

}  // namespace

std::span<const app::Binding> lecture_intelligence_commands() { return kLectureIntelligenceCommands; }

}  // namespace lumora::commands
