// folder_search over the lecture index of one folder and its subfolders, and search_library
// with its filters, whitelisted sort fields and limit.
#include <gtest/gtest.h>

#include <algorithm>

#include "json/codec.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using Lines = std::vector<std::string>;

// Fixture for folder_search: SetUp seeds ten lectures across five folders, and found() runs the
// command through the dispatcher and reduces the reply to ids. Most titles exist for one case in
// the table below, so changing a title or folder here shifts expected lists there.
class FolderSearchTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        sql("INSERT INTO folders (id, name) VALUES ('F', 'Science'), ('G', 'Other')");
        // The nesting is F > S > D, with T beside S. A search in F must therefore reach S and T
        // but stop before D, while a search in S reaches D.
        sql("INSERT INTO folders (id, name, parent_id, trashed_at) VALUES ('S', 'Sub', 'F', NULL), "
            "('T', 'Trashed sub', 'F', '2026-01-01T00:00:00+00:00'), ('D', 'Deep', 'S', NULL)");
        filed("L1", "Organic chemistry intro", "F");
        filed("L2", "Chemistry of cells", "S");
        filed("L3", "Organic chemistry", "G");
        filed("L4", "Organic chemistry trashed", "F");
        // L4 and L5 both sit in F and hold the same phrase; they differ only in the mark they
        // carry. Finding L5 but not L4 shows that folder_search looks at trashed_at and leaves
        // deleted_at out of account.
        sql("UPDATE lectures SET trashed_at = '2026-01-01' WHERE id = 'L4'");
        filed("L5", "Organic chemistry deleted", "F");
        sql("UPDATE lectures SET deleted_at = 1 WHERE id = 'L5'");
        filed("L6", "Newton's laws", "F");
        filed("L7", R"(The "quoted" word)", "F");
        filed("L8", "Near and far", "T");
        filed("L9", "Rock and roll", "F");
        filed("L10", "Chemistry in the deep", "D");
        // The notes are written by a later UPDATE, so the "enzymes" case also needs the index to
        // follow changes to an existing row.
        sql("UPDATE lectures SET notes = 'enzymes and catalysts' WHERE id = 'L2'");
    }
    void filed(std::string_view id, std::string_view title, std::string_view folder) {
        lecture(id, title);
        sql("UPDATE lectures SET folder_id = " + test::quote_sql(folder) + " WHERE id = " + test::quote_sql(id));
    }
    // Both arguments pass through json::quote, so queries holding double quotes still form valid
    // JSON. The order of the hits is lost here.
    Lines found(std::string_view folder, std::string_view query) {
        Lines out;
        for (const auto& r : ok_value("folder_search", R"({"folderId":)" + json::quote(folder) + R"(,"query":)" +
                                                           json::quote(query) + "}"))
            out.push_back(r.at("entityId").get<std::string>());
        // Ids sort as text, so L10 comes before L2; expected lists must be written in that order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(FolderSearchTest, PhraseOfTheFolderAndItsSubfolders) {
    struct Case {
        const char* folder;
        const char* query;
        Lines ids;  // sorted
    };
    // Query syntax must lose its meaning: title:organic is read as the two words "title organic",
    // which no lecture holds in a row, whereas a column filter would have found L1.
    const Case cases[] = {
        // The folder's own lectures and the direct subfolders' (a trashed subfolder too); not
        // the other folder's, not one whose trashed_at is set; the library's trash is found.
        {"F", "organic chemistry", {"L1", "L5"}},
        {"F", "chemistry", {"L1", "L2", "L5"}},  // not the subfolder's own subfolder
        {"S", "chemistry", {"L10", "L2"}},
        {"F", "chemistry organic", {}},  // phrase order
        {"F", "chem", {}},               // no prefix match
        {"F", "", {}},
        {"F", "enzymes", {"L2"}},        // notes count
        {"F", "Newton's", {"L6"}},       // an apostrophe is part of the operand
        {"F", "near", {"L8"}},           // operator words are plain words
        {"F", "NEAR", {"L8"}},
        {"F", "AND", {"L2", "L8", "L9"}},  // L2's notes hold "and"
        {"F", R"(quoted" word)", {"L7"}},  // a double quote only separates words
        {"F", R"(")", {}},
        {"F", R"(foo" OR title:"x)", {}},
        {"F", "title:organic", {}},
        {"G", "organic chemistry", {"L3"}},
        {"nobody", "organic", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.folder, c.query), c.ids) << c.folder << " " << c.query;

    const auto hits = ok_value("folder_search", R"({"folderId":"S","query":"cells"})");
    // This has to be an ASSERT: the checks below index hits[0], which needs an element to exist.
    // "cells" occurs only in L2's title.
    ASSERT_EQ(hits.size(), 1u);
    // The expected time is read back from the row, so the check does not depend on the moment the
    // lecture was written.
    const std::string updated = rows("SELECT updated_at FROM lectures WHERE id = 'L2'").at(0);
    EXPECT_EQ(hits[0].at("entityType"), "lecture");
    EXPECT_EQ(hits[0].at("entityId"), "L2");
    EXPECT_TRUE(hits[0].at("parentLectureId").is_null());
    EXPECT_EQ(hits[0].at("title"), "Chemistry of cells");
    EXPECT_TRUE(hits[0].at("bodySnippet").is_null());  // the transcript column is never filled
    EXPECT_LT(hits[0].at("score").get<double>(), 0.0);  // BM25: lower is better
    EXPECT_EQ(hits[0].at("updatedAt"), updated);
}

