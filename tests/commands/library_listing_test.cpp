// lectures_list with its smart filter, lectures_list_trash and lectures_get, through the
// dispatcher on a real database.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "commands/library/commands.hpp"
#include "json/codec.hpp"
#include "services/library/lecture_query.hpp"
#include "support/database_commands.hpp"
#include "support/library_fixture.hpp"

namespace lumora {
namespace {

using test::ids_of;
using test::sorted_tags;

using Ids = std::vector<std::string>;

// Four live lectures and one in the trash. Unfiltered order (newest update first): L4 L3 L2 L1.
constexpr std::string_view kListingLibrary = R"SQL(
INSERT INTO folders (id, name) VALUES ('F1', 'Maths'), ('F2', 'Humanities');
INSERT INTO lectures (id, title, course_label, folder_id, created_at, updated_at, duration_ms, source,
                      is_favorite, is_pinned, video_path, course, teacher, subject, is_archived)
VALUES
 ('L1', 'Fourier Series', 'MA-201', 'F1', '2024-01-01T09:00:00+00:00', '2024-01-01T00:00:01+00:00', 5400000,
  'desktop', 1, 0, '/videos/L1.webm', 'Analysis', 'Dr. Ng', 'Math', 0),
 ('L2', 'Quantum 100% Physics', NULL, NULL, '2024-01-02 10:00:00', '2024-01-01T00:00:02+00:00', 0,
  'extension', 0, 1, NULL, 'QM', 'Dr. O''Neil', 'Physics', 1),
 ('L3', 'It''s history', NULL, 'F2', '2024-01-03T10:00:00+00:00', '2024-01-01T00:00:03+00:00', 0,
  'extension', NULL, 0, NULL, NULL, NULL, 'History', 0),
 ('L4', 'Cell_division', NULL, 'F1', '2024-01-04T10:00:00+00:00', '2024-01-01T00:00:04+00:00', 0,
  'extension', 0, 0, NULL, 'Bio', 'Dr. Ng', 'Biology', 0);
INSERT INTO lectures (id, title, updated_at, duration_ms, is_favorite, subject, deleted_at)
VALUES ('T5', 'Fourier in the trash', '2024-01-01T00:00:09+00:00', 0, 1, 'Math', 1700000000000);
INSERT INTO tags (id, name) VALUES ('t-am', 'Applied Mathematics'), ('t-exam', 'exam'), ('t-phy', 'physics'),
                                   ('t-Phy', 'Physics');
INSERT INTO lecture_tags (lecture_id, tag_id) VALUES ('L1', 't-am'), ('L1', 't-exam'), ('L2', 't-phy'),
                                                     ('L4', 't-Phy'), ('T5', 't-exam');
)SQL";

// T5 has the newest update time in the fixture, so a listing that let trashed rows through would
// start with it and differ from this one. The tests below also read this result as the sign that a
// filter or a single condition was left out.
const Ids kAll = {"L4", "L3", "L2", "L1"};

// Loads the fixture rows above for each test and offers one helper that runs a filter and gives
// back the ids. Tests change the rows with further SQL where they need a special value.
class LibraryListingTest : public test::DbCommandTest {
protected:
    // The pool size is a parameter so that a derived fixture can cut it to one connection.
    explicit LibraryListingTest(std::size_t max_connections = 10)
        : DbCommandTest({.max_connections = max_connections}) {}

    void SetUp() override {
        DbCommandTest::SetUp();
        sql(kListingLibrary);
    }

