/*
 * Binds TextbookSummary to the JSON codec: text or a parsed value decodes to a record or an error
 * string, and a record encodes to text or a generic value.
 */
#include "types/records/summary.hpp"

namespace lumora::records {

Result<TextbookSummary, std::string> deserialize_textbook_summary(std::string_view text) {
    return json::decode_text<TextbookSummary>(text);
}

Result<TextbookSummary, std::string> parse_textbook_summary_value(json::Value value) {
    return json::decode<TextbookSummary>(std::move(value));
}

std::string textbook_summary_to_json(const TextbookSummary& summary) { return json::to_json(summary); }

json::Value textbook_summary_to_value(const TextbookSummary& summary) { return json::to_value(summary); }

}  // namespace lumora::records
