/*
 * Decodes lecture filters from JSON text, either reporting a decoding error or dropping it.
 */
#include "types/args/library.hpp"

namespace lumora::args {

Result<FilterQuery, std::string> parse_filter_query(std::string_view text) {
    return json::decode_text<FilterQuery>(text);
}

std::optional<FilterQuery> lecture_filter(const std::optional<std::string>& filter_json) {
    if (!filter_json) return std::nullopt;
    auto parsed = parse_filter_query(*filter_json);
    // Text that fails to decode gives the same result as no filter.
    if (!parsed.ok()) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace lumora::args
