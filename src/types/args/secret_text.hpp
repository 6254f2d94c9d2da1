// A text argument that is a secret of its own (a folder password), sent as a JSON string.
// A value of another JSON type fails with the usual text, the value itself left out:
//   invalid args `password` for command `lock_folder`: invalid type: integer `<redacted>`, expected a string
// Its debug form is <redacted>; it has no JSON form of its own, so no answer can carry it.
#pragma once

#include <string>

#include "json/codec.hpp"

namespace lumora::args {

struct SecretText {
    std::string value;
};

// The decoding error with the found value's text (the part between backticks, as in
// "integer `5`" or "boolean `true`") replaced by <redacted>.
json::DecodeError redact_found_value(const json::DecodeError& e);

}  // namespace lumora::args

namespace lumora::json {

template <>
struct Codec<args::SecretText> {
    static std::string label() { return "secret string"; }
    static std::string expecting() { return "a string"; }
    static args::SecretText from_value(Value&& v) {
        if (!v.is_string()) throw args::redact_found_value(invalid_type(describe(v), "a string"));
        return {std::move(v.get_ref<std::string&>())};
    }
    static args::SecretText from_text(TextReader& r) {
        if (detail::peek_value(r) == '"') {
            r.eat_char();
            return {r.parse_str()};
        }
        throw args::redact_found_value(r.peek_invalid_type("a string"));
    }
    static void debug(std::string& out, const args::SecretText&) { out += "<redacted>"; }
};

}  // namespace lumora::json
