/*
 * Turns a model's answer into JSON for storage: an answer that is already a JSON object or array
 * is kept, and any other text is quoted inside a small object.
 */
#include "services/artifacts/cleaning.hpp"

#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"

namespace lumora::artifacts {

std::string wrap_answer(std::string_view answer) {
    std::string out = "{\"content\":";
    json::append_quoted(out, answer);
    out += '}';
    return out;
}

std::string artifact_content_of(std::string_view answer) {
    const std::string_view trimmed = text::trim_white_space(answer);
    if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '[')) return wrap_answer(answer);
    // For example, {"a":1} followed directly by a closing fence is stored as {"a":1}.
    std::string_view s = answer;
    while (s.starts_with("```json")) s.remove_prefix(7);
    while (s.starts_with("```")) s.remove_prefix(3);
    while (s.ends_with("```")) s.remove_suffix(3);
    s = text::trim_white_space(s);
    if (json::parse(s).ok()) return std::string(s);
    return wrap_answer(answer);
}

}  // namespace lumora::artifacts
