/*
 * Maps the folder commands to the folder services, which receive the database pool and the decoded
 * arguments. The list and the tree are built in two steps, loading the active folders and then
 * writing them as JSON; the other commands are single calls whose result is returned as it is. No
 * folder state is held between calls, so each command starts from what the service finds in the
 * database.
 */
#include "commands/folders/commands.hpp"

#include "services/folders/folder_row.hpp"
#include "services/folders/folders.hpp"
#include "services/folders/statistics.hpp"
#include "services/folders/suggestions.hpp"

namespace lumora::commands {
namespace {

using records::Folder;

AppResult<json::RawJson> folders_list(DbState& state) {
    // A failed load returns here, so the JSON step only sees a complete list.
    LUMORA_TRY(auto flat, folders::list_active_folders(*state.pool));
    return folders::folders_json(flat);
}

AppResult<json::RawJson> get_folder_tree(DbState& state) {
    // The same query as in folders_list, so both views draw on the same set of folders and differ
    // only in the JSON built from it.
    LUMORA_TRY(auto flat, folders::list_active_folders(*state.pool));
    return folders::folder_tree_json(flat);
}

AppResult<Folder> create_folder(DbState& state, const args::CreateFolderInput& input) {
    return folders::create_folder(*state.pool, input);
}

AppResult<Folder> update_folder(DbState& state, const std::string& id, const args::UpdateFolderInput& input) {
    return folders::update_folder(*state.pool, id, input);
}

AppResult<void> rename_folder(DbState& state, const std::string& id, const std::string& name) {
    return folders::rename_folder(*state.pool, id, name);
}

// This and the next two commands share one setter, and FolderFlag selects what it changes. The
// bool is the wanted value and not a toggle, so sending the same request twice asks for the same
// state.
AppResult<void> archive_folder(DbState& state, const std::string& id, bool archived) {
    return folders::set_folder_flag(*state.pool, folders::FolderFlag::Archived, id, archived);
}

AppResult<void> set_folder_pinned(DbState& state, const std::string& id, bool pinned) {
    return folders::set_folder_flag(*state.pool, folders::FolderFlag::Pinned, id, pinned);
}

AppResult<void> set_folder_favorite(DbState& state, const std::string& id, bool favorite) {
    return folders::set_folder_flag(*state.pool, folders::FolderFlag::Favorite, id, favorite);
}

// An absent new_parent_id is a legal argument and reaches the service as an empty optional, not as
// an empty id.
AppResult<void> move_folder(DbState& state, const std::string& id, const std::optional<std::string>& new_parent_id) {
    return folders::move_folder(*state.pool, id, new_parent_id);
}

// The sequence of ordered_ids is itself the new order; no position numbers are sent. As in
// move_folder, the parent may be absent.
AppResult<void> reorder_folders(DbState& state, const std::optional<std::string>& parent_id,
                                const std::vector<std::string>& ordered_ids) {
    return folders::reorder_folders(*state.pool, parent_id, ordered_ids);
}

// SecretText is unwrapped only here, at the call to the service; the command neither stores nor
// changes the password.
AppResult<void> lock_folder(DbState& state, const std::string& id, const args::SecretText& password) {
    return folders::lock_folder(*state.pool, id, password.value);
}

// Only checks the password and leaves the stored lock to remove_folder_lock. The answer is a bool,
// so a refused password can be told apart from a failed command, which is an error.
AppResult<bool> unlock_folder(DbState& state, const std::string& id, const args::SecretText& password) {
    return folders::verify_folder_password(*state.pool, id, password.value);
}

// Returns no bool, unlike unlock_folder, so a caller learns of a refusal only through an error.
AppResult<void> remove_folder_lock(DbState& state, const std::string& id, const args::SecretText& password) {
    return folders::remove_folder_lock(*state.pool, id, password.value);
}

AppResult<void> trash_folder(DbState& state, const std::string& id) { return folders::trash_folder(*state.pool, id); }

AppResult<void> restore_folder(DbState& state, const std::string& id) {
    return folders::restore_folder(*state.pool, id);
}

// A separate path from trash_folder: nothing here looks at whether the folder was trashed before,
// so such a condition would have to be in the service.
AppResult<void> delete_folder_permanently(DbState& state, const std::string& id) {
    return folders::delete_folder_permanently(*state.pool, id);
}

AppResult<Folder> duplicate_folder(DbState& state, const std::string& id, bool deep) {
    return folders::duplicate_folder(*state.pool, id, deep);
}

// Writes as well as reads, because the service stores the figures it computes before they are
// returned.
AppResult<records::FolderStatistics> recompute_folder_statistics(DbState& state, const std::string& id) {
    return folders::compute_and_store_folder_statistics(*state.pool, id);
}

AppResult<records::FolderDashboard> get_folder_dashboard(DbState& state, const std::string& id) {
    return folders::folder_dashboard(*state.pool, id);
}

// Keyed by a lecture and not by a folder. It returns suggestions only; this command does not move
// the lecture.
AppResult<std::vector<records::FolderSuggestion>> suggest_folders_for_lecture(DbState& state,
                                                                              const std::string& lecture_id) {
    return folders::suggest_folders_for_lecture(*state.pool, lecture_id);
}

// A new folder command needs its signature, its function and a line here. Without the line, the
// dispatcher keeps the default handler for that name.
const app::Binding kFolderCommands[] = {
    app::bind<sig::folders_list, &folders_list>(),
    app::bind<sig::get_folder_tree, &get_folder_tree>(),
    app::bind<sig::create_folder, &create_folder>(),
    app::bind<sig::update_folder, &update_folder>(),
    app::bind<sig::rename_folder, &rename_folder>(),
    app::bind<sig::archive_folder, &archive_folder>(),
    app::bind<sig::set_folder_pinned, &set_folder_pinned>(),
    app::bind<sig::set_folder_favorite, &set_folder_favorite>(),
    app::bind<sig::move_folder, &move_folder>(),
    app::bind<sig::reorder_folders, &reorder_folders>(),
    app::bind<sig::lock_folder, &lock_folder>(),
    app::bind<sig::unlock_folder, &unlock_folder>(),
    app::bind<sig::remove_folder_lock, &remove_folder_lock>(),
    app::bind<sig::trash_folder, &trash_folder>(),
    app::bind<sig::restore_folder, &restore_folder>(),
    app::bind<sig::delete_folder_permanently, &delete_folder_permanently>(),
    app::bind<sig::duplicate_folder, &duplicate_folder>(),
    app::bind<sig::recompute_folder_statistics, &recompute_folder_statistics>(),
    app::bind<sig::get_folder_dashboard, &get_folder_dashboard>(),
    app::bind<sig::suggest_folders_for_lecture, &suggest_folders_for_lecture>(),
};

}  // namespace

// The span refers to an array with static storage, so callers may keep it.
std::span<const app::Binding> folder_commands() { return kFolderCommands; }

}  // namespace lumora::commands