    // lectures_list with `filter` sent as the JSON string it must be.
    Ids listed(std::string_view filter) {
        // The filter is JSON inside a JSON string, so it is encoded twice: {"a":1} travels as
        // "{\"a\":1}". Because the quoting happens here, even a filter that is not JSON arrives as
        // a well-formed argument, and what is tested is the reading of the filter and not of the
        // arguments.
        const std::string args = "{\"filterJson\":" + json::quote(filter) + "}";
        // The ids keep the order of the answer, so each comparison with an expected list checks
        // the sorting as well as the selection.
        return ids_of(ok_value("lectures_list", args));
    }
};

// Two outcomes must be kept apart in this table. An empty list means the condition became a clause
// that no live lecture meets; kAll means the condition was dropped and no clause was written. T5
// is a favourite tagged exam, so the is_true and exam cases also show that a filter does not bring
// trashed rows back.
TEST_F(LibraryListingTest, EachFieldAndOperator) {
    struct Case {
        const char* condition;  // one condition under "all"
        // In listing order, newest update first, not in the order of the ids.
        Ids expected;
    } cases[] = {
        // contains: LIKE with the value between two percent signs, ASCII case folded
        {R"({"field":"title","operator":"contains","value":"fourier"})", {"L1"}},
        {R"({"field":"title","operator":"contains","value":"'"})", {"L3"}},
        {R"({"field":"title","operator":"contains","value":"Q%Physics"})", {"L2"}},  // % stays a wildcard
        {R"({"field":"title","operator":"contains","value":"_"})", kAll},            // and so does _
        {R"({"field":"course","operator":"contains","value":"an"})", {"L1"}},        // NULL never matches
        {R"({"field":"teacher","operator":"contains","value":"dr. ng"})", {"L4", "L1"}},
        {R"({"field":"isFavorite","operator":"contains","value":"1"})", {"L1"}},  // legal on a flag
        // equals: exact text
        {R"({"field":"title","operator":"equals","value":"fourier series"})", {}},
        {R"({"field":"title","operator":"equals","value":"Fourier Series"})", {"L1"}},
        {R"({"field":"teacher","operator":"equals","value":"Dr. O'Neil"})", {"L2"}},
        {R"({"field":"subject","operator":"equals","value":"Physics"})", {"L2"}},
        {R"({"field":"folderId","operator":"equals","value":"F1"})", {"L4", "L1"}},
        {R"({"field":"folderId","operator":"equals","value":""})", {}},  // no folder is NULL, not ""
        // is_true / is_false ignore the value (null is a value)
        {R"({"field":"isFavorite","operator":"is_true","value":null})", {"L1"}},
        {R"({"field":"isFavorite","operator":"is_false","value":"anything"})", {"L4", "L2"}},  // NULL is neither
        {R"({"field":"isArchived","operator":"is_true","value":0})", {"L2"}},
        {R"({"field":"title","operator":"is_true","value":true})", {}},
        // tags
        {R"({"field":"tags","operator":"in","value":["exam","physics"]})", {"L2", "L1"}},
        {R"({"field":"tags","operator":"in","value":["Physics",7,null]})", {"L4"}},  // names compared exactly
        {R"({"field":"tags","operator":"in","value":[]})", {}},
        {R"({"field":"tags","operator":"in","value":[1,2]})", {}},
        {R"({"field":"tags","operator":"equals","value":"math"})", {"L1"}},  // a substring test too
        {R"({"field":"tags","operator":"contains","value":"PHYS"})", {"L4", "L2"}},
        {R"({"field":"tags","operator":"contains","value":""})", {"L4", "L2", "L1"}},  // any tag at all
        {R"({"field":"tags","operator":"equals","value":5})", {"L4", "L2", "L1"}},     // non-text counts as ""
        // left out: the listing is unfiltered
        {R"({"field":"tags","operator":"in","value":"exam"})", kAll},
        {R"({"field":"tags","operator":"is_true","value":null})", kAll},
        {R"({"field":"duration","operator":"equals","value":"0"})", kAll},
        {R"({"field":"Title","operator":"contains","value":"Fourier"})", kAll},
        {R"({"field":"title","operator":"CONTAINS","value":"Fourier"})", kAll},
        {R"({"field":"title","operator":"contains","value":5})", kAll},
        {R"({"field":"title","operator":"equals","value":null})", kAll},
        {R"({"field":"title","operator":"in","value":["Fourier Series"]})", kAll},
        // array form of a condition
        {R"(["subject","equals","History"])", {"L3"}},
    };
    // Every condition stands alone in its filter, so the result depends on that one clause and not
    // on how clauses are joined.
    for (const auto& c : cases) {
        // The condition is pasted in as raw JSON, which lets one table hold both the object form
        // and the array form.
        const std::string filter = std::string(R"({"matchType":"all","conditions":[)") + c.condition + "]}";
        EXPECT_EQ(listed(filter), c.expected) << c.condition;
    }
}

// The clauses are joined with AND for "all" and with OR for "any", and the group as a whole is
// added to the test that keeps trashed lectures out.
TEST_F(LibraryListingTest, MatchTypesCombineTheClauses) {
    struct Case {
        const char* filter;
        Ids expected;
    } cases[] = {
        {R"({"matchType":"all","conditions":[{"field":"title","operator":"contains","value":"Fourier"},
             {"field":"subject","operator":"equals","value":"Math"}]})",
         {"L1"}},  // the trashed twin stays out
        {R"({"matchType":"all","conditions":[{"field":"title","operator":"contains","value":"Fourier"},
             {"field":"subject","operator":"equals","value":"Physics"}]})",
         {}},
        {R"({"matchType":"any","conditions":[{"field":"title","operator":"contains","value":"Fourier"},
             {"field":"subject","operator":"equals","value":"Physics"}]})",
         {"L2", "L1"}},
        // an empty "in" is a clause of its own: it empties "all" and adds nothing to "any"
        {R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":[]},
             {"field":"title","operator":"contains","value":"Fourier"}]})",
         {}},
        {R"({"matchType":"any","conditions":[{"field":"tags","operator":"in","value":[]},
             {"field":"title","operator":"contains","value":"Fourier"}]})",
         {"L1"}},
        {R"({"matchType":"any","conditions":[{"field":"tags","operator":"in","value":[]}]})", {}},
        // skipped conditions do not count under either match type
        {R"({"matchType":"any","conditions":[{"field":"nope","operator":"equals","value":"x"},
             {"field":"subject","operator":"equals","value":"History"}]})",
         {"L3"}},
        {R"({"matchType":"any","conditions":[]})", kAll},
        // array forms, mixed with object forms
        {R"(["any",[["title","contains","Quantum"],{"value":"Math","operator":"equals","field":"subject"}]])",
         {"L2", "L1"}},
        // the match type as an object with a null value
        {R"({"matchType":{"any":null},"conditions":[["subject","equals","Math"],["subject","equals","Biology"]]})",
         {"L4", "L1"}},
    };
    // The Quantum or Math case depends on the parentheses around the group. L2 matches by title
    // and L1 by subject, but the trashed T5 has the subject Math too. Without parentheses the last
    // OR branch would stand apart from the deleted_at test, and T5 would be listed.
    for (const auto& c : cases) EXPECT_EQ(listed(c.filter), c.expected) << c.filter;
}

