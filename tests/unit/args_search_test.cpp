/*
 * Feeds JSON text to the decoders of the search argument types and compares the outcome, as text,
 * with a fixed expectation. A row pairs an input with the debug form of the decoded value or with
 * an error line, so the wording of errors is under test too. Most tables go straight to
 * expect_outcomes; the date range rows are first wrapped into an object. The score test works on
 * the decoded float itself and on the JSON written from it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/arg_tables.hpp"
#include "types/args/search.hpp"

namespace lumora::args {
namespace {

using test::expect_outcomes;

constexpr const char* kNoFilter =
    "SearchFilters { entityTypes: None, subject: None, folder: None, dateRange: None, favoritesOnly: None }";

TEST(ArgsSearchTest, SearchFilters) {
    // A record comes as an object or as an array in field order. In an object a missing key and a
    // null both give None, while [] and false count as given: Some([]) and Some(false). The array
    // form must have its full length, so {} decodes but [] fails with length 0, although no field
    // is required.
    expect_outcomes<SearchFilters>({
        {"{}", kNoFilter},
        {"[null,null,null,null,null]", kNoFilter},
        {R"({"entityTypes":[],"favoritesOnly":false,"dateRange":null})",
         "SearchFilters { entityTypes: Some([]), subject: None, folder: None, dateRange: None, "
         "favoritesOnly: Some(false) }"},
        {R"({"entityTypes":["lecture","note"],"subject":"Bio","folder":"f","dateRange":["2024-01-01","2024-02-01"],)"
         R"("favoritesOnly":true})",
         R"(SearchFilters { entityTypes: Some(["lecture", "note"]), subject: Some("Bio"), folder: Some("f"), )"
         R"(dateRange: Some(("2024-01-01", "2024-02-01")), favoritesOnly: Some(true) })"},
        {"[]", "error: invalid length 0, expected struct SearchFilters with 5 elements"},
        {"[null,null,null,null]", "error: invalid length 4, expected struct SearchFilters with 5 elements"},
        {"[null,null,null,null,null,null]", "error: invalid length 6, expected fewer elements in array"},
        {R"({"favoritesOnly":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"entityTypes":"lecture"})", R"(error: invalid type: string "lecture", expected a sequence)"},
        {R"({"entityTypes":["lecture",2]})", "error: invalid type: integer `2`, expected a string"},
        {"null", "error: invalid type: null, expected struct SearchFilters"},
    });
}

// Elements are type-checked in order before they are counted: ["a",null,"c"] is reported for its
// null, not for its three elements, and [5] for its integer, not for length 1. The length error
// appears once the elements read are strings.
TEST(ArgsSearchTest, DateRangeReadsElementsBeforeTheLength) {
    // Wraps a fragment into a record, so "[]" is decoded as {"dateRange":[]}; a failed check
    // prints the bare fragment.
    const auto with = [](const char* range) { return std::string(R"({"dateRange":)") + range + "}"; };
    const test::ArgCase cases[] = {
        {"null", kNoFilter},
        {R"(["a","b"])",
         R"(SearchFilters { entityTypes: None, subject: None, folder: None, dateRange: Some(("a", "b")), )"
         "favoritesOnly: None }"},
        {"[]", "error: invalid length 0, expected a tuple of size 2"},
        {R"(["a"])", "error: invalid length 1, expected a tuple of size 2"},
        {"[5]", "error: invalid type: integer `5`, expected a string"},
        {R"(["a","b","c"])", "error: invalid length 3, expected fewer elements in array"},
        {R"(["a",null,"c"])", "error: invalid type: null, expected a string"},
        {R"([1,"b","c"])", "error: invalid type: integer `1`, expected a string"},
        {"5", "error: invalid type: integer `5`, expected a tuple of size 2"},
        {R"("a..b")", R"(error: invalid type: string "a..b", expected a tuple of size 2)"},
        {R"({"start":"a","end":"b"})", "error: invalid type: map, expected a tuple of size 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::arg_outcome<SearchFilters>(with(c.input)), c.outcome) << c.input;
}

TEST(ArgsSearchTest, SearchSort) {
    constexpr const char* kList =
        "expected one of `relevance`, `newest`, `oldest`, `alphabetical`, `duration`, `popularity`";
    // A sort is a bare name or a one-key map from the name to null. Names match with their case,
    // and {"newest":0} fails on the value after its name was accepted. The strings joined with
    // kList are temporaries that live until the whole call ends, which keeps their c_str()
    // pointers valid for the comparison.
    expect_outcomes<SearchSort>({
        {R"("relevance")", "relevance"},
        {R"("newest")", "newest"},
        {R"({"newest":null})", "newest"},
        {R"("popularity")", "popularity"},
        {R"({"duration":null})", "duration"},
        {R"("Newest")", (std::string("error: unknown variant `Newest`, ") + kList).c_str()},
        {R"({"rank":null})", (std::string("error: unknown variant `rank`, ") + kList).c_str()},
        {R"({"newest":0})", "error: invalid type: integer `0`, expected unit"},
        {"{}", "error: invalid value: map, expected map with a single key"},
        {"null", "error: invalid type: null, expected string or map"},
        {"[]", "error: invalid type: sequence, expected string or map"},
    });
}

TEST(ArgsSearchTest, LibraryFiltersAndSortSpec) {
    expect_outcomes<LibraryFilters>({
        {"{}", "LibraryFilters { subjects: None, teachers: None, semesters: None }"},
        {R"({"subjects":["Math"],"teachers":[],"semesters":null})",
         R"(LibraryFilters { subjects: Some(["Math"]), teachers: Some([]), semesters: None })"},
        {R"([null,["T"],null])", R"(LibraryFilters { subjects: None, teachers: Some(["T"]), semesters: None })"},
        {"[null,null]", "error: invalid length 2, expected struct LibraryFilters with 3 elements"},
        {R"({"teachers":"T"})", R"(error: invalid type: string "T", expected a sequence)"},
        {"null", "error: invalid type: null, expected struct LibraryFilters"},
    });
    // Neither field is optional, so a key left out is an error here, where the filters above read
    // it as None.
    expect_outcomes<SortSpec>({
        {R"({"field":"title","descending":true})", R"(SortSpec { field: "title", descending: true })"},
        {R"(["createdAt",false])", R"(SortSpec { field: "createdAt", descending: false })"},
        {R"({"descending":true})", "error: missing field `field`"},
        {R"({"field":"title"})", "error: missing field `descending`"},
        // "descending" sorts before "field" and fails first.
        {R"({"field":1,"descending":0})", "error: invalid type: integer `0`, expected a boolean"},
        {R"(["title"])", "error: invalid length 1, expected struct SortSpec with 2 elements"},
        {"null", "error: invalid type: null, expected struct SortSpec"},
    });
}

TEST(ArgsSearchTest, UniversalSearchResults) {
    using Results = std::vector<UniversalSearchResult>;
    // parentLectureId, title and bodySnippet may be absent; the other four may not. A wrong type
    // is reported before a missing field: {"score":true} also lacks entityType, yet the boolean is
    // named. An integer score is accepted and becomes a float, so 3 prints as 3.0.
    expect_outcomes<Results>({
        {"[]", "[]"},
        {R"([{"entityType":"note","entityId":"n1","score":3,"updatedAt":"2024"}])",
         R"([UniversalSearchResult { entityType: "note", entityId: "n1", parentLectureId: None, title: None, )"
         R"(bodySnippet: None, score: 3.0, updatedAt: "2024" }])"},
        {R"([["lecture","l1","l1","T","<b>x</b> y",-0.5,"u"]])",
         R"([UniversalSearchResult { entityType: "lecture", entityId: "l1", parentLectureId: Some("l1"), )"
         R"(title: Some("T"), bodySnippet: Some("<b>x</b> y"), score: -0.5, updatedAt: "u" }])"},
        {"[{}]", "error: missing field `entityType`"},
        {R"([{"entityType":"note","entityId":"n1","updatedAt":"u"}])", "error: missing field `score`"},
        {R"([{"entityType":"note","entityId":"n1","score":1}])", "error: missing field `updatedAt`"},
        {R"([{"score":true}])", "error: invalid type: boolean `true`, expected f32"},
        {R"([{"score":"1"}])", R"(error: invalid type: string "1", expected f32)"},
        {R"([{"score":null}])", "error: invalid type: null, expected f32"},
        // The unused fields still count: a bad one fails the whole list.
        {R"([{"entityType":"a","entityId":"b","score":1,"updatedAt":"u"},{"entityType":"a","entityId":7}])",
         "error: invalid type: integer `7`, expected a string"},
        {R"([["note","n1",null,null,null,1]])",
         "error: invalid length 6, expected struct UniversalSearchResult with 7 elements"},
        {R"([["note","n1",null,null,null,1,"u",0]])", "error: invalid length 8, expected fewer elements in array"},
        {R"({"entityType":"note"})", "error: invalid type: map, expected a sequence"},
        {"null", "error: invalid type: null, expected a sequence"},
    });
}

TEST(ArgsSearchTest, ScoreIsA32BitFloat) {
    // Pastes the number into the JSON text, so it takes the whole way through the parser. If
    // decoding fails the helper yields NaN, which equals nothing, and the caller's comparison
    // fails too instead of reading an empty result.
    const auto score_of = [](const char* n) {
        auto r = json::decode<UniversalSearchResult>(
            *json::parse(std::string(R"({"entityType":"a","entityId":"b","updatedAt":"u","score":)") + n + "}"));
        EXPECT_TRUE(r.ok()) << n;
        return r.ok() ? r->score : std::nanf("");
    };
    // A score held as a double would fail here, since 0.1 and 0.1f differ.
    EXPECT_EQ(score_of("0.1"), 0.1f);
    EXPECT_EQ(score_of("16777217"), 16777216.0f);  // nearest float
    // The input is 2^64 - 1; the nearest float is 2^64.
    EXPECT_EQ(score_of("18446744073709551615"), 18446744073709551616.0f);
    // Beyond the 32-bit range the score is infinite; the writer then prints null, which
    // cannot be read back as a score.
    const float big = score_of("1e39");
    EXPECT_TRUE(std::isinf(big) && big > 0);
    EXPECT_TRUE(std::isinf(score_of("-1e39")));
    UniversalSearchResult r{"a", "b", std::nullopt, std::nullopt, std::nullopt, big, "u"};
    EXPECT_EQ(json::to_json(r),
              R"({"entityType":"a","entityId":"b","parentLectureId":null,"title":null,"bodySnippet":null,)"
              R"("score":null,"updatedAt":"u"})");
    // The null written for the infinite score meets a required number, the same refusal as in the
    // table of results above.
    EXPECT_FALSE(json::decode_text<UniversalSearchResult>(json::to_json(r)).ok());
}

}  // namespace
}  // namespace lumora::args
