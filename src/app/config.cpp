/*
 * Holds the built-in configuration and the window icon as compile-time constants and assembles
 * them into the start-up context. The version text is parsed at that point, and a malformed one
 * throws instead of yielding a context. The shell access list and the packaged front end are
 * joined in by reference.
 */
#include "app/config.hpp"

#include <charconv>
#include <stdexcept>

namespace lumora::app {
namespace {

constexpr WindowDefinition main_window() {
    WindowDefinition w;
    w.label = "main";
    w.page = "index.html";
    w.title = "LUMORA";
    w.size = {1200, 800};
    w.min_size = Size{800, 600};
    return w;
}

constexpr WindowDefinition copilot_window() {
    WindowDefinition w;
    w.label = "copilot";
    w.page = "/copilot";
    w.title = "Ambient Co-Pilot";
    w.size = {450, 600};
    w.transparent = true;
    w.always_on_top = true;
    w.skip_taskbar = true;
    return w;
}

constexpr BuiltInConfiguration kConfig{
    Identity{"LUMORA", "0.1.0", "com.lumora.assistant"},
    {main_window(), copilot_window()},
    BuildSettings{"../dist", "http://localhost:1420/"},
    SecuritySettings{},
    {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"},
};

// A round badge: the accent colour inside a circle, transparent outside, a soft edge.
constexpr std::array<std::uint8_t, kIconBytes> make_icon() {
    std::array<std::uint8_t, kIconBytes> px{};
    // The centre lies between pixels at 15.5, so coordinates are doubled to stay in whole numbers.
    constexpr int c2 = kIconSide - 1;  // centre * 2
    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            const int dx = 2 * x - c2, dy = 2 * y - c2;
            const int d2 = dx * dx + dy * dy;  // (2r)^2
            const std::size_t i = static_cast<std::size_t>(y * kIconSide + x) * 4;
            // In row 15, x = 0 gives 31² + 1² = 962, above 961, and stays transparent; x = 1 gives
            // 842, above 784, and gets the half-opaque edge; x = 2 gives 730 and is solid.
            if (d2 > 31 * 31) continue;
            const bool edge = d2 > 28 * 28;
            px[i + 0] = 0x6d;
            px[i + 1] = 0x5d;
            px[i + 2] = 0xfc;
            px[i + 3] = edge ? 0x80 : 0xff;
        }
    }
    return px;
}

constexpr auto kIcon = make_icon();

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        // A lone "0" passes, but a zero followed by another digit does not, so "01.0.0" is
        // refused.
        if (text.empty() || (text.size() > 1 && text.front() == '0' && text[1] >= '0' && text[1] <= '9'))
            return std::nullopt;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *parts[i]);
        // A number too large for int also ends here, since from_chars reports it as an error.
        if (ec != std::errc() || end == text.data()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (i < 2) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
    }
    // Text left after the third number, as in "0.1.0-beta", makes the whole version invalid.
    if (!text.empty()) return std::nullopt;
    return v;
}

std::span<const std::uint8_t, kIconBytes> default_window_icon() { return kIcon; }

const BuiltInConfiguration& builtin_configuration() { return kConfig; }

BuiltInContext build_app_context(const EmbeddedAssetTable& assets) {
    const auto version = parse_semver(kConfig.identity.version);
    if (!version) throw std::logic_error("the built-in version is not a semantic version");
    PackageDescription package{kConfig.identity.product_name, *version, "kestrel", "", ""};
    // The context stores the address of the asset table, so the table must outlive it.
    return BuiltInContext{kConfig, package, default_window_icon(), shell_access_table(), &assets};
}

}  // namespace lumora::app