// A filter that cannot be read is not an error: the call succeeds and the whole filter is dropped.
// Many cases hold an empty "in" on tags, which would give no rows if it were applied, so getting
// all four lectures shows that nothing of the filter was kept.
TEST_F(LibraryListingTest, AFilterThatDoesNotReadListsEverything) {
    // A missing argument and an explicit null both mean no filter.
    for (const char* args : {"{}", R"({"filterJson":null})"}) EXPECT_EQ(ids_of(ok_value("lectures_list", args)), kAll);
    // The value sits inside three open levels: the filter object, the conditions array and the
    // condition object. With 130 brackets the nesting reaches 133 levels, with the 100 used
    // further down it reaches 103.
    const std::string deep = std::string(130, '[') + std::string(130, ']');
    // A loop over a braced list needs one element type for all entries. The last entry is a
    // std::string joined at run time, so the literals are wrapped to match it.
    for (std::string filter : {
             std::string(""),
             std::string("   "),
             std::string("{}"),
             std::string("[]"),
             std::string("null"),
             std::string("not json"),
             std::string(R"({"matchType":"ALL","conditions":[]})"),
             std::string(R"({"matchType":"every","conditions":[]})"),
             std::string(R"({"matchType":"all"})"),
             std::string(R"({"conditions":[]})"),
             std::string(R"({"matchType":"any","matchType":"all","conditions":[]})"),
             std::string(R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":[]}]} x)"),
             std::string(R"(["all",[{"field":"tags","operator":"in","value":[]}],1])"),
             std::string(R"(["all"])"),
             // a condition without value spoils the whole filter, also for is_true
             std::string(R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":[]},
                 {"field":"isFavorite","operator":"is_true"}]})"),
             std::string(R"({"matchType":"all","conditions":[{"field":"title","field":"subject",
                 "operator":"equals","value":"Math"}]})"),
             std::string(R"({"matchType":"all","conditions":[["tags","in"]]})"),
             std::string(R"({"matchType":"all","conditions":[{"field":1,"operator":"in","value":[]}]})"),
             std::string(R"({"matchType":"all","conditions":["tags"]})"),
             // the 128th level of nesting
             R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":)" + deep + "}]}",
         }) {
        EXPECT_EQ(listed(filter), kAll) << filter;
    }
    // A nesting the reader accepts still filters.
    const std::string ok_depth = std::string(100, '[') + std::string(100, ']');
    // The list holds one element, a nested array, which is not text and so gives no tag name. What
    // remains is an empty "in", which matches nothing. The empty result therefore shows that the
    // filter was read and applied.
    EXPECT_EQ(listed(R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":)" + ok_depth + "}]}"),
              Ids{});
}

