/*
 * Connects the page's analysis commands to the analyses services, with little logic of its own.
 * Handlers that are given the database state pass the service's AppResult on unchanged. The others
 * take the application handle, fetch the pool through pool_of and turn a failure into plain text
 * through shown. The table at the end ties each signature to its handler.
 */
#include "commands/analyses/commands.hpp"

#include "services/analyses/analyses.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::commands {
namespace {

// Commands that take the application handle read the database from it; without one they
// answer the text of a command whose state is missing.
template <const auto& Sig>
Result<db::Pool*, TextError> pool_of(const app::AppHandle& app) {
    // The signature is a template argument so that the error can name the command that was called.
    // The pointer returned does not own the pool: it is good only while the database state lives,
    // so handlers use it within the call and do not store it.
    auto db = app->db();
    if (!db) return Err{TextError{args::state_not_managed("state", Sig.name)}};
    return db->pool.get();
}

// The display text of a failure ("Database error: …", the AI layer's own text, …).
template <class T>
Result<T, TextError> shown(AppResult<T> r) {
    // Flattens the error into one string, so the page no longer gets its kind as a separate value.
    // A success is moved out, which is why the result is taken by value. There is no branch for
    // void results.
    if (!r.ok()) return Err{TextError{r.error().display()}};
    return std::move(r).value();
}

Result<records::ConversationAnalytics, TextError> analyze_conversation(const std::string& lecture_id,
                                                                       const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::analyze_conversation>(app));
    return shown(analyses::analyze_conversation(*pool, lecture_id));
}

Result<records::TranslateResult, TextError> translate_transcript(const std::string& lecture_id,
                                                                 const std::string& target_language,
                                                                 const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::translate_transcript>(app));
    // A service failure returns here, so the record below is built only from a successful call and
    // carries the service's bool, true or false.
    LUMORA_TRY(bool stored, shown(analyses::translate_transcript(*pool, lecture_id, target_language)));
    return records::TranslateResult{stored};
}

AppResult<std::vector<records::HighlightBlock>> generate_highlight_reel(const std::string& lecture_id, DbState& state,
                                                                        const app::AppHandle& app) {
    // The scope needs the application context as well as the pool, hence the two injected
    // parameters. If it cannot be made, the command ends with that error before the service runs.
    LUMORA_TRY(auto scope, storage::media_scope(app.ctx(), state.pool.get()));
    return analyses::generate_highlight_reel(*state.pool, scope, lecture_id);
}

AppResult<records::KnowledgeGraph> generate_knowledge_graph(DbState& state) {
    return analyses::generate_knowledge_graph(*state.pool);
}

AppResult<std::string> generate_podcast_script(const std::string& lecture_id, DbState& state) {
    return analyses::generate_podcast_script(*state.pool, lecture_id);
}

Result<std::string, TextError> generate_pre_meeting_brief(const std::vector<std::string>& attendees,
                                                          const std::string& meeting_title,
                                                          const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::generate_pre_meeting_brief>(app));
    // Attendees and title go on as they came; an empty list is not refused here.
    return shown(analyses::generate_pre_meeting_brief(*pool, attendees, meeting_title));
}

AppResult<std::vector<records::CrossLectureLink>> get_cross_lecture_insights(const std::string& course_label,
                                                                             DbState& state) {
    return analyses::get_cross_lecture_insights(*state.pool, course_label);
}

Result<records::PatternResult, TextError> detect_patterns(const args::ChatScope& scope, const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::detect_patterns>(app));
    // The service also receives the event hub, so it can send events to pages before this call
    // returns its result.
    return shown(analyses::detect_patterns(*pool, app->events(), scope));
}

Result<records::ComparisonResult, TextError> compare_lectures(const std::vector<std::string>& lecture_ids,
                                                              const app::AppHandle& app) {
    // Checked before the pool is fetched, so a call with one id gets this text even when there is
    // no database. The error goes through display() to read like the failures from shown. Only the
    // count matters here: {"a", "a"} has size 2 and passes.
    if (lecture_ids.size() < 2) return Err{TextError{AppError::internal(std::string(analyses::kTooFewToCompare)).display()}};
    LUMORA_TRY(auto pool, pool_of<sig::compare_lectures>(app));
    return shown(analyses::compare_lectures(*pool, app->events(), lecture_ids));
}

// A handler can be reached through analyses_commands only if it is listed here. The signature in
// an entry should be the one its handler gives to pool_of, or a missing database would be reported
// under another command's name.
const app::Binding kAnalysesCommands[] = {
    app::bind<sig::analyze_conversation, &analyze_conversation>(),
    app::bind<sig::translate_transcript, &translate_transcript>(),
    app::bind<sig::generate_highlight_reel, &generate_highlight_reel>(),
    app::bind<sig::generate_knowledge_graph, &generate_knowledge_graph>(),
    app::bind<sig::generate_podcast_script, &generate_podcast_script>(),
    app::bind<sig::generate_pre_meeting_brief, &generate_pre_meeting_brief>(),
    app::bind<sig::get_cross_lecture_insights, &get_cross_lecture_insights>(),
    app::bind<sig::detect_patterns, &detect_patterns>(),
    app::bind<sig::compare_lectures, &compare_lectures>(),
};

}  // namespace

// The span refers to a static array, so it stays valid after the call.
std::span<const app::Binding> analyses_commands() { return kAnalysesCommands; }

}  // namespace lumora::commands
