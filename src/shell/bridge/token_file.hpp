// The bridge's token file: <runtime dir>/bridge.json, {"port":N,"token":"…","pid":N}, created
// 0600 under a temporary name (O_EXCL) and renamed into place, so it is never readable by
// anyone else, not even for a moment. lumora-invoke reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace lumora::bridge {

struct BridgeAddress {
    std::uint16_t port = 0;
    std::string token;
};

std::filesystem::path token_file_path(const std::filesystem::path& runtime_dir);
Result<void, std::string> write_token_file(const std::filesystem::path& file, const BridgeAddress& address);
Result<BridgeAddress, std::string> read_token_file(const std::filesystem::path& file);

}  // namespace lumora::bridge