// The type of the argument is checked before its content. Text that makes no sense as a filter is
// ignored, but a value that is not text fails the call, even when it is an object with the shape
// of a proper filter.
TEST_F(LibraryListingTest, FilterJsonMustBeText) {
    EXPECT_EQ(fails("lectures_list", R"({"filterJson":{"matchType":"all","conditions":[]}})"),
              "invalid args `filterJson` for command `lectures_list`: invalid type: map, expected a string");
    EXPECT_EQ(fails("lectures_list", R"({"filterJson":1})"),
              "invalid args `filterJson` for command `lectures_list`: invalid type: integer `1`, expected a string");
}

// A zero byte inside a value must not end it, neither in a LIKE pattern nor in an exact
// comparison.
TEST_F(LibraryListingTest, ValuesAreBoundWithTheirFullLength) {
    // Cut at the U+0000, the pattern would be "%Fourier" and match L1.
    EXPECT_EQ(listed("{\"matchType\":\"all\",\"conditions\":[[\"title\",\"contains\",\"Fourier\\u0000X\"]]}"), Ids{});
    // char(0) stores a title of three bytes with the zero in the middle, so a value cut down to
    // "A" would not equal it.
    sql("UPDATE lectures SET title = 'A' || char(0) || 'B' WHERE id = 'L3'");
    EXPECT_EQ(listed("{\"matchType\":\"all\",\"conditions\":[[\"title\",\"equals\",\"A\\u0000B\"]]}"), Ids{"L3"});
    // LIKE folds ASCII letters only.
    sql("UPDATE lectures SET title = 'Über' WHERE id = 'L4'");
    // The stored title begins with a capital Ü. The pattern with a small ü differs in a letter
    // that is not folded and misses, while ÜBER matches because only B, E and R have to be folded.
    EXPECT_EQ(listed(R"({"matchType":"all","conditions":[["title","contains","über"]]})"), Ids{});
    EXPECT_EQ(listed(R"({"matchType":"all","conditions":[["title","contains","ÜBER"]]})"), Ids{"L4"});
    EXPECT_EQ(listed(R"({"matchType":"all","conditions":[["title","contains","Über"]]})"), Ids{"L4"});
}

