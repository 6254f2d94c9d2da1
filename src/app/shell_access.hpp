// What a page may ask of the shell's own commands ("plugin:{component}|{command}"). The
// program's own commands are not governed by this list: both windows may call them.
//
// A call is decided in this order:
//   1. a key that is not in the table: "Command {key} not allowed by ACL";
//   2. a caller that is not among the entry's windows (window "main" for most), or a page the
//      program does not serve itself: the same text;
//   3. an entry for the caller's own window only, asked for another window (its "label"
//      argument): the same text (shell_commands.cpp);
//   4. the component's own check (the opener's URL patterns, the file-system scope, the
//      shell-open component that refuses every page).
//
// Beyond "main"'s list: both undecorated windows may start a move of themselves
// (start_dragging, from their title bars' drag strips), and "copilot" may hide itself (its
// close button).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumora::app {

// How the component checks the call's arguments once the grant has matched.
enum class ShellScope {
    None,       // no scope
    FsGlobal,   // the file-system component's global scope (empty: every path is refused)
    OpenerUrl,  // the opener's URL patterns
    ShellOpen,  // the shell component's own settings (none: every page request is refused)
};

struct ShellGrant {
    std::string_view window_pattern;  // "main" in every grant
    bool local_only;                  // only pages the program serves itself
};

// The windows an entry is granted to (a set of bits).
inline constexpr unsigned kMainWindowBit = 1;
inline constexpr unsigned kCopilotWindowBit = 2;

struct ShellAccessEntry {
    std::string_view key;  // "plugin:window|minimize"
    int grants;            // "plugin:window|is_maximized" carries two identical grants
    ShellScope scope;
    unsigned windows = kMainWindowBit;
    bool own_window_only = false;  // only for the calling window itself
};

// The granted commands, sorted by key.
std::span<const ShellAccessEntry> shell_access_table();
inline constexpr ShellGrant kMainGrant{"main", true};
inline constexpr ShellGrant kCopilotGrant{"copilot", true};

// The opener's global scope: a URL must match one of these ("*" matches any rest).
inline constexpr std::array<std::string_view, 4> kOpenerUrlPatterns = {"mailto:*", "tel:*", "http://*", "https://*"};

// "Command {key} not allowed by ACL"
std::string not_allowed_by_acl(std::string_view key);
// "Not allowed to open url {url}{detail}"; the second part is empty for a URL outside the
// patterns (the only refusal the opener makes here).
std::string not_allowed_to_open_url(std::string_view url);
// The file-system scope's refusal: "forbidden path: {path}".
std::string forbidden_path(std::string_view path);
// The shell-open component's refusal of a page request.
inline constexpr std::string_view kShellOpenRefused =
    "Not allowed to open this item: the shell component's configuration does not allow opening from pages";

const ShellAccessEntry* find_shell_access(std::string_view key);

// Steps 1 and 2: the entry, or the refusal text. Step 3 is the caller's (it needs the
// arguments): own_window_refused.
struct ShellAccessDecision {
    const ShellAccessEntry* entry = nullptr;
    std::string refusal;  // set when entry is null
};
ShellAccessDecision check_shell_access(std::string_view key, std::string_view window, bool local_page);
// Step 3: whether an entry for the caller's own window only is asked for window `target`.
bool own_window_refused(const ShellAccessEntry& entry, std::string_view caller, std::string_view target);

// The opener's check: whether `url` matches one of kOpenerUrlPatterns.
bool opener_url_allowed(std::string_view url);

}  // namespace lumora::app
