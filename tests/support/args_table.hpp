// Outcomes of argument decoding as one comparable text each: the redacted debug form of the
// decoded value, or "error: " and the error text.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "support/args_roundtrip.hpp"
#include "support/decode_outcome.hpp"
#include "types/args/take_arg.hpp"

namespace lumora::test {

// Decodes a JSON text (read by the strict reader into a generic value) as T, the way an
// argument value is decoded.
template <class T>
std::string decode_outcome(std::string_view json_text) {
    return value_outcome<T>(json_text);
}

// Reads argument `key` of command `cmd` as T from a whole argument object.
template <class T>
std::string arg_outcome(std::string_view cmd, std::string_view key, std::string_view args_json) {
    auto v = json::parse(args_json);
    if (!v.ok()) return "bad test input: " + v.error();
    args::Payload payload(std::move(*v));
    auto r = args::take_arg<T>(cmd, key, payload);
    return r.ok() ? json::debug_string(*r) : "error: " + r.error();
}

struct OutcomeCase {
    const char* input;
    std::string outcome;
};

// Each input decodes to its outcome, and a value that decodes survives the round trip.
template <class T, std::size_t N>
void check_cases(const OutcomeCase (&cases)[N]) {
    for (const auto& c : cases) {
        EXPECT_EQ(decode_outcome<T>(c.input), c.outcome) << c.input;
        EXPECT_EQ(round_trip_failure<T>(json::Value::parse(c.input)), "") << c.input;
    }
}

}  // namespace lumora::test
