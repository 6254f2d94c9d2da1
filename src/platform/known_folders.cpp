/*
 * Computes the current user's home, config, data, documents, download and runtime folders from an
 * XdgEnv snapshot. The base lookups take an absolute variable first and otherwise build on
 * home_dir, so a missing home shows up in the callers as an empty optional. The documents and
 * download folders go through user_dir, which hands the text of user-dirs.dirs to parse_user_dir
 * and falls back to a fixed name under home. The lookups do not check that a folder exists;
 * ensure_private_dir alone touches the disk to create and verify one.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace lumora::platform {
namespace fs = std::filesystem;

namespace {

// getenv gives null for an unset variable, and a std::string must not be built from null. Unset
// and empty therefore look the same from here on.
std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_or_none(const std::string& value) {
    if (value.empty() || value.front() != '/') return std::nullopt;
    return fs::path(value);
}

// A file that cannot be opened gives empty text, which parse_user_dir reads as having no entries,
// so the caller ends up with its fallback.
std::string read_small_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

XdgEnv XdgEnv::from_process() {
    // The values fill the struct by position. All four are strings, so a changed member order
    // would still compile and silently swap folders.
    return XdgEnv{env_or_empty("HOME"), env_or_empty("XDG_CONFIG_HOME"), env_or_empty("XDG_DATA_HOME"),
                  env_or_empty("XDG_RUNTIME_DIR")};
}

std::optional<fs::path> home_dir(const XdgEnv& env) {
    if (auto h = absolute_or_none(env.home)) return h;
    // getpwuid_r places the strings of the entry in this buffer and pw_dir points into it, so the
    // path is copied out before the buffer goes away. An entry too large for it makes the call
    // fail, which counts as no home.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* out = nullptr;
    // A return of 0 with a null `out` means that the user has no entry, so both have to be tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && out->pw_dir[0] == '/')
        return fs::path(out->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> config_home(const XdgEnv& env) {
    // An absolute variable is enough by itself; the home folder is needed only for the default.
    if (auto p = absolute_or_none(env.config_home)) return p;
    auto home = home_dir(env);
    if (!home) return std::nullopt;
    return *home / ".config";
}

std::optional<fs::path> data_home(const XdgEnv& env) {
    if (auto p = absolute_or_none(env.data_home)) return p;
    auto home = home_dir(env);
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

// Works line by line, and a line that fails a check is skipped without ending the search. With
// home /home/u, the line XDG_DOWNLOAD_DIR="$HOME/dl/" gives /home/u/dl.
std::optional<fs::path> parse_user_dir(std::string_view text, std::string_view key, const fs::path& home) {
    std::optional<fs::path> found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Moved on before the checks below, so that each `continue` goes to the next line. After
        // the last line pos is past the end and the loop stops.
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // This is only a prefix match. A longer name that begins with the key is turned away by
        // the test for '=' below.
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() != '"') continue;
        line.remove_prefix(1);
        // The value up to the closing quote; a backslash keeps the next character.
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The quoted text a\"b becomes a"b. A backslash at the very end of the line has
            // nothing to keep and is taken literally, but such a line has no closing quote and is
            // dropped anyway.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) continue;
        fs::path result;
        // The variable must be the whole value or be followed by a slash: $HOME and $HOME/x pass,
        // while $HOMER/x has 'R' at index 5 and is no entry.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            // Leading slashes have to go, because joining a path with an absolute one discards the
            // left side: home / "/x" would be just /x.
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            result = rest.empty() ? home : home / rest;
        } else if (!value.empty() && value.front() == '/') {
            result = value;
        } else {
            continue;
        }
        // Trailing separators do not change the folder.
        std::string s = result.string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        found = fs::path(s);  // the last valid line wins, as in the shell-sourced file
    }
    return found;
}

namespace {

// Home is looked up first even when the config folder is set by its own variable, since both the
// $HOME expansion and the fallback need it.
std::optional<fs::path> user_dir(const XdgEnv& env, std::string_view key, std::string_view fallback) {
    auto home = home_dir(env);
    if (!home) return std::nullopt;
    if (auto cfg = config_home(env)) {
        const std::string text = read_small_file(*cfg / "user-dirs.dirs");
        if (auto p = parse_user_dir(text, key, *home)) return p;
    }
    return *home / fallback;
}

}  // namespace

std::optional<fs::path> documents_dir(const XdgEnv& env) { return user_dir(env, "XDG_DOCUMENTS_DIR", "Documents"); }

std::optional<fs::path> downloads_dir(const XdgEnv& env) { return user_dir(env, "XDG_DOWNLOAD_DIR", "Downloads"); }

std::optional<fs::path> app_config_dir(const XdgEnv& env) {
    auto cfg = config_home(env);
    if (!cfg) return std::nullopt;
    return *cfg / std::string(kAppIdentifier);
}

// Always gives a path, unlike the lookups above. The temp folder may be shared between users, so
// the user id goes into the name: user 1000 with /tmp gets /tmp/com.lumora.assistant-1000.
fs::path app_runtime_dir(const XdgEnv& env) {
    if (auto rt = absolute_or_none(env.runtime_dir)) return *rt / std::string(kAppIdentifier);
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec || tmp.empty()) tmp = "/tmp";
    return tmp / (std::string(kAppIdentifier) + "-" + std::to_string(::getuid()));
}

Result<void, std::string> ensure_private_dir(const fs::path& dir) {
    // An existing entry is no error yet; the checks below decide whether it can be used. mkdir
    // creates the last path component only.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // A missing parent (an XDG_RUNTIME_DIR that does not exist) is the same failure.
        return Err{std::string("cannot create ") + dir.string() + ": " + std::strerror(errno)};
    }
    struct stat st {};
    // lstat looks at the entry itself. stat would follow a symbolic link and report the folder
    // behind it.
    if (::lstat(dir.c_str(), &st) != 0) return Err{dir.string() + ": " + std::strerror(errno)};
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return Err{dir.string() + " is not a folder"};
    if (st.st_uid != ::getuid()) return Err{dir.string() + " belongs to another user"};
    // The mask includes the setuid, setgid and sticky bits, so 02700 is refused as well as 0755.
    // An existing folder with another mode is reported, not changed.
    if ((st.st_mode & 07777) != 0700) return Err{dir.string() + " is not private (mode must be 0700)"};
    return {};
}

}  // namespace lumora::platform
