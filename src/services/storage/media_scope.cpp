/*
 * Collects the folders in which files may be handled and the places that stay closed, then judges
 * single paths against them. media_scope gathers the roots and the open database, media_scope_of
 * resolves them into a MediaScope, and refuse_write and refuse_delete answer with a reason or with
 * nothing. The scope's own checks compare paths as text components, so a path must be resolved
 * before it is handed to them.
 */
#include "services/storage/media_scope.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "services/storage/files.hpp"
#include "services/storage/layout.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

std::optional<fs::path> resolved(const fs::path& p) {
    // A NUL would cut the C string short and another path would be resolved; errno is set by hand
    // because realpath is not reached.
    if (p.empty() || p.native().find('\0') != std::string::npos) {
        errno = ENOENT;
        return std::nullopt;
    }
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r) return std::nullopt;
    fs::path out(r);
    std::free(r);
    return out;
}

bool MediaScope::forbids(const fs::path& where) const {
    for (const auto& off : off_limits)
        if (is_within(where, off)) return true;
    return false;
}

bool MediaScope::admits(const fs::path& where) const {
    // Off limits wins: a media folder that is a link to Settings resolves to a forbidden place and
    // admits nothing.
    if (forbids(where)) return false;
    for (const auto& f : folders)
        if (is_within(where, f.path) && where != f.path) return true;
    return false;
}

std::optional<fs::path> MediaScope::root_holding(const fs::path& where) const {
    // Returns the root as it was given, not its resolved form; when two roots share a folder, the
    // earlier one answers.
    for (const auto& f : folders)
        if (is_within(where, f.path) && where != f.path) return f.root;
    return std::nullopt;
}

MediaScope media_scope_of(const std::vector<fs::path>& roots, const std::optional<fs::path>& database) {
    MediaScope scope;
    auto database_files = [&](const fs::path& data_folder, const std::string& name) {
        // Each name goes into both lists: off_limits serves forbids, database_files serves
        // is_database_file. For lumora.sqlite this includes lumora.sqlite-wal.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            scope.off_limits.push_back(data_folder / (name + suffix));
            scope.database_files.push_back(data_folder / (name + suffix));
        }
    };
    for (const auto& root : roots) {
        const auto r = resolved(root);
        if (!r) continue;
        // A media folder that does not exist yet is left out, so one created later needs a new
        // scope.
        for (std::string_view sub : kMediaFolders)
            if (auto f = resolved(*r / sub)) scope.folders.push_back({*f, root});
        // Also before they exist: nothing may be written where the program will keep its own.
        for (const char* sub : {"Settings", "Logs"}) scope.off_limits.push_back(resolved(*r / sub).value_or(*r / sub));
        if (auto data = resolved(*r / "Data")) database_files(*data, database_path(*r).filename().native());
    }
    // The open database may have another name or lie under none of the roots, so it is added by
    // itself; a repeated entry does no harm, as the lists are only searched.
    if (database) {
        if (auto folder = resolved(database->parent_path())) database_files(*folder, database->filename().native());
    }
    return scope;
}

AppResult<MediaScope> media_scope(const StorageHost& host, db::Pool* pool) {
    std::vector<fs::path> roots;
    std::optional<fs::path> database;
    const auto paths = host.paths();
    if (!paths.root.empty()) roots.push_back(paths.root);
    if (!paths.default_root.empty()) roots.push_back(paths.default_root);
    if (pool) {
        database = pool->path();
        // Two levels up from the file: <root>/Data/lumora.sqlite gives <root>.
        roots.push_back(database->parent_path().parent_path());
        LUMORA_TRY(auto conn, pool->acquire());
        LUMORA_TRY(auto stored, stored_root(*conn));
        if (stored && !stored->empty()) roots.emplace_back(*stored);
    }
    auto scope = media_scope_of(roots, database);
    // media_scope_of leaves this unset, so a scope made from bare roots applies no destination
    // rules.
    scope.destinations = destination_policy_of(host);
    return scope;
}

std::optional<std::string> refuse_write(const fs::path& target, const MediaScope& scope) {
    static const std::string kRefused = "refusing to write over the program's database, settings or logs";
    if (target.native().find('\0') != std::string::npos) return kRefused;
    // The folder as the system will find it: each existing component resolved, ".." taken from
    // what is resolved so far, missing components kept as they are (they become plain folders).
    const fs::path where = resolve_for_write(target);
    if (scope.forbids(where)) return kRefused;
    if (scope.destinations) {
        // Tests the path as the caller sent it, before resolution.
        if (!target.is_absolute()) return std::string(kDestinationRefused);
        std::vector<fs::path> exports;
        for (const auto& f : scope.folders)
            if (f.path.filename() == "Exports") exports.push_back(f.path);
        return scope.destinations->refuse(where, exports);
    }
    return std::nullopt;
}

std::optional<std::string> refuse_delete(const fs::path& file, const MediaScope& scope) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return AppError::io_errno(errno).message();
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return std::string("not a regular file");
    // The entry's own location: its folder resolved, its name as it stands (a link is removed,
    // never followed).
    const auto folder = resolved(file.parent_path());
    const fs::path name = file.filename();
    // A name of ".." would lead back out of the folder just resolved. A bare file name has an
    // empty parent, which resolved turns down, so it is refused too.
    if (!folder || name.empty() || name == "." || name == ".." || !scope.admits(*folder / name))
        return std::string("refusing to delete a file outside the storage folders");
    return std::nullopt;
}

}  // namespace lumora::storage
