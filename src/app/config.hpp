// The built-in configuration: the program's identity, its two window definitions, where
// the front end comes from, the security settings, the bundle icons, the shell access list
// and the packaged front end. Every value is fixed when the program is built; start-up
// builds the record once, on the 8 MiB context thread, and the shell reads it from then on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/assets.hpp"
#include "app/shell_access.hpp"

namespace lumora::app {

struct SemVer {
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool operator==(const SemVer&) const = default;
};
// "0.1.0" -> {0, 1, 0}; nothing for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

struct Identity {
    std::string_view product_name;  // "LUMORA"
    std::string_view version;       // "0.1.0"
    std::string_view identifier;    // "com.lumora.assistant"
};

struct Size {
    int width = 0;
    int height = 0;
};

struct WindowDefinition {
    std::string_view label;
    std::string_view page;  // "index.html" or a client-side route of the same front end
    std::string_view title;
    Size size;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool create_at_start = true;
    bool visible = false;
    bool decorations = false;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool center = false;
    bool focus = true;
    bool focusable = true;
    bool shadow = true;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool drag_drop = true;  // the shell's own handling of dropped files
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool incognito = false;
    bool scripts = true;
    // Unset: the webview's own user agent.
    std::optional<std::string_view> user_agent;
};

struct BuildSettings {
    std::string_view frontend_dist;  // "../dist", relative to the back end's project folder
    std::string_view dev_url;        // the development server on the loopback interface
};

// Which local files the pages may load by path. The packaged configuration named every
// path ("**"); here only files below the storage root are served to the pages.
enum class LocalFileScope { StorageRoot };

struct SecuritySettings {
    std::optional<std::string_view> content_security_policy;  // none
    bool local_file_protocol = true;
    LocalFileScope local_file_scope = LocalFileScope::StorageRoot;
    bool freeze_prototype = false;
    bool isolation = false;
    bool extra_headers = false;
    bool inject_global_shell_object = false;
};

struct BuiltInConfiguration {
    Identity identity;
    std::array<WindowDefinition, 2> windows;  // "main", then "copilot"
    BuildSettings build;
    SecuritySettings security;
    std::array<std::string_view, 5> bundle_icons;
};

struct PackageDescription {
    std::string_view product_name;
    SemVer version;
    std::string_view package_name;  // "kestrel"
    std::string_view authors;       // unused placeholders of the project template
    std::string_view description;
};

// The default window icon: 32 x 32 RGBA.
inline constexpr int kIconSide = 32;
inline constexpr std::size_t kIconBytes = kIconSide * kIconSide * 4;  // 4,096
std::span<const std::uint8_t, kIconBytes> default_window_icon();

// The record, the package description, the icon, the access list and the packaged front end.
struct BuiltInContext {
    BuiltInConfiguration config;
    PackageDescription package;
    std::span<const std::uint8_t, kIconBytes> icon;
    std::span<const ShellAccessEntry> access;
    const EmbeddedAssetTable* assets;
};

const BuiltInConfiguration& builtin_configuration();

// The construction step of start-up (runs on the context thread).
BuiltInContext build_app_context(const EmbeddedAssetTable& assets);

// The user agent of a "main" window rebuilt by build_main_window (111 characters).
inline constexpr std::string_view kMainWindowUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

}  // namespace lumora::app