TEST_F(FolderSearchTest, Failures) {
    // U+0000 inside the phrase reads as a blank, as in the other searches; so do the suggestions.
    EXPECT_EQ(ok("folder_search", R"({"folderId":"F","query":"organic\u0000chemistry"})"),
              ok("folder_search", R"({"folderId":"F","query":"organic chemistry"})"));
    EXPECT_EQ(ok("get_search_suggestions", R"({"partialQuery":"chem\u0000istry"})"),
              ok("get_search_suggestions", R"({"partialQuery":"chem istry"})"));
    // A lone U+0000 leaves a phrase without words, and this fixture records no history, so there
    // is nothing to suggest.
    EXPECT_EQ(ok("get_search_suggestions", R"({"partialQuery":"\u0000"})"), "[]");
    // updated_at is read as text: an integer there fails the command, not the process.
    sql("UPDATE lectures SET updated_at = 5 WHERE id = 'L6'");
    // "laws" matches only L6, the row whose updated_at was just replaced, so the failure comes
    // from reading that one hit.
    const std::string bad = fails("folder_search", R"({"folderId":"F","query":"laws"})");
    EXPECT_TRUE(bad.starts_with("Database error: ")) << bad;
    EXPECT_EQ(fails("folder_search", R"({"folderId":"F"})"),
              "invalid args `query` for command `folder_search`: command folder_search missing required key query");
}

// --- search_library -------------------------------------------------------------------------------

class SearchLibraryTest : public test::DbCommandTest {
protected:
    // C and D share both times and the duration, which makes them the tie in three of the four
    // sorts; C is inserted first, and the expected lists depend on that. B's lower-case title
    // tests binary order, and its teacher holds both kinds of quote.
    void SetUp() override {
        DbCommandTest::SetUp();
        // id, title, created, updated, duration, semester, subject, teacher
        add("A", "Calculus", "2026-01-03 00:00:00", "2026-02-01 00:00:00", 300, "S1", "Math", "Ada");
        add("B", "algebra", "2026-01-01 00:00:00", "2026-02-03 00:00:00", 100, "S2", "Math", "O'Brien \"Bo\"");
        add("C", "Biology", "2026-01-02 00:00:00", "2026-02-02 00:00:00", 200, "S1", "Bio", "Ada");
        add("D", "Algorithms", "2026-01-02 00:00:00", "2026-02-02 00:00:00", 200, "S2", "CS", "Ada");
        // Z has the latest times and the longest duration, so if the trash leaked into a listing,
        // Z would come first in those descending sorts.
        add("Z", "Zoology in the trash", "2026-01-05 00:00:00", "2026-02-05 00:00:00", 900, "S1", "Bio", "Ada");
        sql("UPDATE lectures SET deleted_at = 1 WHERE id = 'Z'");
        sql("INSERT INTO tags (id, name) VALUES ('t1', 'exam'), ('t2', 'week-1')");
        sql("INSERT INTO lecture_tags (lecture_id, tag_id) VALUES ('A', 't1'), ('A', 't2'), ('D', 't1')");
        // Tags are stored twice, as link rows and as flat text on the lecture. The fixture writes
        // both by hand, so they must be kept in agreement.
        sql("UPDATE lectures SET tags_flat = 'exam week-1' WHERE id = 'A'");
        sql("UPDATE lectures SET tags_flat = 'exam' WHERE id = 'D'");
    }
    void add(std::string_view id, std::string_view title, std::string_view created, std::string_view updated,
             int duration, std::string_view semester, std::string_view subject, std::string_view teacher) {
        sql("INSERT INTO lectures (id, title, created_at, updated_at, duration_ms, source, semester, subject, teacher) "
            "VALUES (" +
            test::quote_sql(id) + ", " + test::quote_sql(title) + ", " + test::quote_sql(created) + ", " +
            test::quote_sql(updated) + ", " + std::to_string(duration) + ", 'extension', " + test::quote_sql(semester) +
            ", " + test::quote_sql(subject) + ", " + test::quote_sql(teacher) + ")");
    }
    // The filters are pasted in as raw JSON and must already be a valid object, while query and
    // field are quoted. An odd field name thus reaches the command as a plain string.
    static std::string call(std::string_view query, std::string_view filters, std::string_view field, bool descending,
                            int limit) {
        return R"({"query":)" + json::quote(query) + R"(,"filters":)" + std::string(filters) + R"(,"sort":{"field":)" +
               json::quote(field) + R"(,"descending":)" + (descending ? "true" : "false") + R"(},"limit":)" +
               std::to_string(limit) + R"(,"cursor":"ignored"})";
    }
    // The default limit of 50 is well above the five seeded rows, so the tests see the whole
    // result unless they pass their own limit.
    Lines listed(std::string_view query, std::string_view filters, std::string_view field, bool descending,
                 int limit = 50) {
        return test::ids_of(ok_value("search_library", call(query, filters, field, descending, limit)));
    }
};

