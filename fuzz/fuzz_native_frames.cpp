// The native-messaging frame reader on any byte stream, cut into reads of any size: it never
// reads past a frame, never hands out a body above the limit, and every body it hands out goes
// through the UTF-8 repair and the envelope reader to a value or an error text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/utf8.hpp"
#include "shell/native_host/frames.hpp"
#include "types/records/extension.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 7;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t pos = 0;
    const native_host::ReadFn read = [&](char* buf, std::size_t n) -> ssize_t {
        const std::size_t k = std::min({n, step, input.size() - pos});
        std::memcpy(buf, input.data() + pos, k);
        pos += k;
        return static_cast<ssize_t>(k);
    };
    std::string body;
    std::size_t consumed = 0;
    while (true) {
        const std::size_t before = pos;
        std::uint32_t announced = 0;
        const auto status = native_host::read_frame(read, body, &announced);
        if (status == native_host::FrameStatus::TooLarge) {
            require(announced > native_host::kMaxIncomingFrame && pos == before + 4);
            break;
        }
        if (status == native_host::FrameStatus::End) {
            require(pos == input.size());
            break;
        }
        consumed += 4 + body.size();
        require(pos == consumed && body.size() <= native_host::kMaxIncomingFrame);
        require(native_host::encode_frame(body) == input.substr(before, pos - before));
        const std::string text = utf8::is_valid(body) ? body : utf8::lossy(body);
        require(utf8::is_valid(text));
        auto m = records::deserialize_native_message(text);
        if (m.ok()) {
            auto back = records::deserialize_native_message(records::serialize_native_message(*m));
            require(back.ok());
        } else {
            require(!m.error().empty());
        }
    }
    return 0;
}
