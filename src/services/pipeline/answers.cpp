/*
 * Turns a model's text into JSON and picks typed values out of it, with failure shown as an empty
 * result and no error text. Answers pass through the fence removal and then the parser; the member
 * readers share one lookup and differ only in the types they accept.
 */
#include "services/pipeline/answers.hpp"

#include <cstdint>
#include <limits>

#include "core/white_space.hpp"
#include "json/codec.hpp"

namespace lumora::pipeline {

std::string_view strip_json_fences(std::string_view s) {
    // The fence tests look only at the very ends, so outer white space must go first:
    // "\n```json\n{}\n```\n" becomes "\n{}\n" after the loops and "{}" after the last trim. The
    // result is a view into the caller's text and must not outlive it.
    s = text::trim_white_space(s);
    while (s.starts_with("```json")) s.remove_prefix(7);
    while (s.starts_with("```")) s.remove_prefix(3);
    while (s.ends_with("```")) s.remove_suffix(3);
    return text::trim_white_space(s);
}

std::optional<json::Value> parse_document(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed.ok()) return std::nullopt;
    return std::move(*parsed);
}

std::optional<json::Value> parse_answer(std::string_view answer) { return parse_document(strip_json_fences(answer)); }

std::vector<std::string> json_string_list(const json::Value& array) {
    std::vector<std::string> out;
    if (!array.is_array()) return out;
    for (const auto& item : array)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

namespace {

// The pointer refers into `object` and is good only while that stays unchanged. A member that
// holds JSON null still gives a non-null pointer.
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> int64_member(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    if (!v) return std::nullopt;
    // Unsigned values need their own range test: 9223372036854775808 is one past the signed
    // maximum and gives nothing, where a bare cast would make it negative.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> number_member(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

json::Value any_member(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    return v ? *v : json::Value();
}

}  // namespace lumora::pipeline
