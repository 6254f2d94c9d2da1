// The average hash of arbitrary bytes, as an extension snapshot or a file named by a page
// would bring them: the header check, the decoder and the 8 x 8 reduction never crash, and
// images beyond the size limits are refused before their pixels are decoded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/keyframes/hash.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > lumora::keyframes::kMaxImageFileBytes) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The name only gates on a known extension; the format comes from the bytes.
    auto hash = lumora::keyframes::average_hash_bytes(bytes, "frame.png");
    if (!hash.ok() && !hash.error().message().starts_with(lumora::keyframes::kHashFailedPrefix)) std::abort();
    auto other = lumora::keyframes::average_hash_bytes(bytes, "frame");
    if (other.ok()) std::abort();  // no known extension: never decoded
    return 0;
}
