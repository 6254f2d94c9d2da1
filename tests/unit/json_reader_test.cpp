/*
 * Pins down which JSON texts are accepted, what they decode to, and the exact message, line and
 * column of each failure. Two routes are exercised: parse, which builds a value and returns a
 * result to be tested with ok(), and a hand-driven TextReader, which skips a value and reports
 * trouble by throwing DecodeError. The skipping tests feed identical text to both routes and
 * demand identical messages, so a change to an error on one route has to be matched on the other.
 * Other tests sweep the position of one special byte through strings of up to 39 characters.
 */
#include <gtest/gtest.h>

#include "json/codec.hpp"

namespace lumora::json {
namespace {

struct ParseCase {
    std::string text;
    std::string expected;  // compact form of the value, or the error text
};

TEST(JsonTextReaderTest, SyntaxErrorsCarryExactPositions) {
    const ParseCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1,2,]", "trailing comma at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {R"({"a":1} x)", "trailing characters at line 1 column 9"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"tru e", "expected ident at line 1 column 4"},
        {R"("a\qb")", "invalid escape at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
        {"[\r\n1,\r\n  x]", "expected value at line 3 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        // ASSERT ends the test at the first text that is wrongly accepted, so error() is not read
        // from a successful result.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.expected) << c.text;
    }
}

TEST(JsonTextReaderTest, ValuesAndNumberKinds) {
    // A repeated key keeps its last value, and keys come out sorted. Integers hold their exact
    // digits from -9223372036854775808 up to 18446744073709551615; one step beyond either end the
    // number turns into a double and loses digits. Underflow is not an error: 1e-400 gives 0.0,
    // whereas 1e400 is rejected in the test above.
    const ParseCase cases[] = {
        {R"( {"b":1,"a":[true,false,null],"a":"last"} )", R"({"a":"last","b":1})"},
        {R"("\u00e9\ud83d\ude00\/\n")", "\"\xc3\xa9\xf0\x9f\x98\x80/\\n\""},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e18"},
        {"2.0", "2.0"},
        {"1e3", "1000.0"},
        {"1e-400", "0.0"},
        {"-0", "0"},
        {"[]", "[]"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(to_compact(*r), c.expected) << c.text;
    }
    // The compact text alone does not prove how a number is stored, so the kinds are checked
    // separately.
    EXPECT_TRUE(parse("18446744073709551615")->is_number_unsigned());
    EXPECT_TRUE(parse("-1")->is_number_integer());
    EXPECT_TRUE(parse("1e3")->is_number_float());
}

TEST(JsonTextReaderTest, DepthLimitAllows127Levels) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok).ok());
    std::string deep = std::string(128, '[') + std::string(128, ']');
    auto r = parse(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
    // Each level of `{"a":` takes five bytes, so 127 levels fill 635 bytes and the brace that
    // opens level 128 stands at column 636.
    std::string objects;
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse(objects + "1" + std::string(128, '}')).error(), "recursion limit exceeded at line 1 column 636");
}

// A value skipped under an unknown key fails exactly as the same value parsed.
TEST(JsonTextReaderTest, SkippedValuesFailLikeParsedOnes) {
    struct Rec {
        int a = 0;
    };
    // Some entries hold two problems or a split one, such as a cut-off UTF-8 sequence followed by
    // a bad escape, where both routes must choose the same error to report. The 130 brackets pass
    // the depth limit whether or not the enclosing object counts as a level, but the column shows
    // whether both routes count alike. The last entry puts sixteen ASCII bytes ahead of a lone
    // lead byte.
    const std::string values[] = {
        "nul",
        "tru",
        "[1,]",
        "[1 2]",
        R"({"a" 1})",
        R"({"a":1,})",
        "{1:2}",
        "01",
        "1.",
        "-",
        "1e400",
        "\"abc",
        "\"a\\qb\"",
        "\"a\x01\"",
        "\"\\ud800x\"",
        "\"\\udc00\"",
        "\"ab\xff\"",
        "\"\xe2\x82\\u0041\"",
        "\"\xe2\x82\\q\"",
        "\"\\u00e9\xff\"",
        "[\"x\", {\"k\": [tru]}]",
        std::string(130, '['),
        "\"0123456789abcdef\xc3\"",
    };
    for (const auto& v : values) {
        // The added brace follows the value directly, so `nul` meets `}` here instead of the end
        // of input, while the unterminated string swallows the brace and then runs out.
        const std::string text = R"({"unknown":)" + v + "}";
        auto parsed = parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        TextReader r(text);
        std::string skipped = "no error";
        try {
            // The reader walks the whole text from the opening brace, because the columns in the
            // messages count from the start of the line. If no call throws, "no error" stays in
            // place and the comparison fails, since parse did report an error.
            r.enter();
            bool first = true;
            (void)r.next_key(first);
            r.parse_object_colon();
            r.ignore_value();
            r.end_map();
        } catch (const DecodeError& e) { skipped = e.text(); }
        EXPECT_EQ(skipped, parsed.error()) << text;
    }
    // Well-formed values are skipped whole, the reader stopping right after them.
    for (const std::string v : {"null", "-1.5e3", R"("a\"\u00e9\ud83d\ude00")", R"([{"a":[]},{}])", "\"\xc3\xa9\""}) {
        // The space and comma show where skipping stops: for `null` the offset must be 4, with the
        // space unread and the comma not rejected.
        const std::string text = v + " ,";
        TextReader r(text);
        try {
            r.ignore_value();
        } catch (const DecodeError& e) { ADD_FAILURE() << v << ": " << e.text(); }
        EXPECT_EQ(r.offset(), v.size()) << v;
    }
}

