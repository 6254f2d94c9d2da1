// Table-test helpers for typed JSON: the outcome of a decode as one comparable text, the
// value's debug form or "error: " followed by the error text.
#pragma once

#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace lumora::test {

template <class T, class R>
std::string outcome_of(const R& r) {
    return r.ok() ? json::debug_string(*r) : "error: " + r.error();
}

// Read from text with the strict reader.
template <class T>
std::string text_outcome(std::string_view text) {
    return outcome_of<T>(json::decode_text<T>(text));
}

// Parsed to a generic value first, then decoded from it.
template <class T>
std::string value_outcome(std::string_view text) {
    auto v = json::parse(text);
    if (!v.ok()) return "bad test input: " + v.error();
    return outcome_of<T>(json::decode<T>(std::move(*v)));
}

struct Case {
    std::string_view input;
    std::string_view outcome;
};

}  // namespace lumora::test