TEST_F(LibraryListingTest, RecordsCarryEveryColumnAndTheirTags) {
    const auto list = ok_value("lectures_list");
    ASSERT_EQ(list.size(), 4u);
    // The list runs L4, L3, L2, L1, so index 3 is L1, the row with the most columns filled.
    const auto& l1 = list[3];
    EXPECT_EQ(sorted_tags(l1), (Ids{"Applied Mathematics", "exam"}));
    auto copy = l1;
    // The tags come in no promised order, so they are compared sorted above and then emptied in
    // the copy. The rest of the record can then be compared as one fixed text.
    copy["tags"] = json::Value::array();
    // Parsing the expected text and writing it again removes its line breaks and indents, so only
    // the content is compared.
    EXPECT_EQ(json::to_compact(copy), json::to_compact(*json::parse(
                                          R"({"id":"L1","title":"Fourier Series","courseLabel":"MA-201","folderId":"F1",
                  "createdAt":"2024-01-01T09:00:00+00:00","updatedAt":"2024-01-01T00:00:01+00:00","durationMs":5400000,
                  "source":"desktop","isFavorite":true,"isPinned":false,"tags":[],"videoPath":"/videos/L1.webm",
                  "deletedAt":null,"colorLabel":null,"course":"Analysis","semester":null,"teacher":"Dr. Ng",
                  "subject":"Math","isArchived":false,"description":null,"workspaceType":"lecture"})")));
    // The wire text keeps the record's key order.
    const auto raw = invoke("lectures_list", R"({"filterJson":"[\"all\",[[\"title\",\"equals\",\"It's history\"]]]"})");
    ASSERT_TRUE(raw.ok);
    // This compares the raw answer, since a parsed value need not show the order of the keys. The
    // stored NULL in is_favorite is written as false here, although the is_false filter does not
    // match such a row.
    EXPECT_EQ(raw.json,
              R"([{"id":"L3","title":"It's history","courseLabel":null,"folderId":"F2",)"
              R"("createdAt":"2024-01-03T10:00:00+00:00","updatedAt":"2024-01-01T00:00:03+00:00","durationMs":0,)"
              R"("source":"extension","isFavorite":false,"isPinned":false,"tags":[],"videoPath":null,)"
              R"("deletedAt":null,"colorLabel":null,"course":null,"semester":null,"teacher":null,)"
              R"("subject":"History","isArchived":false,"description":null,"workspaceType":"lecture"}])");
}

TEST_F(LibraryListingTest, OrderIsSqliteOrderOfTheStoredUpdateTimes) {
    // Integers sort below every text: an integer update time comes last, and reads as "".
    sql("INSERT INTO lectures (id, title, updated_at, duration_ms) VALUES ('N1', 'numeric', 99999999999, 0);"
        "INSERT INTO lectures (id, title, updated_at, duration_ms) VALUES ('D1', 'default', '2024-01-01 00:00:05', 0);"
        "INSERT INTO lectures (id, title, updated_at, duration_ms) VALUES ('Z1', 'null', NULL, 0);");
    const auto list = ok_value("lectures_list");
    // Text is compared byte by byte. D1 has a later time of day than L1, but the space after its
    // date sorts below the T in the other times, so D1 falls behind L1. NULL sorts below integers,
    // which puts Z1 last in descending order.
    EXPECT_EQ(ids_of(list), (Ids{"L4", "L3", "L2", "L1", "D1", "N1", "Z1"}));
    // Positions 5 and 6 are N1 and Z1. Neither holds text in updated_at, and both are answered
    // with an empty string and not with null or a number.
    EXPECT_EQ(list[5].at("updatedAt"), "");
    EXPECT_EQ(list[6].at("updatedAt"), "");
}

TEST_F(LibraryListingTest, TrashAndGet) {
    // L2 is given a later deletion time than T5 but has the older update time. The order L2, T5
    // can therefore only come from sorting by deleted_at; sorting by updated_at would put T5
    // first.
    sql("UPDATE lectures SET deleted_at = 1800000000000 WHERE id = 'L2'");
    const auto trash = ok_value("lectures_list_trash");
    EXPECT_EQ(ids_of(trash), (Ids{"L2", "T5"}));  // most recently trashed first
    EXPECT_EQ(trash[1].at("deletedAt"), 1700000000000);
    EXPECT_EQ(sorted_tags(trash[1]), Ids{"exam"});
    EXPECT_EQ(ids_of(ok_value("lectures_list")), (Ids{"L4", "L3", "L1"}));

    // Looking up by id does not leave out trashed lectures, unlike lectures_list.
    const auto got = ok_value("lectures_get", R"({"id":"T5"})");
    EXPECT_EQ(got.at("id"), "T5");
    EXPECT_EQ(got.at("deletedAt"), 1700000000000);
    // The column default, SQLite's date-time text, passed through.
    EXPECT_TRUE(
        std::regex_match(got.at("createdAt").get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    EXPECT_EQ(sorted_tags(ok_value("lectures_get", R"({"id":"L1"})")), (Ids{"Applied Mathematics", "exam"}));
    // An unknown id is a successful call that answers null. Only a missing or wrongly typed id is
    // an error.
    EXPECT_TRUE(ok_value("lectures_get", R"({"id":"nope"})").is_null());
    EXPECT_EQ(fails("lectures_get", "{}"),
              "invalid args `id` for command `lectures_get`: command lectures_get missing required key id");
    EXPECT_EQ(fails("lectures_get", R"({"id":null})"),
              "invalid args `id` for command `lectures_get`: invalid type: null, expected a string");

    // With every lecture restored the trash must answer an empty array, not null.
    sql("UPDATE lectures SET deleted_at = NULL");
    EXPECT_EQ(ok_value("lectures_list_trash").dump(), "[]");
}

// The unreadable tag is put on L1, which is live, and on T5, which is trashed, so that both the
// list and the trash listing meet it.
TEST_F(LibraryListingTest, TagQueryFailuresDifferByCommand) {
    // A tag name that reads as no text makes that lecture's tag query fail.
    sql("INSERT INTO tags (id, name) VALUES ('t-blob', x'00ff'); INSERT INTO lecture_tags VALUES ('L1', 't-blob');"
        "INSERT INTO lecture_tags VALUES ('T5', 't-blob');");
    // lectures_list lists that lecture without tags and goes on.
    const auto list = ok_value("lectures_list");
    EXPECT_EQ(ids_of(list), kAll);
    // L1 also has two readable tags, but they are not kept: when one name fails, the lecture gets
    // no tags at all. L2 next to it keeps its own, so the failure stays with the one lecture.
    EXPECT_EQ(list[3].at("tags").size(), 0u);
    EXPECT_EQ(sorted_tags(list[2]), Ids{"physics"});
    // The others fail with the database error.
    for (auto [name, args] : {std::pair{"lectures_get", R"({"id":"L1"})"}, std::pair{"lectures_list_trash", "{}"},
                              std::pair{"dashboard_summary", "{}"}}) {
        // Only the prefix is compared, as it is the kind of error that matters here and not
        // SQLite's wording.
        EXPECT_TRUE(fails(name, args).starts_with("Database error: ")) << name;
    }
}

// Skipping failures applies to the tags only. When the lecture statement itself fails,
// lectures_list fails too, and it reports an internal error where the commands above report a
// database error.
TEST_F(LibraryListingTest, EngineLimitsAreInternalErrorsOfTheList) {
    std::string names;
    // Each name takes a placeholder of its own, so 33,000 names exceed SQLite's default limit of
    // 32,766 variables in one statement. The names are all different, so merging duplicates could
    // not shorten the list.
    for (int i = 0; i < 33'000; ++i) names += (i ? ",\"n" : "\"n") + std::to_string(i) + "\"";
    const std::string filter = R"({"matchType":"all","conditions":[["tags","in",[)" + names + "]]]}";
    EXPECT_EQ(fails("lectures_list", "{\"filterJson\":" + json::quote(filter) + "}"),
              "Internal error: error returned from database: (code: 1) too many SQL variables");
}

// No paging and no limit: every live lecture, each with its tags, newest update first.
using LibraryListingScaleTest = test::DbCommandTest;

TEST_F(LibraryListingScaleTest, SeededLibraryIsListedWholeAndInOrder) {
    auto seeded = test::seed_library(
        pool(),
        {.lectures = 1500, .folders = 6, .tags = 20, .tags_per_lecture = 3, .pinned_every = 0, .trashed_every = 10});
    ASSERT_TRUE(seeded.ok()) << seeded.error().display();
    const auto list = ok_value("lectures_list");
    // Every tenth of the 1500 lectures is in the trash, which makes 150 and leaves 1350. Stopping
    // here on a wrong size also protects the countdown below, which relies on the number of
    // elements.
    ASSERT_EQ(list.size(), 1350u);
    // The seeded lecture with the highest number is expected first, and the loop counts down from
    // it.
    std::size_t expected = 1499;
    for (const auto& l : list) {
        // One step is enough, because two neighbouring numbers are never both multiples of ten:
        // after 1491 the counter is 1490 and moves on to 1489. The last element is lecture 1,
        // which leaves the counter at 0, so the unsigned value does not wrap.
        if (expected % 10 == 0) --expected;  // trashed
        EXPECT_EQ(l.at("id"), test::seeded_lecture_id(expected));
        EXPECT_EQ(l.at("tags").size(), 3u);
        --expected;
    }
    EXPECT_EQ(ok_value("lectures_list_trash").size(), 150u);
    const std::string one_tag = R"({"matchType":"all","conditions":[["tags","in",["Tag 7"]]]})";
    // Tag 7 is on lecture i when i, i+7 or i+14 is 7 modulo 20.
    std::size_t tagged = 0;
    // The three tests hold for i modulo 20 equal to 7, 0 and 13. Remainder 0 is a multiple of ten
    // and therefore trashed, so 7 and 13 remain, with 75 lectures each and 150 in total.
    for (std::size_t i = 0; i < 1500; ++i)
        if (i % 10 != 0 && (i % 20 == 7 || (i + 7) % 20 == 7 || (i + 14) % 20 == 7)) ++tagged;
    EXPECT_EQ(ok_value("lectures_list", "{\"filterJson\":" + json::quote(one_tag) + "}").size(), tagged);
}

// The statement text that reaches SQLite, caught with a statement trace on the one pooled
// connection.
class LibraryListingSqlTest : public LibraryListingTest {
protected:
    // One connection in the pool, so the traced connection is the one the command borrows.
    LibraryListingSqlTest() : LibraryListingTest(1) {}

    // SQLite calls this as a statement starts to run. ctx is the vector handed over when the trace
    // was set, and sqlite3_sql gives the text with its question marks still in place, so bound
    // values do not show up in it.
    static int on_statement(unsigned, void* ctx, void* stmt, void*) {
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // Other statements run on the same connection, such as the reading of tags. The prefix
        // picks out the lecture query alone.
        if (text && std::string_view(text).starts_with("SELECT id, title"))
            static_cast<std::vector<std::string>*>(ctx)->push_back(text);
        return 0;
    }

    // The lecture query's text when lectures_list runs with these arguments.
    std::string statement_of(std::string_view args) {
        // The trace keeps the address of this local vector, so it has to be removed before the
        // function returns.
        std::vector<std::string> seen;
        {
            // The block hands the connection back before the command runs. The pool has only this
            // one, and holding on to it would leave lectures_list with none to borrow.
            auto conn = pool().acquire();
            EXPECT_TRUE(conn.ok());
            EXPECT_EQ(pool().size(), 1u);
            sqlite3_trace_v2((*conn)->handle(), SQLITE_TRACE_STMT, &on_statement, &seen);
        }
        EXPECT_TRUE(invoke("lectures_list", args).ok);
        {
            auto conn = pool().acquire();
            EXPECT_TRUE(conn.ok());
            // An empty mask and a null callback switch the trace off. Left on, the next statement
            // on this connection would write to a vector that no longer exists.
            sqlite3_trace_v2((*conn)->handle(), 0, nullptr, nullptr);
        }
        // One call must run the lecture query exactly once; a second run or a changed start of the
        // text would show here.
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? std::string() : seen.front();
    }
};

TEST_F(LibraryListingSqlTest, NamesCarryingSqlNeverReachTheStatement) {
    // The statement without a filter is the yardstick for the probes below.
    const std::string plain = statement_of("{}");
    EXPECT_EQ(plain,
              "SELECT id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, is_favorite, "
              "is_pinned, video_path, deleted_at, color_label, course, semester, teacher, subject, is_archived, "
              "description, workspace_type FROM lectures WHERE deleted_at IS NULL ORDER BY updated_at DESC");
    const char* probes[] = {
        R"({"matchType":"any","conditions":[
            {"field":"title) OR 1=1 --","operator":"contains","value":"x"},
            {"field":"title","operator":"contains') OR 1=1; DROP TABLE lectures; --","value":"x"},
            {"field":"tags","operator":"is_true OR 1=1","value":["exam"]},
            {"field":"1=1) OR (1","operator":"is_true","value":null},
            {"field":"folder_id","operator":"equals","value":"F1"}]})",
    };
    for (const char* probe : probes) {
        // Each condition names an unknown field or operator and is dropped, so the text must equal
        // the unfiltered one to the letter. Even folder_id, a real column, is refused, because the
        // filter knows it only as folderId.
        EXPECT_EQ(statement_of("{\"filterJson\":" + json::quote(probe) + "}"), plain) << probe;
        EXPECT_EQ(listed(probe), kAll);
    }
    // Values carrying SQL only ever fill a placeholder.
    const char* valued = R"({"matchType":"all","conditions":[
        {"field":"title","operator":"equals","value":"x' OR '1'='1"},
        {"field":"tags","operator":"in","value":["a') OR 1=1 --"]}]})";
    // The expected text is the plain statement cut before its ORDER BY, with the filter group put
    // in between. Each of the two values shows up as a single question mark.
    EXPECT_EQ(statement_of("{\"filterJson\":" + json::quote(valued) + "}"),
              plain.substr(0, plain.find(" ORDER BY")) +
                  " AND (title = ? AND id IN (SELECT lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = "
                  "lt.tag_id WHERE t.name IN (?))) ORDER BY updated_at DESC");
    // Taken as plain text, the values equal no title and no tag, so nothing is listed.
    EXPECT_EQ(listed(valued), Ids{});
    // Four live lectures and the trashed one: the DROP TABLE in the probe was not run.
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 5);
}

