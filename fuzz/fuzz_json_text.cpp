// Feeds arbitrary bytes to the strict text reader; every outcome must be a value or an
// error text, and a parsed value must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::json;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = parse(text);
    if (!v.ok()) {
        if (v.error().find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    const std::string once = to_compact(*v);
    auto again = parse(once);
    if (!again.ok() || to_compact(*again) != once) std::abort();
    (void)to_pretty(*v);
    return 0;
}
