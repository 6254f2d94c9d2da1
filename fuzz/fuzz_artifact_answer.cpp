// The stored form of a model's answer to an artifact prompt, over arbitrary answers: the
// stored text parses as JSON (and is then a piece of the answer, never re-encoded), or it is
// the wrapper {"content": the whole answer}. Nothing may throw.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "services/artifacts/cleaning.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const std::string stored = artifacts::artifact_content_of(answer);
    const auto parsed = json::parse(stored);
    require(parsed.ok());
    if (stored == artifacts::wrap_answer(answer)) {
        require(parsed->is_object() && parsed->size() == 1 && parsed->at("content").is_string());
        if (utf8::is_valid(answer)) require(parsed->at("content").get_ref<const std::string&>() == answer);
    } else {
        require(answer.find(stored) != std::string_view::npos);
        require(!stored.empty() && (stored.front() == '{' || stored.front() == '['));
    }
    return 0;
}
