// The strict Base64 decoder that takes media from the page and the extension.
#include <gtest/gtest.h>

#include "core/base64.hpp"

namespace lumora {
namespace {

TEST(Base64Test, DecodesTheStandardAlphabetWithPadding) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"AAEC", std::string("\x00\x01\x02", 3)},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"////", "\xff\xff\xff"},
    };
    for (const auto& c : cases) {
        auto r = base64::decode_strict(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.bytes) << c.text;
    }
}

TEST(Base64Test, RefusesEverythingElseNamingTheByteNotTheText) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"Zg", "Invalid input length: 2"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zm9v\n", "Invalid input length: 5"},
        {"Zm 9", "Invalid symbol 32, offset 2."},
        {"Zm9v\nYmE", "Invalid symbol 10, offset 4."},
        {"Zm9-", "Invalid symbol 45, offset 3."},  // URL-safe alphabet
        {"Zm_v", "Invalid symbol 95, offset 2."},
        {"Zg==Zm9v", "Invalid padding"},  // padding inside the text
        {"Z===", "Invalid padding"},
        {"====", "Invalid padding"},
        {"Zm=v", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},  // unused bits set
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"\xc3\xa9\xc3\xa9", "Invalid symbol 195, offset 0."},
    };
    for (const auto& c : cases) {
        auto r = base64::decode_strict(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryLengthRemainder) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t len : {254u, 255u, 256u}) {
        const std::string src = bytes.substr(0, len);
        std::string text;
        for (std::size_t i = 0; i < src.size(); i += 3) {
            const auto b0 = static_cast<unsigned char>(src[i]);
            const auto b1 = i + 1 < src.size() ? static_cast<unsigned char>(src[i + 1]) : 0u;
            const auto b2 = i + 2 < src.size() ? static_cast<unsigned char>(src[i + 2]) : 0u;
            text += kAlphabet[b0 >> 2];
            text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
            text += i + 1 < src.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
            text += i + 2 < src.size() ? kAlphabet[b2 & 63] : '=';
        }
        auto r = base64::decode_strict(text);
        ASSERT_TRUE(r.ok()) << len << ": " << r.error();
        EXPECT_EQ(*r, src) << len;
    }
}

// Long texts go through the block-wise passes: they must give the same bytes, and a
// fault anywhere in it (first group, middle, last whole group, padded tail) the same error as
// a short text would, naming the first faulty byte and its offset in the whole text.
TEST(Base64Test, LongTextsDecodeAndNameTheirFirstFaultExactly) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    for (std::size_t len : {2998u, 2999u, 3000u}) {
        const std::string src = bytes.substr(0, len);
        const std::string text = base64::encode(src);
        auto r = base64::decode_strict(text);
        ASSERT_TRUE(r.ok()) << len << ": " << r.error();
        EXPECT_EQ(*r, src) << len;
    }

    const std::string text = base64::encode(bytes.substr(0, 2999));  // ends in one "="
    ASSERT_EQ(text.size(), 4000u);
    struct Case {
        std::size_t offset;
        char byte;
        std::string error;
    } cases[] = {
        {0, ' ', "Invalid symbol 32, offset 0."},
        {1, '-', "Invalid symbol 45, offset 1."},
        {2001, '\n', "Invalid symbol 10, offset 2001."},
        {2002, '=', "Invalid padding"},
        {3995, '\xff', "Invalid symbol 255, offset 3995."},  // last whole group
        {3997, '_', "Invalid symbol 95, offset 3997."},     // padded tail
    };
    for (const auto& c : cases) {
        std::string bad = text;
        bad[c.offset] = c.byte;
        auto r = base64::decode_strict(bad);
        ASSERT_FALSE(r.ok()) << c.offset;
        EXPECT_EQ(r.error(), c.error) << c.offset;
    }
    // Every byte value inside a long run: the 64 symbols decode to bytes that encode back to
    // the same text; each of the other 192 values is named as the fault.
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 0; b < 256; ++b) {
        std::string t = text;
        t[37] = static_cast<char>(b);
        auto d = base64::decode_strict(t);
        if (kAlphabet.find(static_cast<char>(b)) != std::string_view::npos) {
            ASSERT_TRUE(d.ok()) << b << ": " << d.error();
            EXPECT_EQ(base64::encode(*d), t) << b;
        } else {
            ASSERT_FALSE(d.ok()) << b;
            EXPECT_EQ(d.error(), b == '=' ? std::string("Invalid padding")
                                          : "Invalid symbol " + std::to_string(b) + ", offset 37.");
        }
    }
    // Two faults: the first one in the text is named, wherever the second one is.
    std::string two = text;
    two[3001] = '*';
    two[17] = '.';
    auto r = base64::decode_strict(two);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid symbol 46, offset 17.");
    // Unused bits set in the last symbol of a long text.
    ASSERT_EQ(text[3999], '=');
    std::string loose = text;
    loose[3998] = 'B';  // value 1: a written last symbol of this group never has its low bits set
    r = base64::decode_strict(loose);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Invalid last symbol ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(", offset 3998."), std::string::npos) << r.error();
}

}  // namespace
}  // namespace lumora
