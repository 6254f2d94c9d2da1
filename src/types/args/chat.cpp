/*
 * Converts a ChatScope to its stored text and variant name, and back, through its one JSON
 * description.
 */
#include "types/args/chat.hpp"

namespace lumora::args {

std::string scope_ref_json(const ChatScope& scope) { return json::to_json(scope); }

std::string_view scope_type(const ChatScope& scope) {
    std::string_view name;
    // Holding a MultiLecture, for example, sets name to "multi_lecture".
    json::Codec<ChatScope>::visit_active(scope, [&](const auto& alt, const auto&) { name = alt.name; });
    return name;
}

Result<ChatScope, std::string> read_scope_ref(std::string_view text) { return json::decode_text<ChatScope>(text); }

}  // namespace lumora::args
