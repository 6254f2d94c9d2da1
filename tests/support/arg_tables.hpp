// Table tests of argument types: a JSON argument and the exact outcome (the redacted debug
// form of the decoded value, or "error: " and the decode text). Every value that decodes
// must also survive the round trip of args_roundtrip.hpp (written with its field table and
// read back), which catches a wrong key, kind or optionality in a table without restating it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "support/args_roundtrip.hpp"
#include "support/decode_outcome.hpp"

namespace lumora::test {

struct ArgCase {
    const char* input;    // JSON text of the argument value
    const char* outcome;  // debug form, or "error: " + decode text
};

// The outcome of decoding the JSON text `input` as an argument value of type T; a decoded
// value must also survive the round trip.
template <class T>
std::string arg_outcome(std::string_view input) {
    std::string outcome = value_outcome<T>(input);
    if (auto v = json::parse(input); v.ok() && json::decode<T>(*v).ok()) {
        EXPECT_EQ(round_trip_failure<T>(*v), "") << input;
    }
    return outcome;
}

template <class T>
void expect_outcomes(std::initializer_list<ArgCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(arg_outcome<T>(c.input), c.outcome) << "input: " << c.input;
}

}  // namespace lumora::test
