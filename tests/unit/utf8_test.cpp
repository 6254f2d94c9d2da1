// UTF-8 validation: the length of the valid prefix, which the JSON reader and the message
// excerpts rely on.
#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace lumora {
namespace {

// ASCII is skipped 32 and 8 bytes at a time: a faulty sequence must be found at every offset
// within and across those steps, after plain ASCII and after valid multi-byte characters.
TEST(Utf8Test, ValidPrefixStopsAtTheFirstFaultAtEveryOffset) {
    const struct {
        const char* name;
        std::string bytes;
    } faults[] = {
        {"lone continuation byte", "\x80"},
        {"byte never used", "\xff"},
        {"overlong two-byte form", "\xc0\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"three-byte character cut short", "\xe2\x82"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
    };
    for (const std::string& fill : {std::string("a"), std::string("\xc3\xa9")}) {
        for (std::size_t at = 0; at < 80; ++at) {
            std::string head;
            while (head.size() + fill.size() <= at) head += fill;
            for (const auto& f : faults) {
                const std::string text = head + f.bytes + std::string(40, 'z');
                EXPECT_EQ(utf8::valid_prefix(text), head.size()) << f.name << " after " << head.size() << " bytes";
                EXPECT_FALSE(utf8::is_valid(text)) << f.name;
            }
            const std::string valid = head + "\xe2\x82\xac" + std::string(at, 'q') + "\xf0\x9f\x8e\x93";
            EXPECT_EQ(utf8::valid_prefix(valid), valid.size()) << head.size();
        }
    }
    EXPECT_EQ(utf8::valid_prefix(""), 0u);
}

}  // namespace
}  // namespace lumora
