// How stored setting texts, secrets and storage paths are read.
#include <gtest/gtest.h>

#include "core/white_space.hpp"
#include "services/settings/credentials.hpp"
#include "services/settings/store.hpp"
#include "services/storage/files.hpp"

namespace lumora {
namespace {

// Pins how raw setting text becomes typed values: retry counts, flags, secrets, provider ids and
// storage roots. The tests pass literals straight to free functions and share no state, so they
// can run in any order. The parsers for numbers and flags take the text exactly as stored, while
// the secret check ignores outer white space, and that difference is deliberate in the tables
// below. White space means the Unicode property, given here as raw UTF-8 bytes. The path test at
// the end compares whole components instead of characters.
TEST(SettingsTextTest, RetriesAcceptOneSignThenDigitsWithinI32) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> want;
    };
    // The range is checked, not clamped: 2147483647 is read, and one more gives nullopt. The
    // 20-digit row does not fit in 64 bits either, so a parser that adds up digits in a wider type
    // and compares at the end would still have to notice the overflow.
    const Case cases[] = {
        {"5", 5},
        {"+7", 7},
        {"-1", -1},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(settings::read_i32(c.text), c.want) << '"' << c.text << '"';
}

// There is no trimming and no case folding, so " true" reads as false. A reader that trimmed first
// would switch on settings that are off today.
TEST(SettingsTextTest, OnlyTheExactTextTrueIsTrue) {
    for (const char* t : {"true"}) EXPECT_TRUE(settings::read_flag(t));
    for (const char* t : {"TRUE", "True", " true", "true ", "1", "yes", ""}) EXPECT_FALSE(settings::read_flag(t)) << t;
}

TEST(SettingsTextTest, BlankIsUnicodeWhiteSpace) {
    // White_Space: includes NEL, NBSP, FIGURE SPACE, NARROW NBSP, IDEOGRAPHIC SPACE, LINE SEPARATOR.
    for (const char* t : {"", " ", "\t\n\r\v\f", "\xc2\x85", "\xc2\xa0", "\xe2\x80\x87", "\xe2\x80\xaf", "\xe3\x80\x80",
                          "\xe2\x80\xa8 \xc2\xa0"})
        EXPECT_TRUE(text::is_blank(t)) << t;
    // Not White_Space: information separators U+001C..U+001F, ZERO WIDTH SPACE, BOM.
    for (const char* t : {"\x1c", "\x1f", "\xe2\x80\x8b", "\xef\xbb\xbf", "a", " x "})
        EXPECT_FALSE(text::is_blank(t)) << t;
    EXPECT_EQ(text::trim_white_space("\xc2\xa0 sk-1 \xe2\x80\xaf\n"), "sk-1");
    EXPECT_EQ(text::trim_white_space("a b"), "a b");
    EXPECT_TRUE(text::has_outer_white_space("/x/y\xc2\xa0"));
    // Only the two ends count, so the blank after the inner slash does not matter.
    EXPECT_FALSE(text::has_outer_white_space("/x/ y"));
    // Invalid UTF-8 is never white space and never trimmed away.
    EXPECT_EQ(text::trim_white_space(" \xff "), "\xff");
}

// The text " true " is refused here although read_flag calls it false, so the comparison with
// "true" has to ignore outer blanks. Case still matters: "True" is usable as a secret.
TEST(SettingsTextTest, FlagsAndBlanksAreNeverSecrets) {
    for (const char* t : {"true", " true ", "", "  ", "\xc2\xa0"}) EXPECT_FALSE(settings::usable_secret(t)) << t;
    for (const char* t : {"sk-1", " sk-1 ", "True", "truex"}) EXPECT_TRUE(settings::usable_secret(t)) << t;
}

TEST(SettingsTextTest, AccountsAndProviderIds) {
    // Only this exact id maps to the account with the key suffix. The bare "gemini" and the
    // differently cased id come back unchanged, so the prefix is not simply stripped.
    EXPECT_EQ(settings::account_for_provider_id("lumora.gemini"), "gemini_api_key");
    EXPECT_EQ(settings::account_for_provider_id("gemini"), "gemini");
    EXPECT_EQ(settings::account_for_provider_id("lumora.Gemini"), "lumora.Gemini");
    EXPECT_EQ(settings::provider_id_for("openai"), "lumora.openai");
    EXPECT_EQ(settings::provider_id_for("lumora.openai"), "lumora.openai");
    // The prefix test includes the dot, so plain "lumora" counts as a name without a prefix and
    // gets one.
    EXPECT_EQ(settings::provider_id_for("lumora"), "lumora.lumora");
    EXPECT_EQ(settings::provider_id_for("Lumora.x"), "lumora.Lumora.x");
    EXPECT_TRUE(settings::is_gemini("gemini"));
    EXPECT_TRUE(settings::is_gemini("lumora.gemini"));
    EXPECT_FALSE(settings::is_gemini("Gemini"));
}

TEST(StoragePathTest, RootsCompareByComponents) {
    using std::filesystem::path;
    // A std::filesystem path ending in a slash has an extra empty last component, so plain path
    // equality would call these two different.
    EXPECT_TRUE(storage::same_root("/a/b", "/a/b/"));
    EXPECT_TRUE(storage::same_root("/a/b//", "/a/b"));
    EXPECT_FALSE(storage::same_root("/a/b", "/a/B"));
    EXPECT_FALSE(storage::same_root("/a/b", "/a/b/c"));
    // The root must survive stripping; removing its only slash would leave an empty path.
    EXPECT_EQ(storage::strip_trailing_separators("/"), path("/"));
    EXPECT_EQ(storage::strip_trailing_separators("///"), path("/"));

    EXPECT_TRUE(storage::is_within("/x/LUMORA/sub", "/x/LUMORA"));
    EXPECT_TRUE(storage::is_within("/x/LUMORA", "/x/LUMORA/"));
    // A plain text prefix test would accept this one, since "/x/LUMORA2" starts with "/x/LUMORA".
    // Comparing components keeps the sibling folder out.
    EXPECT_FALSE(storage::is_within("/x/LUMORA2", "/x/LUMORA"));
    EXPECT_FALSE(storage::is_within("/x", "/x/LUMORA"));
    EXPECT_TRUE(storage::is_within("/anything", "/"));
}

}  // namespace
}  // namespace lumora
