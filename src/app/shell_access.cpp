/*
 * Decides whether a page may use one of the shell's commands and words the refusals. A constant
 * table of grants is copied and sorted once, on first use; a lookup finds the entry by binary
 * search, and the caller's window and page origin are then matched against it. The decision
 * carries a pointer into that sorted copy. Checks that need the call's arguments, such as the
 * target window or the URL, are separate functions that the caller has to run after the decision.
 */
#include "app/shell_access.hpp"

#include <algorithm>
#include <vector>

namespace lumora::app {
namespace {

using S = ShellScope;
// The value is 1 | 2 = 3. The bits are tested one at a time in check_shell_access, so an entry
// with this mask lets each window in through its own grant.
constexpr unsigned kBoth = kMainWindowBit | kCopilotWindowBit;

// Everything the windows are granted, component by component ("main" unless said).
constexpr ShellAccessEntry kGranted[] = {
    // app
    {"plugin:app|bundle_type", 1, S::None},
    {"plugin:app|identifier", 1, S::None},
    {"plugin:app|name", 1, S::None},
    {"plugin:app|register_listener", 1, S::None},
    {"plugin:app|remove_listener", 1, S::None},
    {"plugin:app|supports_multiple_windows", 1, S::None},
    {"plugin:app|version", 1, S::None},
    {"plugin:app|shell_version", 1, S::None},
    // autostart
    {"plugin:autostart|disable", 1, S::None},
    {"plugin:autostart|enable", 1, S::None},
    {"plugin:autostart|is_enabled", 1, S::None},
    // dialog
    {"plugin:dialog|message", 1, S::None},
    {"plugin:dialog|open", 1, S::None},
    {"plugin:dialog|save", 1, S::None},
    // event
    {"plugin:event|emit", 1, S::None},
    {"plugin:event|emit_to", 1, S::None},
    {"plugin:event|listen", 1, S::None},
    {"plugin:event|unlisten", 1, S::None},
    // fs
    {"plugin:fs|exists", 1, S::FsGlobal},
    {"plugin:fs|mkdir", 1, S::FsGlobal},
    {"plugin:fs|read_dir", 1, S::FsGlobal},
    {"plugin:fs|read_file", 1, S::FsGlobal},
    {"plugin:fs|read_text_file", 1, S::FsGlobal},
    {"plugin:fs|read_text_file_lines", 1, S::FsGlobal},
    {"plugin:fs|read_text_file_lines_next", 1, S::FsGlobal},
    // image
    {"plugin:image|from_bytes", 1, S::None},
    {"plugin:image|from_path", 1, S::None},
    {"plugin:image|new", 1, S::None},
    {"plugin:image|rgba", 1, S::None},
    {"plugin:image|size", 1, S::None},
    // menu
    {"plugin:menu|append", 1, S::None},
    {"plugin:menu|create_default", 1, S::None},
    {"plugin:menu|get", 1, S::None},
    {"plugin:menu|insert", 1, S::None},
    {"plugin:menu|is_checked", 1, S::None},
    {"plugin:menu|is_enabled", 1, S::None},
    {"plugin:menu|items", 1, S::None},
    {"plugin:menu|new", 1, S::None},
    {"plugin:menu|popup", 1, S::None},
    {"plugin:menu|prepend", 1, S::None},
    {"plugin:menu|remove", 1, S::None},
    {"plugin:menu|remove_at", 1, S::None},
    {"plugin:menu|set_accelerator", 1, S::None},
    {"plugin:menu|set_as_app_menu", 1, S::None},
    {"plugin:menu|set_as_help_menu_for_nsapp", 1, S::None},
    {"plugin:menu|set_as_window_menu", 1, S::None},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 1, S::None},
    {"plugin:menu|set_checked", 1, S::None},
    {"plugin:menu|set_enabled", 1, S::None},
    {"plugin:menu|set_icon", 1, S::None},
    {"plugin:menu|set_text", 1, S::None},
    {"plugin:menu|text", 1, S::None},
    // opener
    {"plugin:opener|open_url", 1, S::OpenerUrl},
    {"plugin:opener|reveal_item_in_dir", 1, S::None},
    // path
    {"plugin:path|basename", 1, S::None},
    {"plugin:path|dirname", 1, S::None},
    {"plugin:path|extname", 1, S::None},
    {"plugin:path|is_absolute", 1, S::None},
    {"plugin:path|join", 1, S::None},
    {"plugin:path|normalize", 1, S::None},
    {"plugin:path|resolve", 1, S::None},
    {"plugin:path|resolve_directory", 1, S::None},
    // resources
    {"plugin:resources|close", 1, S::None},
    // shell
    {"plugin:shell|open", 1, S::ShellOpen},
    // tray
    {"plugin:tray|get_by_id", 1, S::None},
    {"plugin:tray|new", 1, S::None},
    {"plugin:tray|remove_by_id", 1, S::None},
    {"plugin:tray|set_icon", 1, S::None},
    {"plugin:tray|set_icon_as_template", 1, S::None},
    {"plugin:tray|set_icon_with_as_template", 1, S::None},
    {"plugin:tray|set_menu", 1, S::None},
    {"plugin:tray|set_show_menu_on_left_click", 1, S::None},
    {"plugin:tray|set_temp_dir_path", 1, S::None},
    {"plugin:tray|set_title", 1, S::None},
    {"plugin:tray|set_tooltip", 1, S::None},
    {"plugin:tray|set_visible", 1, S::None},
    // webview
    {"plugin:webview|create_webview_window", 1, S::None},
    {"plugin:webview|get_all_webviews", 1, S::None},
    {"plugin:webview|internal_toggle_devtools", 1, S::None},
    {"plugin:webview|webview_position", 1, S::None},
    {"plugin:webview|webview_size", 1, S::None},
    // window
    {"plugin:window|activity_name", 1, S::None},
    {"plugin:window|available_monitors", 1, S::None},
    {"plugin:window|close", 1, S::None},
    {"plugin:window|create", 1, S::None},
    {"plugin:window|current_monitor", 1, S::None},
    {"plugin:window|cursor_position", 1, S::None},
    {"plugin:window|get_all_windows", 1, S::None},
    {"plugin:window|hide", 1, S::None, kCopilotWindowBit, true},
    {"plugin:window|inner_position", 1, S::None},
    {"plugin:window|inner_size", 1, S::None},
    {"plugin:window|internal_toggle_maximize", 1, S::None},
    {"plugin:window|is_always_on_top", 1, S::None},
    {"plugin:window|is_closable", 1, S::None},
    {"plugin:window|is_decorated", 1, S::None},
    {"plugin:window|is_enabled", 1, S::None},
    {"plugin:window|is_focused", 1, S::None},
    {"plugin:window|is_fullscreen", 1, S::None},
    {"plugin:window|is_maximizable", 1, S::None},
    {"plugin:window|is_maximized", 2, S::None},
    {"plugin:window|is_minimizable", 1, S::None},
    {"plugin:window|is_minimized", 1, S::None},
    {"plugin:window|is_resizable", 1, S::None},
    {"plugin:window|is_visible", 1, S::None},
    {"plugin:window|maximize", 1, S::None},
    {"plugin:window|minimize", 1, S::None},
    {"plugin:window|monitor_from_point", 1, S::None},
    {"plugin:window|outer_position", 1, S::None},
    {"plugin:window|outer_size", 1, S::None},
    {"plugin:window|primary_monitor", 1, S::None},
    {"plugin:window|scale_factor", 1, S::None},
    {"plugin:window|scene_identifier", 1, S::None},
    {"plugin:window|start_dragging", 1, S::None, kBoth, true},
    {"plugin:window|theme", 1, S::None},
    {"plugin:window|title", 1, S::None},
    {"plugin:window|toggle_maximize", 1, S::None},
    {"plugin:window|unmaximize", 1, S::None},
};

// The table in key order, which the binary search in find_shell_access depends on. A
// function-local static is initialised once even when several threads arrive together, and nothing
// changes the vector afterwards, so spans and pointers into it stay valid and need no lock.
const std::vector<ShellAccessEntry>& sorted() {
    static const std::vector<ShellAccessEntry> v = [] {
        // kGranted is grouped by component for the reader; its order carries no meaning, so a new
        // entry may stand anywhere in it. Each key has one row: a second grant is written as the
        // count 2, as for is_maximized, not as a second row.
        std::vector<ShellAccessEntry> out(std::begin(kGranted), std::end(kGranted));
        // Plain byte order, the same comparison the search uses; the two must change together. A
        // key that is a prefix of another comes first: "plugin:fs|read_text_file" stands before
        // "plugin:fs|read_text_file_lines".
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        return out;
    }();
    return v;
}

}  // namespace

