/*
 * Parses the content, adds the entry as one string element and serializes the whole array again,
 * so the original spacing is lost.
 */
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/live/action_items.hpp"

namespace lumora::live {

std::optional<std::string> append_entry(std::string_view content, std::string_view entry) {
    auto parsed = json::parse(content);
    if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
    parsed->push_back(std::string(entry));
    return json::to_compact(*parsed);
}

}  // namespace lumora::live
