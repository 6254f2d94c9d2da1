// Feeds arbitrary bytes to the meeting-intelligence summary reader (fence clean-up, repair,
// the four readings and the fallback). Nothing may crash or throw; the summary's stored form
// must read back as itself, and its value form must hold the same four fields.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/writer.hpp"
#include "services/pipeline/answers.hpp"
#include "services/pipeline/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string_view cleaned = pipeline::strip_json_fences(text);
    if (cleaned.data() < text.data() || cleaned.data() + cleaned.size() > text.data() + text.size()) std::abort();
    (void)pipeline::repair_model_json(text);

    const auto summary = pipeline::parse_textbook_summary(text);
    const std::string stored = records::textbook_summary_to_json(summary);
    auto back = records::deserialize_textbook_summary(stored);
    if (!back.ok()) std::abort();
    if (records::textbook_summary_to_json(*back) != stored) std::abort();
    const auto value = records::textbook_summary_to_value(summary);
    if (!value.is_object() || value.size() != 4) std::abort();
    (void)json::to_compact(value);
    return 0;
}