// Works on the builder alone, without a database, to check that the text and the list of values
// stay in step.
TEST(LectureFilterSqlTest, ClausesAndPlaceholdersAreWrittenTogether) {
    auto filter = args::parse_filter_query(R"({"matchType":"any","conditions":[
        ["title","contains","a"],["nope","equals","x"],["isFavorite","is_false",null],
        ["tags","in",["p",1,"q"]],["tags","contains",3],["subject","equals","S"]]})");
    ASSERT_TRUE(filter.ok()) << filter.error();
    library::SqlBuilder q("SELECT id FROM lectures WHERE deleted_at IS NULL");
    // The builder already ends in a WHERE condition, so the filter is added to it as AND with a
    // group in parentheses.
    library::apply_lecture_filter(q, *filter);
    EXPECT_EQ(q.text(),
              "SELECT id FROM lectures WHERE deleted_at IS NULL AND (title LIKE ? OR is_favorite = 0 OR id IN (SELECT "
              "lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id WHERE t.name IN (?, ?)) OR id IN "
              "(SELECT lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id WHERE t.name LIKE ?) OR "
              "subject = ?)");
    using V = library::SqlBuilder::Value;
    // SQLite fills the question marks by position, so the values must stand in the order of their
    // clauses. Six conditions give five clauses, as "nope" is dropped. is_false writes its 0 into
    // the text and needs no value, the number 1 is left out of the tag list, and the 3 counts as
    // empty text, which gives "%%".
    EXPECT_EQ(q.params(), (std::vector<V>{std::string("%a%"), std::string("p"), std::string("q"), std::string("%%"),
                                          std::string("S")}));
}

}  // namespace
}  // namespace lumora
