/*
 * Runs the live-meeting commands: analysis and note enhancement on text from the page, saving
 * decisions and scratchpads, and a simulated meeting. The three analysis bodies fetch the pool
 * through pool_of and pass the service's result through displayed, so both kinds of failure reach
 * the page as text. The saving commands use the injected state and keep AppError, and the
 * simulation needs only the event channel and the clock.
 */
#include "commands/live/commands.hpp"

#include "core/time.hpp"
#include "core/white_space.hpp"
#include "services/live/action_items.hpp"
#include "services/live/copilot.hpp"
#include "services/live/scratchpad.hpp"

namespace lumora::commands {
namespace {

// The analysis and note commands take the pool from the application handle. Without a
// database they answer the text of a command whose state is missing; a service's error
// reaches the page as its display text, as it would as an AppError.
template <const auto& Sig>
Result<db::Pool*, TextError> pool_of(const app::AppHandle& app) {
    // Looked up on each call, so the answer follows the application's present state.
    auto db = app->db();
    if (!db) return Err{TextError{args::state_not_managed("state", Sig.name)}};
    // A borrowed pointer: the state keeps ownership, and callers must not delete it.
    return db->pool.get();
}

// Changes only the error type. The result is taken by value, so a success can be moved out without
// a copy.
template <class T>
Result<T, TextError> displayed(AppResult<T> r) {
    if (!r.ok()) return Err{TextError{r.error().display()}};
    return std::move(r).value();
}

// A blank buffer is answered before the database is looked at.
Result<records::DecisionDetection, TextError> detect_decisions_live(const args::DetectDecisionInput& input,
                                                                    const app::AppHandle& app) {
    if (text::is_blank(input.transcript_buffer)) return records::DecisionDetection{};
    LUMORA_TRY(auto pool, pool_of<sig::detect_decisions_live>(app));
    return displayed(live::detect_decision(*pool, input.transcript_buffer));
}

Result<records::InterviewAnalysis, TextError> analyze_interview_live(const args::AnalyzeInterviewInput& input,
                                                                     const app::AppHandle& app) {
    // A blank buffer gives an empty analysis as a success, so it works without a database too.
    if (text::is_blank(input.transcript_buffer)) return records::InterviewAnalysis{};
    LUMORA_TRY(auto pool, pool_of<sig::analyze_interview_live>(app));
    return displayed(live::analyze_interview(*pool, input.transcript_buffer));
}

Result<records::EnhancedNotes, TextError> enhance_notes_live(const args::EnhanceNotesInput& input,
                                                             const app::AppHandle& app) {
    // No blank check here: even empty notes need the database and go to the service.
    LUMORA_TRY(auto pool, pool_of<sig::enhance_notes_live>(app));
    return displayed(live::enhance_notes(*pool, input.raw_notes, input.transcript_context));
}

AppResult<bool> confirm_live_decision(const args::ConfirmDecisionInput& input, DbState& state) {
    // The prefix marks the entry among the lecture's action items: "Ship on Friday" is stored as
    // "[Key Decision] Ship on Friday". A failed append returns its error, so this command never
    // answers false.
    LUMORA_CHECK(live::append_action_item(*state.pool, input.lecture_id, "[Key Decision] " + input.decision_text));
    return true;
}

AppResult<void> save_live_scratchpad(const args::SaveLiveScratchpadInput& input, DbState& state) {
    return live::save_scratchpad(*state.pool, input.lectureId, input.notes);
}

AppResult<void> simulate_live_meeting(const app::AppHandle& app) {
    // The current time is passed in, and what the simulation produces goes out through the
    // application's events.
    live::simulate_meeting(app->events(), timeutil::now_epoch_ms());
    return {};
}

const app::Binding kLiveCommands[] = {
    app::bind<sig::detect_decisions_live, &detect_decisions_live>(),
    app::bind<sig::analyze_interview_live, &analyze_interview_live>(),
    app::bind<sig::confirm_live_decision, &confirm_live_decision>(),
    app::bind<sig::enhance_notes_live, &enhance_notes_live>(),
    app::bind<sig::save_live_scratchpad, &save_live_scratchpad>(),
    app::bind<sig::simulate_live_meeting, &simulate_live_meeting>(),
};

}  // namespace

std::span<const app::Binding> live_commands() { return kLiveCommands; }

}  // namespace lumora::commands
