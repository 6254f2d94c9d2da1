// The lecture intelligence summary: read from the model's reply (every field has a default,
// snake_case and camelCase keys both accepted) and stored, written with its snake_case keys, as
// the content of the lecture's `lecture_intelligence` artifact.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::records {

struct TextbookSummary {
    std::string executive_summary;
    std::vector<json::Value> discussion_points;  // any JSON, stored as given
    std::vector<std::string> key_takeaways;
    std::optional<json::Value> crm_metadata;  // follow-up block; null reads as absent
};
constexpr auto describe(json::Tag<TextbookSummary>) {
    using T = TextbookSummary;
    return json::record_with_defaults<T>(
        "TextbookSummary", json::field("executive_summary", &T::executive_summary).alias("executiveSummary"),
        json::field("discussion_points", &T::discussion_points).alias("discussionPoints"),
        json::field("key_takeaways", &T::key_takeaways).alias("keyTakeaways"),
        json::field("crm_metadata", &T::crm_metadata).alias("crmMetadata"));
}

// From a complete text (only white space after the record); errors carry positions.
Result<TextbookSummary, std::string> deserialize_textbook_summary(std::string_view text);
// From an already parsed value (its object keys visited in byte order); errors carry none.
Result<TextbookSummary, std::string> parse_textbook_summary_value(json::Value value);
// The stored form: snake_case keys in declaration order.
std::string textbook_summary_to_json(const TextbookSummary& summary);
// A generic object of the same four keys. Its text would list the keys in byte order, so it is
// never what gets stored.
json::Value textbook_summary_to_value(const TextbookSummary& summary);

}  // namespace lumora::records