// A view of the static vector, not a copy; the order is that of the sorted copy, not of kGranted.
std::span<const ShellAccessEntry> shell_access_table() { return sorted(); }

// An unknown key, a wrong window and a page from elsewhere all get this text, so the page cannot
// tell from it which check failed.
std::string not_allowed_by_acl(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// The URL is put in as received, without escaping; run_opener quotes the whole text for JSON when
// it replies.
std::string not_allowed_to_open_url(std::string_view url) {
    // The refusal's second part: what else stood in the way. Only the URL patterns refuse
    // here, and they need no further word.
    constexpr std::string_view kDetail = "";
    return "Not allowed to open url " + std::string(url) + std::string(kDetail);
}

// An empty path gives "forbidden path: " with nothing after the space, which is what a call
// without a path argument receives.
std::string forbidden_path(std::string_view path) { return "forbidden path: " + std::string(path); }

// Exact, case-sensitive lookup. The result is null for an unknown key, otherwise a pointer into
// the static table that the caller must not free.
const ShellAccessEntry* find_shell_access(std::string_view key) {
    const auto& v = sorted();
    // Finds the first entry whose key is not less than the one asked for, which need not be equal:
    // "plugin:window|maxim" lands on "plugin:window|maximize".
    auto it = std::lower_bound(v.begin(), v.end(), key,
                               [](const ShellAccessEntry& e, std::string_view k) { return e.key < k; });
    // The end test has to come first, since a key greater than the last entry gives end(), which
    // must not be dereferenced. The comparison then drops near misses.
    if (it == v.end() || it->key != key) return nullptr;
    return &*it;
}

// On success the refusal is empty, but the call is not fully cleared yet: own_window_refused and
// the scope's own check still have to run.
ShellAccessDecision check_shell_access(std::string_view key, std::string_view window, bool local_page) {
    const ShellAccessEntry* e = find_shell_access(key);
    if (!e) return {nullptr, not_allowed_by_acl(key)};
    // The entry must carry the window's bit, the caller's name must equal the grant's name
    // exactly, and a page from elsewhere fails when the grant is for local pages. For hide (mask
    // 2), "main" is refused: 2 & 1 is 0 for its own grant, and its name differs from "copilot" in
    // the other.
    const auto matches = [&](unsigned bit, const ShellGrant& grant) {
        return (e->windows & bit) && window == grant.window_pattern && (local_page || !grant.local_only);
    };
    // One matching grant is enough.
    if (!matches(kMainWindowBit, kMainGrant) && !matches(kCopilotWindowBit, kCopilotGrant))
        return {nullptr, not_allowed_by_acl(key)};
    return {e, {}};
}

// An entry without the flag passes for any target, so "main" may minimize "copilot". With the
// flag, start_dragging called from "copilot" for "main" is refused.
bool own_window_refused(const ShellAccessEntry& entry, std::string_view caller, std::string_view target) {
    return entry.own_window_only && caller != target;
}

// A prefix test, byte for byte: a scheme in upper case does not match, and an empty URL is
// refused.
bool opener_url_allowed(std::string_view url) {
    for (std::string_view pattern : kOpenerUrlPatterns) {
        // Dropping the star turns "tel:*" (5 characters) into "tel:" (4). A pattern without a star
        // would lose its last real character, and an empty one would become an empty prefix that
        // every URL matches.
        const std::string_view prefix = pattern.substr(0, pattern.size() - 1);  // every pattern ends in "*"
        if (url.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

}  // namespace lumora::app
