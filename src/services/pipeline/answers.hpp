// Reading a model's answer as JSON: the fence clean-up every pipeline answer goes through, the
// one-document parse after it, and the string elements of an array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace lumora::pipeline {

// Trims Unicode white space at both ends; removes every leading "```json", then every leading
// "```", then every trailing "```"; trims again. Nothing else is removed.
std::string_view strip_json_fences(std::string_view answer);

// The text as one JSON document (white space may follow the value, nothing else), or nothing.
std::optional<json::Value> parse_document(std::string_view text);

// strip_json_fences, then parse_document.
std::optional<json::Value> parse_answer(std::string_view answer);

// The elements of `array` that are JSON strings, in order; anything else (and a value that is
// not an array) gives none.
std::vector<std::string> json_string_list(const json::Value& array);

// The member `key` of `object` when it is a JSON string; nothing when `object` is not an object.
std::optional<std::string> string_member(const json::Value& object, std::string_view key);
// The member `key` of `object` when it is a JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> int64_member(const json::Value& object, std::string_view key);
// The member `key` of `object` when it is any JSON number.
std::optional<double> number_member(const json::Value& object, std::string_view key);
// The member `key` of `object`, whatever it holds; null when it is missing.
json::Value any_member(const json::Value& object, std::string_view key);

}  // namespace lumora::pipeline
