// Table checks of commands that must fail with an exact error text.
#pragma once

#include <gtest/gtest.h>

#include <span>

#include "support/command_harness.hpp"

namespace lumora::test {

struct ExpectedError {
    const char* command;
    const char* args;   // the call's JSON text
    const char* error;  // the exact error text
};

inline void expect_errors(CommandHarness& h, std::span<const ExpectedError> calls) {
    for (const auto& c : calls) {
        const auto answer = h.invoke(c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
        EXPECT_EQ(answer.error_text(), c.error) << c.command << " " << c.args;
    }
}

inline void expect_errors(CommandHarness& h, std::initializer_list<ExpectedError> calls) {
    expect_errors(h, std::span<const ExpectedError>(calls.begin(), calls.size()));
}

}  // namespace lumora::test
