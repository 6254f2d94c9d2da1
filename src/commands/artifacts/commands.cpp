#include "commands/artifacts/commands.hpp"

#include "services/action_items/tasks.hpp"
#include "services/artifacts/regenerate.hpp"
#include "services/artifacts/versions.hpp"
#include "services/jobs/queue.hpp"
#include "services/soundbites/soundbites.hpp"

namespace lumora::commands {
namespace {

AppResult<std::vector<records::ArtifactSummary>> artifacts_list(const std::string& lecture_id, DbState& state) {
    return artifacts::list_artifacts(*state.pool, lecture_id);
}

AppResult<std::optional<records::LectureArtifact>> artifacts_get(const std::string& lecture_id,
                                                                 const std::string& artifact_type, DbState& state) {
    return artifacts::current_artifact(*state.pool, lecture_id, artifact_type);
}

// The signature injects the database state only, but the frames' files lie under the storage
// roots, which the application context knows: the handler reads the arguments as a bound
// body's would and then runs with both.
void artifacts_regenerate(app::Invocation& inv) {
    constexpr auto& S = sig::artifacts_regenerate;
    using SigT = std::remove_cvref_t<decltype(S)>;
    app::detail::Holders<S> holders;
    if (!app::detail::read_all<S>(inv, holders, std::make_index_sequence<SigT::arity>{})) return;
    const std::string lecture_id = std::get<0>(holders).get();
    const std::string artifact_type = std::get<1>(holders).get();
    DbState& state = std::get<2>(holders).get();
    const auto files = pipeline::frame_files(*inv.ctx, *state.pool);
    app::detail::answer(inv.reply, artifacts::regenerate_lecture_artifact(*state.pool, files, lecture_id, artifact_type));
}

// Queues the lecture's intelligence run on the blocking pool and answers at once; the enqueue
// decides whether a job is needed and logs its own failures (also a missing database). The
// task holds the database state and the event hub, which the context keeps until its pool has
// finished every task.
AppResult<void> lecture_intelligence_generate(const std::string& lecture_id, const app::AppHandle& app) {
    EventSink* events = &app->events();
    app->tasks().post([db = app->db(), events, lecture_id] { jobs::enqueue_lecture_intelligence(db, *events, lecture_id); });
    return {};
}

// The commands below take the application handle and read the database state from it;
// without one they answer the text of a command whose injected state is missing. A service's
// error reaches the page as its display text.
template <const auto& S>
Result<db::Pool*, TextError> pool_of(const app::AppHandle& app) {
    auto db = app->db();
    if (!db || !db->pool) return Err{TextError{args::state_not_managed("state", S.name)}};
    return db->pool.get();
}

template <class T>
Result<T, TextError> displayed(AppResult<T>&& r) {
    if (!r.ok()) return Err{TextError{r.error().display()}};
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(r).value();
    }
}

Result<records::Soundbite, TextError> soundbites_create(const std::string& lecture_id, const std::string& title,
                                                        std::int64_t start_ms, std::int64_t end_ms,
                                                        const std::string& transcript_excerpt,
                                                        const std::string& color, const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::soundbites_create>(app));
    return displayed(soundbites::create_soundbite(*pool, lecture_id, title, start_ms, end_ms, transcript_excerpt, color));
}

Result<std::vector<records::Soundbite>, TextError> soundbites_list(const std::string& lecture_id,
                                                                   const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::soundbites_list>(app));
    return displayed(soundbites::list_soundbites(*pool, lecture_id));
}

Result<void, TextError> soundbites_delete(const std::string& id, const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::soundbites_delete>(app));
    return displayed(soundbites::delete_soundbite(*pool, id));
}

Result<records::TranscriptComment, TextError> transcript_comments_add(const std::string& lecture_id,
                                                                      std::int64_t timestamp_ms,
                                                                      std::int64_t block_index,
                                                                      const std::string& text,
                                                                      const std::string& author,
                                                                      const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::transcript_comments_add>(app));
    return displayed(soundbites::add_comment(*pool, lecture_id, timestamp_ms, block_index, text, author));
}

Result<std::vector<records::TranscriptComment>, TextError> transcript_comments_list(const std::string& lecture_id,
                                                                                    const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::transcript_comments_list>(app));
    return displayed(soundbites::list_comments(*pool, lecture_id));
}

Result<void, TextError> transcript_comments_delete(const std::string& id, const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::transcript_comments_delete>(app));
    return displayed(soundbites::delete_comment(*pool, id));
}

Result<json::RawJson, TextError> get_all_action_items(const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::get_all_action_items>(app));
    return displayed(action_items::collect_action_items_json(*pool, &app->tasks()));
}

Result<void, TextError> update_action_item_status(const std::string& lecture_id, const std::string& task,
                                                  const std::string& status, const app::AppHandle& app) {
    LUMORA_TRY(auto pool, pool_of<sig::update_action_item_status>(app));
    return displayed(action_items::update_action_item_status(*pool, lecture_id, task, status));
}

const app::Binding kArtifactsCommands[] = {
    app::bind<sig::artifacts_list, &artifacts_list>(),
    app::bind<sig::artifacts_get, &artifacts_get>(),
    app::Binding{sig::artifacts_regenerate.name, &artifacts_regenerate},
    app::bind<sig::lecture_intelligence_generate, &lecture_intelligence_generate>(),
    app::bind<sig::get_all_action_items, &get_all_action_items>(),
    app::bind<sig::update_action_item_status, &update_action_item_status>(),
    app::bind<sig::soundbites_create, &soundbites_create>(),
    app::bind<sig::soundbites_list, &soundbites_list>(),
    app::bind<sig::soundbites_delete, &soundbites_delete>(),
    app::bind<sig::transcript_comments_add, &transcript_comments_add>(),
    app::bind<sig::transcript_comments_list, &transcript_comments_list>(),
    app::bind<sig::transcript_comments_delete, &transcript_comments_delete>(),
};

}  // namespace

std::span<const app::Binding> artifacts_commands() { return kArtifactsCommands; }

}  // namespace lumora::commands
