// Feeds arbitrary text to the readers of the one-shot AI questions: the teaching mode's reply,
// the folder question's response body and stored summary, and a stored vector. Nothing may
// crash or throw; a teaching answer always writes as JSON; the direct vector reader answers
// exactly what the strict JSON reader does (same narrowing to float).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/codec.hpp"
#include "services/chat/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto answer = chat::read_teaching_reply(text, "deep");
    const std::string written = json::to_json(answer);
    if (!json::parse(written).ok()) std::abort();
    if (answer.persona != "deep") std::abort();

    auto folder = chat::read_folder_answer(text);
    if (folder.ok() != json::parse(text).ok()) std::abort();
    (void)chat::folder_summary_of(text);

    const auto fast = chat::read_stored_vector(text);
    const auto strict = chat::read_stored_vector_strict(text);
    if (fast.has_value() != strict.has_value()) std::abort();
    if (fast) {
        if (fast->size() != strict->size()) std::abort();
        for (std::size_t i = 0; i < fast->size(); ++i) {
            const float a = (*fast)[i], b = (*strict)[i];
            if (!(a == b) && !(std::isnan(a) && std::isnan(b))) std::abort();
        }
        (void)chat::cosine_f32(*fast, *strict);
    }
    return 0;
}
