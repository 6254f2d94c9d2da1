/*
 * Reads the heartbeat file afresh on each call, parses its text as a time and compares that with
 * the caller's clock. A missing, unreadable or malformed file gives the same answer as a stale
 * one.
 */
#include "services/extension/status.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace lumora::extension {

std::filesystem::path heartbeat_file(const std::filesystem::path& default_root) {
    return default_root / "Data" / "temp" / "extension_heartbeat.txt";
}

std::optional<std::int64_t> parse_heartbeat(std::string_view text) {
    text = text::trim_white_space(text);
    // std::from_chars takes a leading minus but no plus, so the plus is stripped first. Without
    // the second check, "+-5" would then read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;  // "+-5"
    }
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A number beyond the 64-bit range ends here too, through ec.
    if (ec != std::errc{} || ptr != end) return std::nullopt;  // empty, a lone sign, trailing characters
    return value;
}

records::NativeConnectionState connection_state(const std::filesystem::path& default_root, std::int64_t now_ms) {
    using records::NativeConnectionState;
    std::ifstream in(heartbeat_file(default_root), std::ios::binary);
    if (!in) return NativeConnectionState::Disconnected;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || !utf8::is_valid(text)) return NativeConnectionState::Disconnected;
    const auto written = parse_heartbeat(text);
    if (!written) return NativeConnectionState::Disconnected;
    // now - written <= 9999, without the overflow a far-away time would cause.
    if (now_ms < std::numeric_limits<std::int64_t>::min() + kHeartbeatWindowMs) return NativeConnectionState::Connected;
    // With now_ms at 100000 the limit is 90001: a heartbeat written at 90001 still counts, one
    // written at 90000 does not.
    return *written >= now_ms - kHeartbeatWindowMs ? NativeConnectionState::Connected
                                                   : NativeConnectionState::Disconnected;
}

}  // namespace lumora::extension
