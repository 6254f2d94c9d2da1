/*
 * Decides whether a resolved path may be written, and keeps a policy for each StorageHost.
 * for_user collects the folders, the constructor resolves them, and chosen_file and chosen_folder
 * add what the user picks; refuse then compares whole path components. The comparison only works
 * when both sides are resolved, so refuse expects a path in the form resolve_for_write gives. The
 * registry and each policy have separate mutexes.
 */
#include "services/storage/destinations.hpp"

#include <fstream>
#include <iterator>

#include "services/storage/files.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::storage {
namespace fs = std::filesystem;
namespace {

fs::path resolved_or_self(const fs::path& p) { return resolved(p).value_or(p.lexically_normal()); }

// Whether a name of `where` below `base` (or of all of it, outside `base`) starts with ".".
bool has_hidden_part(const fs::path& where, const fs::path& home) {
    // Only the part below home is examined, so a home such as /srv/.homes/u does not make
    // everything in it hidden, while /srv/.homes/u/.ssh/x still is.
    const fs::path rest = !home.empty() && is_within(where, home) ? where.lexically_relative(home) : where;
    for (const auto& part : rest) {
        const std::string name = part.string();
        // The size test lets "." pass, which is what lexically_relative gives when `where` is home
        // itself.
        if (name.size() > 1 && name.front() == '.' && name != "..") return true;
    }
    return false;
}

bool below(const fs::path& where, const fs::path& folder) { return is_within(where, folder) && where != folder; }

// Falls back to `fallback` below home when there is no config folder, the file cannot be opened or
// the key gives no folder, so the answer is never empty.
std::optional<fs::path> user_dir(const platform::XdgEnv& env, const fs::path& home, std::string_view key,
                                 std::string_view fallback) {
    if (auto config = platform::config_home(env)) {
        std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
        if (in) {
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (auto dir = platform::parse_user_dir(text, key, home)) return dir;
        }
    }
    return home / fallback;
}

}  // namespace

namespace {
std::mutex g_policies_mu;
std::vector<std::pair<const StorageHost*, std::shared_ptr<DestinationPolicy>>>& policies() {
    // Allocated on first use and never destroyed, so the list outlives static destructors at exit.
    // Callers must hold g_policies_mu while they use the reference.
    static auto* p = new std::vector<std::pair<const StorageHost*, std::shared_ptr<DestinationPolicy>>>();
    return *p;
}
}  // namespace

// Hosts are told apart by address. The old entry goes first, so a host has at most one, and a null
// policy only removes. An entry left behind could be matched by a later host at the same address.
void install_destination_policy(const StorageHost& host, std::shared_ptr<DestinationPolicy> policy) {
    std::lock_guard lock(g_policies_mu);
    auto& all = policies();
    std::erase_if(all, [&](const auto& e) { return e.first == &host; });
    if (policy) all.emplace_back(&host, std::move(policy));
}

// Answers a shared_ptr copy, so the policy stays alive for the caller even if it is forgotten
// right after the lock is released.
std::shared_ptr<DestinationPolicy> destination_policy_of(const StorageHost& host) {
    std::lock_guard lock(g_policies_mu);
    for (const auto& [h, p] : policies())
        if (h == &host) return p;
    return nullptr;
}

void forget_destination_policy(const StorageHost& host) { install_destination_policy(host, nullptr); }

fs::path resolve_for_write(const fs::path& target) {
    fs::path name = target.filename();
    fs::path folder_part = target.parent_path();
    // A target such as "/a/b/" or "/a/.." ends in no file name, so all of it is walked as folders.
    if (name.empty() || name == "." || name == "..") {
        folder_part = target;
        name.clear();
    }
    fs::path where = target.is_absolute() ? fs::path("/") : fs::current_path();
    if (auto r = resolved(where)) where = *r;
    for (const auto& part : folder_part.relative_path()) {
        if (part.empty() || part == ".") continue;
        // Going up from the resolved path matches what the system does: with /home/u/link pointing
        // to /data/d, "/home/u/link/../x.txt" becomes /data/x.txt, not /home/u/x.txt.
        if (part == "..") {
            where = where.parent_path();
            continue;
        }
        fs::path next = where / part;
        if (auto r = resolved(next))
            where = *r;
        else
            where = std::move(next);
    }
    if (!name.empty()) where /= name;
    return where;
}

DestinationPolicy::DestinationPolicy(Mode mode, Folders folders) : mode_(mode), folders_(std::move(folders)) {
    if (!folders_.home.empty()) folders_.home = resolved_or_self(folders_.home);
    for (auto& f : folders_.user) f = resolved_or_self(f);
    for (auto& f : folders_.forbidden) f = resolved_or_self(f);
}

std::shared_ptr<DestinationPolicy> DestinationPolicy::for_user(Mode mode, const platform::XdgEnv& env) {
    Folders f;
    if (auto home = platform::home_dir(env)) {
        f.home = *home;
        if (auto docs = platform::documents_dir(env)) f.user.push_back(*docs);
        if (auto downloads = platform::downloads_dir(env)) f.user.push_back(*downloads);
        if (auto desktop = user_dir(env, *home, "XDG_DESKTOP_DIR", "Desktop")) f.user.push_back(*desktop);
    }
    f.user.emplace_back("/media");
    f.user.emplace_back("/run/media");
    if (auto config = platform::app_config_dir(env)) f.forbidden.push_back(*config);
    if (auto config_home = platform::config_home(env)) f.forbidden.push_back(*config_home / "autostart");
    f.forbidden.push_back(platform::app_runtime_dir(env));
    return std::make_shared<DestinationPolicy>(mode, std::move(f));
}

void DestinationPolicy::chosen_file(const fs::path& file) {
    // A relative path is ignored, since its meaning would depend on the working directory.
    if (!file.is_absolute()) return;
    std::lock_guard lock(mu_);
    files_.push_back(resolve_for_write(file));
}

void DestinationPolicy::chosen_folder(const fs::path& folder) {
    if (!folder.is_absolute()) return;
    std::lock_guard lock(mu_);
    folders_chosen_.push_back(resolved_or_self(folder));
}

std::optional<std::string> DestinationPolicy::refuse(const fs::path& where, const std::vector<fs::path>& exports) const {
    const std::string refused(kDestinationRefused);
    if (!where.is_absolute()) return refused;
    // The hidden and forbidden checks come before the user's choices, so no choice in a dialog can
    // override them.
    if (has_hidden_part(where, folders_.home)) return refused;
    for (const auto& f : folders_.forbidden)
        if (is_within(where, f)) return refused;
    {
        // Only the two lists of choices change after construction, so only they need the lock.
        // Choosing /d/talk.html also admits /d/assets/a.png, but not /d/assets itself.
        std::lock_guard lock(mu_);
        // The file itself, and the assets folder that an export puts beside it.
        for (const auto& f : files_)
            if (where == f || below(where, f.parent_path() / "assets")) return std::nullopt;
        for (const auto& f : folders_chosen_)
            if (below(where, f)) return std::nullopt;
    }
    if (mode_ == Mode::Dialogs) return refused;
    for (const auto& f : folders_.user)
        if (below(where, f)) return std::nullopt;
    for (const auto& f : exports)
        if (below(where, f)) return std::nullopt;
    return refused;
}

}  // namespace lumora::storage
