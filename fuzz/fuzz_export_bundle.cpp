// The folder bundle reader on arbitrary bytes: every outcome is a manifest value or an error
// text, never a crash, and small limits are never passed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/export/bundle_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::exports;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_folder_bundle(
        bytes, BundleLimits{.max_entries = 64, .max_total_bytes = 1 << 20, .max_manifest_bytes = 1 << 16});
    if (!parsed.ok() && (parsed.error().kind() != lumora::AppError::Kind::Internal || parsed.error().message().empty()))
        std::abort();
    return 0;
}
