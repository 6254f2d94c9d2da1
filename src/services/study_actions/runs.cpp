/*
 * Records study action runs in `study_action_runs` and does the work that finishes one. A row is
 * inserted as 'running', the background job then takes its text from a lecture's stored
 * intelligence or else from a streaming AI provider, and one UPDATE writes the outcome; the run
 * can be read at any time between. The calls share nothing but that row, so the insert must have
 * succeeded before the job starts, or the job's UPDATE matches no row. The start-up sweep cannot
 * tell a dead job's row from a live one's, so it has to run before the first job is posted.
 */
#include "services/study_actions/runs.hpp"

#include <cstdio>
#include <optional>

#include "core/ids.hpp"
#include "services/ai/service.hpp"
#include "services/chat/scope.hpp"
#include "services/jobs/artifacts.hpp"
#include "services/study_actions/results.hpp"

namespace lumora::study_actions {
namespace {

void log_line(const std::string& run_id, const std::string& what) {
    std::fprintf(stderr, "[StudyAction] run %s: %s\n", run_id.c_str(), what.c_str());
}

// The stored intelligence's result for a lecture scope, or none (then the AI is asked).
std::optional<std::string> from_stored_intelligence(db::Pool& pool, args::StudyActionType action,
                                                    const args::ChatScope& scope) {
    const auto* lecture = std::get_if<args::scope::Lecture>(&scope.value);
    // Flashcards go to the AI even for a lecture. For the other scopes get_if gives null, and the
    // database is not asked.
    if (!lecture || action == args::StudyActionType::Flashcards) return std::nullopt;
    auto stored = jobs::get_cached_lecture_intelligence(pool, lecture->value);
    // A failed read and a lecture with nothing stored end alike, so the caller falls through to
    // the AI.
    if (!stored.ok() || !*stored) return std::nullopt;
    return stored_result(action, **stored);
}

// The AI's answer over the scope, after the fence rule; the failing step's name otherwise.
Result<std::string, std::string> from_ai(db::Pool& pool, EventSink& events, args::StudyActionType action,
                                         const args::ChatScope& scope) {
    // The context is built before a provider is looked up, so when both would fail, the logged
    // reason is the context.
    auto context = chat::build_scope_context(pool, scope, "");
    if (!context.ok()) return Err{"building the context failed: " + context.error().display()};
    auto provider = ai::resolve_ai_provider(pool);
    if (!provider.ok()) return Err{"no AI provider: " + provider.error().display()};
    ai::ChatStreamRequest request{std::string(kTutorSystemPrompt) + "\n" + context->text,
                                  {},
                                  std::string(action_instruction(action)),
                                  {}};
    auto answer = (*provider)->stream_chat(pool, events, std::move(request), kStudyEvent);
    // The provider's error may quote its response body, which can echo the request: only the
    // kind of failure is logged.
    if (!answer.ok()) return Err{std::string("the AI request failed")};
    // Value and error are both std::string here; std::in_place marks this text as the value.
    return Result<std::string, std::string>(std::in_place, strip_json_fence(answer->text));
}

}  // namespace

AppResult<records::StudyActionRun> create_run(db::Pool& pool, args::StudyActionType action,
                                              const args::ChatScope& scope, const std::string& now) {
    // The INSERT binds these same fields, so the record can be answered without reading the row
    // back.
    records::StudyActionRun run{ids::new_uuid_v4(),
                                std::string(args::stored_action_type(action)),
                                std::string(args::scope_type(scope)),
                                args::scope_ref_json(scope),
                                std::nullopt,
                                "running",
                                now};
    // The lambda gives the early returns of LUMORA_TRY and LUMORA_CHECK a place to land: a failed
    // acquire and a failed insert both arrive in `inserted` and are turned into Internal at one
    // point.
    auto inserted = [&]() -> AppResult<void> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "INSERT INTO study_action_runs (id, action_type, scope_type, scope_ref_json, status, created_at) "
            "VALUES (?, ?, ?, ?, 'running', ?)");
        st.bind(1, run.id).bind(2, run.actionType).bind(3, run.scopeType).bind(4, run.scopeRefJson).bind(5, now);
        LUMORA_CHECK(st.execute());
        return {};
    }();
    if (!inserted.ok()) return Err{AppError::internal(inserted.error().message())};
    return run;
}

AppResult<records::StudyActionRun> get_run(db::Pool& pool, const std::string& run_id) {
    auto run = [&]() -> AppResult<records::StudyActionRun> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "SELECT id, action_type, scope_type, scope_ref_json, result_ref, status, created_at FROM "
            "study_action_runs WHERE id = ?");
        st.bind(1, run_id);
        LUMORA_TRY(auto row, (st.first_row<std::string, std::string, std::string, std::string,
                                            std::optional<std::string>, std::string, std::string>()));
        // A missing row becomes an error inside the lambda, so an unknown id takes the same way to
        // Internal as a failing statement.
        if (!row) return Err{AppError::db_no_rows()};
        // The names bind by position and must follow the column order of the SELECT. They are
        // references into the row, which the moves below empty.
        auto& [id, action, scope_type, scope_ref, result, status, created] = *row;
        return records::StudyActionRun{std::move(id),     std::move(action), std::move(scope_type), std::move(scope_ref),
                                       std::move(result), std::move(status), std::move(created)};
    }();
    if (!run.ok()) return Err{AppError::internal(run.error().message())};
    return run;
}

void run_study_action_job(db::Pool& pool, EventSink& events, const std::string& run_id, args::StudyActionType action,
                          const args::ChatScope& scope) {
    bool ok = true;
    std::string text;
    // The AI is asked only when nothing stored was found. `answer` stays in scope in the final
    // else, which is where its error is logged.
    if (auto stored = from_stored_intelligence(pool, action, scope)) {
        text = std::move(*stored);
    } else if (auto answer = from_ai(pool, events, action, scope); answer.ok()) {
        text = std::move(*answer);
    } else {
        ok = false;
        log_line(run_id, answer.error());
    }

    // Reached after success and failure alike, so that the row leaves 'running'. The connection is
    // borrowed only now, not held by this function while the answer streams.
    auto updated = [&]() -> AppResult<void> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("UPDATE study_action_runs SET status = ?, result_ref = ? WHERE id = ?");
        st.bind(1, ok ? "done" : "error");
        // An empty text is stored as NULL with status 'done', so a reader must tell success from
        // failure by the status, not by result_ref.
        if (ok && !text.empty())
            st.bind(2, text);
        else
            st.bind(2, nullptr);
        st.bind(3, run_id);
        LUMORA_CHECK(st.execute());
        return {};
    }();
    // If this update fails the row stays 'running' until fail_interrupted_runs turns it into
    // 'error' at a later start.
    if (!updated.ok()) log_line(run_id, "the final update failed: " + updated.error().display());
}

AppResult<std::int64_t> fail_interrupted_runs(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("UPDATE study_action_runs SET status = 'error' WHERE status = 'running'");
    return st.execute();
}

}  // namespace lumora::study_actions
