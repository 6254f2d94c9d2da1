/*
 * Connects the storage commands to the layout, relocation and media services. All of them need the
 * application context as well as the database, since storage paths depend on both. The two delete
 * commands first work out the media scope and then delete within it.
 */
#include "commands/storage/commands.hpp"

#include "services/storage/layout.hpp"
#include "services/storage/media.hpp"
#include "services/storage/media_scope.hpp"
#include "services/storage/relocation.hpp"

namespace lumora::commands {
namespace {

AppResult<records::StorageLayout> storage_get_layout(const app::AppHandle& app, DbState& state) {
    return storage::resolve_storage_layout(app.ctx(), *state.pool);
}

// Hands over the whole database state where the other bodies pass only the pool or a pointer to
// it, so the service can reach the state itself during the move.
AppResult<records::StorageLayout> storage_change_location(const app::AppHandle& app,
                                                          const args::ChangeLocationInput& input, DbState& state) {
    return storage::change_storage_root(app.ctx(), state, input.newPath);
}

AppResult<records::StorageBreakdown> storage_get_breakdown(const app::AppHandle& app, DbState& state) {
    return storage::storage_breakdown(app.ctx(), *state.pool);
}

AppResult<void> storage_delete_video(const app::AppHandle& app, const std::string& id, DbState& state) {
    // The scope is resolved before anything is deleted: if it cannot be worked out, the command
    // ends with that error and the video is left alone.
    LUMORA_TRY(auto scope, storage::media_scope(app.ctx(), state.pool.get()));
    return storage::delete_video(*state.pool, id, scope);
}

AppResult<void> storage_delete_screenshot(const app::AppHandle& app, const std::string& id, DbState& state) {
    // Same order as for videos, for the same reason.
    LUMORA_TRY(auto scope, storage::media_scope(app.ctx(), state.pool.get()));
    return storage::delete_screenshot(*state.pool, id, scope);
}

AppResult<void> storage_backup_database(const app::AppHandle& app, const args::BackupDatabaseInput& input,
                                        DbState& state) {
    // The destination is passed on exactly as the caller gave it.
    return storage::backup_database(app.ctx(), *state.pool, input.destinationPath);
}

const app::Binding kStorageCommands[] = {
    app::bind<sig::storage_get_layout, &storage_get_layout>(),
    app::bind<sig::storage_change_location, &storage_change_location>(),
    app::bind<sig::storage_get_breakdown, &storage_get_breakdown>(),
    app::bind<sig::storage_delete_video, &storage_delete_video>(),
    app::bind<sig::storage_delete_screenshot, &storage_delete_screenshot>(),
    app::bind<sig::storage_backup_database, &storage_backup_database>(),
};

}  // namespace

std::span<const app::Binding> storage_commands() { return kStorageCommands; }

}  // namespace lumora::commands
