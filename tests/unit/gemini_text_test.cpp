// The pure texts of the Gemini media service: reference markers, the request hash and the
// stored vector form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/gemini/service.hpp"

namespace lumora {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(GeminiCitationsTest, ExtractAndStrip) {
    struct Case {
        const char* text;
        Pairs pairs;
        const char* stripped;
    };
    const Case cases[] = {
        {"See [REF:timestamp:12:30] and [REF:screenshot:abc].",
         {{"timestamp", "12:30"}, {"screenshot", "abc"}},
         "See  and ."},
        {"  plain answer \n", {}, "plain answer"},
        {"[REF:nocolon]", {}, ""},
        {"[REF: timestamp : 5 ]", {{" timestamp ", " 5 "}}, ""},
        {"[ref:timestamp:5] stays", {}, "[ref:timestamp:5] stays"},
        {"a [REF:t:1] see [REF:timestamp:5", {{"t", "1"}}, "a  see [REF:timestamp:5"},
        {"[REF:timestamp:5]", {{"timestamp", "5"}}, ""},
        {"[REF::]", {{"", ""}}, ""},
        {"[REF:a[REF:b:c]:d]", {{"a[REF", "b:c"}}, ":d]"},
        // Removing the inner marker joins a new one out of the outer characters.
        {"[RE[REF:x:y]F:z:w]", {{"x", "y"}}, ""},
        {"x [REF:a:1][REF:b:2] y", {{"a", "1"}, {"b", "2"}}, "x  y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gemini::extract_ref_citations(c.text), c.pairs) << c.text;
        EXPECT_EQ(gemini::strip_ref_citations(c.text), c.stripped) << c.text;
    }
}

TEST(GeminiHashTest, RequestHash) {
    // SHA-256("abc"), the standard's first test vector: the texts are joined without separators.
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(gemini::request_hash({"a", "b", "c"}), abc);
    EXPECT_EQ(gemini::request_hash({"ab", "c", ""}), abc);
    EXPECT_EQ(gemini::request_hash({"abc"}), abc);
    EXPECT_EQ(gemini::request_hash({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(GeminiVectorTest, NumbersToF32AndStoredText) {
    auto values = json::Value::array({1, -2, 0.5, "x", nullptr, true, json::Value::array({3}), 1e40,
                                      std::numeric_limits<std::uint64_t>::max()});
    const auto v = gemini::json_numbers_to_f32(values);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], 0.5f);
    EXPECT_TRUE(std::isinf(v[3]));  // beyond the float range: the nearest float is infinity
    EXPECT_EQ(v[4], static_cast<float>(18446744073709551615.0));
    EXPECT_TRUE(gemini::json_numbers_to_f32(json::Value::array()).empty());

    const std::vector<float> stored = {1.0f, -2.0f, 0.1f, 1.5e-7f, 1e30f, -0.0f, 123456.0f,
                                       std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(gemini::f32_vector_json(stored), "[1.0,-2.0,0.1,1.5e-7,1e30,-0.0,123456.0,null]");
    EXPECT_EQ(gemini::f32_vector_json({}), "[]");
}

}  // namespace
}  // namespace lumora
