// Whether the browser extension is alive, judged by its heartbeat file: the extension message
// router rewrites <default root>/Data/temp/extension_heartbeat.txt with the current time in
// decimal milliseconds since the Unix epoch on every HEARTBEAT. The default root is used also
// after the storage root moved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "types/records/extension.hpp"

namespace lumora::extension {

inline constexpr std::int64_t kHeartbeatWindowMs = 9999;

// <default root>/Data/temp/extension_heartbeat.txt
std::filesystem::path heartbeat_file(const std::filesystem::path& default_root);

// The file's time: Unicode white space trimmed from both ends, then a signed 64-bit decimal
// integer with an optional "+" or "-" and nothing else. Nothing otherwise.
std::optional<std::int64_t> parse_heartbeat(std::string_view text);

// native_messaging_status: Connected when the heartbeat file reads (UTF-8) and parses and its
// time is at most 9999 ms before `now_ms` (a time in the future counts too); otherwise
// Disconnected. Never fails; takes no lock, so a file caught half-written reads Disconnected.
records::NativeConnectionState connection_state(const std::filesystem::path& default_root, std::int64_t now_ms);

}  // namespace lumora::extension
