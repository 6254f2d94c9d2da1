// The reader of stored hash texts over arbitrary text, and value -> text -> value round trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/keyframes/hash.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::keyframes;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = read_hash_text(text)) {
        const auto written = hash_text(*value);
        if (written.size() != 18 || read_hash_text(written) != value) std::abort();
    }
    std::uint64_t v = 0;
    std::memcpy(&v, data, size < sizeof v ? size : sizeof v);
    const auto written = hash_text(v);
    if (written.size() != 18 || !written.starts_with("0x") || read_hash_text(written) != v) std::abort();
    // Any number of extra prefixes reads the same.
    if (read_hash_text("0x" + written) != v) std::abort();
    return 0;
}
