// The strict Base64 decoder and the session-id rule on any bytes. A text the decoder accepts
// is the one canonical encoding of its bytes: encoding them again gives the same text, so no
// two texts decode to the same bytes and nothing outside the alphabet slips through. A
// refused text names an offset inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base64.hpp"
#include "core/ids.hpp"

namespace {

std::string encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(bytes[i]);
        const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
        const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0u;
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += i + 1 < bytes.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[b2 & 63] : '=';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = lumora::base64::decode_strict(text);
    if (decoded.ok()) {
        if (decoded->size() != text.size() / 4 * 3 - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0))
            std::abort();
        if (encode(*decoded) != text) std::abort();
    } else {
        const auto& e = decoded.error();
        const auto at = e.find(", offset ");
        if (at != std::string::npos && std::stoul(e.substr(at + 9)) >= size) std::abort();
    }
    if (lumora::ids::is_valid_session_id(text) &&
        (size == 0 || size > lumora::ids::kMaxSessionIdBytes || text.find_first_of("/\\:") != std::string_view::npos))
        std::abort();
    return 0;
}