// Strings are scanned sixteen and eight bytes at a time: a quote, backslash or control byte
// must be found at every offset within and across those steps, and bytes from 0x20 up
// (UTF-8 lead and continuation bytes included) never count as control bytes.
TEST(JsonTextReaderTest, StringScanFindsSpecialBytesAtEveryOffset) {
    // Lengths up to 39 reach past two sixteen-byte steps into a seven-byte remainder. Length 0
    // skips the inner loop and checks just the empty strings below it.
    for (std::size_t len = 0; len < 40; ++len) {
        for (std::size_t at = 0; at < len; ++at) {
            std::string body(len, 'x');
            for (char control : {'\x1f', '\x00'}) {
                body[at] = control;
                // The opening quote is column 1, so body[0] is column 2 and body[at] is column at
                // + 2.
                EXPECT_EQ(parse("\"" + body + "\"").error(),
                          "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                              std::to_string(at + 2));
            }
            body[at] = '"';
            // The early quote ends the string, and the next byte, an x or the original closing
            // quote, is neither a comma nor a bracket, so parsing must fail. A scan that missed
            // the quote could run on to the next one and accept the array.
            auto quoted = parse("[\"" + body + "\"]");
            ASSERT_FALSE(quoted.ok());
            // One byte becomes a two-character escape, so the source grows by one while the
            // decoded string is len characters long again.
            body.replace(at, 1, "\\n");
            auto escaped = parse("\"" + body + "\"");
            ASSERT_TRUE(escaped.ok()) << escaped.error();
            std::string expect(len, 'x');
            expect[at] = '\n';
            EXPECT_EQ(escaped->get<std::string>(), expect);
        }
        const std::string plain = "\"" + std::string(len, '\x7f') + "\"";
        EXPECT_EQ(parse(plain)->get<std::string>(), std::string(len, '\x7f'));
        std::string accents;
        // The repeated unit is three bytes long, so the lead bytes drift through all offsets of a
        // sixteen-byte step as the string grows.
        for (std::size_t k = 0; k < len; ++k) accents += "\xc3\xa9 ";
        auto wide = parse("\"" + accents + "\"");
        ASSERT_TRUE(wide.ok()) << wide.error();
        EXPECT_EQ(wide->get<std::string>(), accents);
    }
}

// Strings whose raw bytes are all ASCII skip the UTF-8 check: a byte from 0x80 up must be
// noticed at every offset of the sixteen- and eight-byte steps, before a closing quote or an
// escape, whether the string is parsed or skipped; valid characters there still pass.
TEST(JsonTextReaderTest, InvalidUtf8IsFoundAtEveryOffsetParsedOrSkipped) {
    // Turns both outcomes into text, so a skip can be compared directly with the error from parse.
    auto skip_error = [](const std::string& text) {
        TextReader r(text);
        try {
            r.ignore_value();
            r.end();
        } catch (const DecodeError& e) { return e.text(); }
        return std::string("no error");
    };
    for (std::size_t len = 1; len < 40; ++len) {
        for (std::size_t at = 0; at < len; ++at) {
            // The tails end the raw run at the closing quote, at a simple escape, or at a Unicode
            // escape with more raw bytes after it. A bad byte seen before the escape must still be
            // remembered when the string ends.
            for (const std::string tail : {"", "\\n", "\\u00e9yz"}) {
                std::string body(len, 'x');
                body[at] = '\xff';
                const std::string text = "\"" + body + tail + "\"";
                // The error is placed at the closing quote, not at the bad byte: a lone 0xff
                // between quotes makes three bytes and is reported at column 3, wherever the byte
                // sits in longer strings.
                const std::string expected =
                    "invalid unicode code point at line 1 column " + std::to_string(text.size());
                EXPECT_EQ(parse(text).error(), expected) << len << " " << at << " " << tail;
                EXPECT_EQ(skip_error(text), expected) << len << " " << at << " " << tail;
                // The two-byte character takes the bad byte's place, so at offset 15 its halves
                // fall on either side of the body's first sixteen bytes.
                body.replace(at, 1, "\xc3\xa9");
                const std::string valid = "\"" + body + tail + "\"";
                EXPECT_TRUE(parse(valid).ok()) << len << " " << at << " " << tail;
                EXPECT_EQ(skip_error(valid), "no error") << len << " " << at << " " << tail;
            }
        }
    }
}

}  // namespace
}  // namespace lumora::json
