/*
 * Fixes the exact bytes produced when JSON is written: number forms, string escapes and the
 * compact and pretty layouts. The number tests call the formatters directly, one test drives a
 * Writer that appends to the caller's string, and the rest compare the text returned by quote,
 * to_compact and to_pretty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/codec.hpp"
#include "json/number.hpp"
#include "json/writer.hpp"

namespace lumora::json {
namespace {

TEST(JsonNumberTest, F64ShortestFormsKeepAFractionForWholeNumbers) {
    // Plain digits are used from 0.00001 up to below 1e16, and an exponent outside that range,
    // where a whole number gets no ".0". 9007199254740993 is 2^53 + 1, which a double cannot hold,
    // so it prints as its even neighbour.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {100000.0, "100000.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e300, "1.5e300"},
        {0.0001, "0.0001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.25e-7, "1.25e-7"},
        {123456.789, "123456.789"},
        {9007199254740993.0, "9007199254740992.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f64(c.v), c.text) << c.text;
}

TEST(JsonNumberTest, F32UsesTheFloatsOwnShortestForm) {
    // Widening 0.1f to double first would print 0.10000000149011612, so the digits must be chosen
    // at float precision.
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},  {1.0f, "1.0"}, {0.3f, "0.3"}, {16777216.0f, "16777216.0"}, {3.4028235e38f, "3.4028235e38"},
        {1e-7f, "1e-7"}};
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.text;
}

TEST(JsonWriterTest, NonFiniteNumbersBecomeNull) {
    std::string out;
    // The writer fills out directly, so the string must outlive it.
    Writer w(out);
    w.begin_array();
    w.f64(std::numeric_limits<double>::quiet_NaN());
    w.f64(std::numeric_limits<double>::infinity());
    w.f32(-std::numeric_limits<float>::infinity());
    w.f64(2.0);
    w.end_array();
    EXPECT_EQ(out, "[null,null,null,2.0]");
}

TEST(JsonWriterTest, StringEscapes) {
    // The control-byte input passes its length, because the leading NUL would otherwise end the
    // literal at once. A cut-off sequence gives one U+FFFD, but an encoded surrogate gives three,
    // one for each byte.
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        // Invalid UTF-8 never throws: each bad sequence becomes U+FFFD.
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        // Plain ASCII runs ahead of, between and after the rest.
        {"", R"("")"},
        {"Question 12 \x7f~", "\"Question 12 \x7f~\""},
        {"ab \xc3", "\"ab \xef\xbf\xbd\""},
        {"ab\"\xff\n", "\"ab\\\"\xef\xbf\xbd\\n\""},
        {"\xc3\xa9t\xc3\xa9 \"x\" \xe2\x82 ok", "\"\xc3\xa9t\xc3\xa9 \\\"x\\\" \xef\xbf\xbd ok\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out);
}

TEST(JsonWriterTest, PrettyLayoutMatchesTwoSpaceIndentation) {
    Value v = Value::parse(R"({"b":[1,2,{"x":null}],"a":{},"c":[],"d":"s"})");
    // The value's own dump sets the expected layout, including empty containers.
    EXPECT_EQ(to_pretty(v), v.dump(2));
    EXPECT_EQ(to_compact(v), R"({"a":{},"b":[1,2,{"x":null}],"c":[],"d":"s"})");
}

}  // namespace
}  // namespace lumora::json