TEST_F(SearchLibraryTest, SortsByTheWhitelistedFields) {
    struct Case {
        const char* field;
        Lines ascending;  // descending is its reverse (ties broken by row order both ways)
    };
    const Case cases[] = {
        {"title", {"D", "C", "A", "B"}},  // binary order: upper case first
        {"createdAt", {"B", "C", "D", "A"}},
        {"updatedAt", {"A", "C", "D", "B"}},
        {"durationMs", {"B", "C", "D", "A"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed("", "{}", c.field, false), c.ascending) << c.field;
        // Reversing the whole list also reverses the tie: by duration, ascending gives B, C, D, A
        // and descending must give A, D, C, B, with the later row D ahead of C.
        Lines reversed(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(listed("", "{}", c.field, true), reversed) << c.field;
    }
    // The match is exact: a change of case, a table prefix, an added direction and the empty
    // string are all refused.
    for (const char* field : {"rank", "Title", "title; DROP TABLE lectures", "l.title", "title DESC --", ""})
        EXPECT_EQ(fails("search_library", call("", "{}", field, false, 5)), "Internal error: Unsupported sort field")
            << field;
    // The count is five because it includes Z; the table still being whole shows that no field
    // text ran as SQL.
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 5);
}

TEST_F(SearchLibraryTest, FiltersQueryLimitAndTags) {
    struct Case {
        const char* query;
        const char* filters;
        Lines ids;  // by title
    };
    // Values within one filter are alternatives, while different filters must all hold: S1 or S2
    // together with Math leaves A and B. Query words must all match too, but may do so in
    // different columns: for "alg exam", D matches by title and by tag, B lacks the tag and A
    // lacks the title word.
    const Case cases[] = {
        {"", R"({"semesters":["S1"]})", {"C", "A"}},
        {"", R"({"semesters":["S1","S2"],"subjects":["Math"]})", {"A", "B"}},
        {"", R"({"teachers":["O'Brien \"Bo\""]})", {"B"}},
        {"", R"({"teachers":["O'Brien"]})", {}},
        {"", R"({"semesters":[],"subjects":[],"teachers":[]})", {"D", "C", "A", "B"}},
        {"", R"({"semesters":null})", {"D", "C", "A", "B"}},
        {"alg", "{}", {"D", "B"}},  // prefix terms over title, notes and tags
        {"alg exam", "{}", {"D"}},
        {"gebra", "{}", {}},  // words match by their start only
        {"exam", "{}", {"D", "A"}},
        {"alg", R"({"subjects":["CS"]})", {"D"}},
        {"?!", "{}", {"D", "C", "A", "B"}},  // no word: no text filter
        {"\" OR title:x", "{}", {}},
        {"zoology", "{}", {}},  // the library's trash is left out
    };
    for (const auto& c : cases) EXPECT_EQ(listed(c.query, c.filters, "title", false), c.ids) << c.query << c.filters;

    // Zero means an empty page, not an unlimited one.
    EXPECT_EQ(listed("", "{}", "title", false, 0), Lines{});
    // The limit cuts after sorting: A leads with 300, then D and C tie at 200 and only D, the
    // later row, still fits.
    EXPECT_EQ(listed("", "{}", "durationMs", true, 2), (Lines{"A", "D"}));
    // The page's lectures carry their own tags.
    const auto page = ok_value("search_library", call("", "{}", "durationMs", true, 2));
    EXPECT_EQ(test::sorted_tags(page[0]), (Lines{"exam", "week-1"}));
    EXPECT_EQ(test::sorted_tags(page[1]), (Lines{"exam"}));
    EXPECT_EQ(page[0].at("semester"), "S1");
    EXPECT_EQ(page[0].at("durationMs"), 300);

    // The drop comes last because later searches in this test would fail. An error while reading
    // tags fails the whole command instead of giving lectures without tags.
    sql("DROP TABLE lecture_tags");
    const std::string failed = fails("search_library", call("", "{}", "title", false, 5));
    EXPECT_EQ(failed, "Database error: error returned from database: (code: 1) no such table: lecture_tags");
}

}  // namespace
}  // namespace lumora
