// The lecture record: its compact writer, and its mapping from rows whose columns may be
// missing, NULL, of another storage class or not UTF-8.
#include <gtest/gtest.h>

#include "database/connection.hpp"
#include "database/migrate.hpp"
#include "database/pool.hpp"
#include "services/library/lecture_row.hpp"
#include "support/database.hpp"
#include "support/temp_dir.hpp"
#include "types/records/lecture.hpp"

namespace lumora {
namespace {

using records::Lecture;

// Lectures are checked along two paths: a struct filled in code and written as JSON, and a SQLite
// row mapped to the struct and then written. The fixture selects literals under column aliases,
// which puts a value of a chosen storage class in a chosen column without a table. The table tests
// run the migrations instead, so column defaults and types take part. This constant is the text of
// a default Lecture and serves both paths, since a row with no known column must map to the same
// record. A statement has to be stepped onto a row before it is mapped.
constexpr std::string_view kAllNull =
    R"({"id":"","title":"","courseLabel":null,"folderId":null,"createdAt":"","updatedAt":"","durationMs":0,)"
    R"("source":"","isFavorite":false,"isPinned":false,"tags":[],"videoPath":null,"deletedAt":null,)"
    R"("colorLabel":null,"course":null,"semester":null,"teacher":null,"subject":null,"isArchived":false,)"
    R"("description":null,"workspaceType":null})";

// One literal covers the whole record, so a renamed, moved or dropped key fails. Unlike the row
// tests, nothing here touches a database.
TEST(RecordsLectureTest, WritesEveryKeyInOrder) {
    Lecture l;
    l.id = "L1";
    // Both the quotes and the final line break need an escape in the output.
    l.title = "Fourier \"series\"\n";
    l.courseLabel = "MA-201";
    l.folderId = "F1";
    l.createdAt = "2024-03-01T10:00:00+00:00";
    l.updatedAt = "2024-03-01 10:00:05";
    // A negative duration is written as it stands, without being clamped to zero.
    l.durationMs = -5;
    l.source = "desktop";
    l.isFavorite = true;
    l.isPinned = false;
    l.tags = {"exam", "week 3"};
    l.videoPath = "/data/videos/L1.webm";
    // Deletion time is an integer in milliseconds, whereas createdAt and updatedAt are text. Those
    // two are copied without being parsed, so the form with a T and an offset and the form with a
    // space both survive.
    l.deletedAt = 1709287200000;
    l.colorLabel = "red";
    l.course = "Analysis";
    l.semester = "2024 S";
    // The two hex escapes are the UTF-8 bytes of one letter. The second escape ends at the n,
    // which is not a hex digit.
    l.teacher = "Dr. K\xc3\xb6nig";
    l.subject = "Math";
    l.isArchived = true;
    l.description = "d";
    l.workspaceType = "lecture";
    EXPECT_EQ(json::to_json(l),
              R"({"id":"L1","title":"Fourier \"series\"\n","courseLabel":"MA-201","folderId":"F1",)"
              R"("createdAt":"2024-03-01T10:00:00+00:00","updatedAt":"2024-03-01 10:00:05","durationMs":-5,)"
              R"("source":"desktop","isFavorite":true,"isPinned":false,"tags":["exam","week 3"],)"
              R"("videoPath":"/data/videos/L1.webm","deletedAt":1709287200000,"colorLabel":"red",)"
              R"("course":"Analysis","semester":"2024 S","teacher":"Dr. K)"
              "\xc3\xb6"
              R"(nig","subject":"Math","isArchived":true,"description":"d","workspaceType":"lecture"})");
    EXPECT_EQ(json::to_json(Lecture{}), kAllNull);
    EXPECT_EQ(json::to_json(std::vector<Lecture>{}), "[]");
    // An absent lecture is the bare word null, which differs from a present lecture whose fields
    // are empty.
    EXPECT_EQ(json::to_json(std::optional<Lecture>{}), "null");
}

// Each test gets its own directory and database file, so a table created in one test cannot be
// seen in another.
class LectureRowTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to dereference
    // a null conn_.
    void SetUp() override {
        auto c = db::Connection::open(dir_ / "rows.sqlite");
        ASSERT_TRUE(c.ok()) << c.error().display();
        conn_ = std::move(*c);
    }

    // The record mapped from the single row of `select`, as JSON; the listings' direct writer
    // must give the same text.
    std::string map_one(const std::string& select, std::vector<std::string> tags = {}) {
        auto st = conn_->prepare(select);
        auto row = st.step();
        // ASSERT needs a function returning void, so a missing row is reported through the
        // returned text. It cannot equal the expected JSON, and the caller's comparison then shows
        // the reason.
        if (!row.ok() || !*row) return "no row: " + (row.ok() ? std::string() : row.error().display());
        // These views point into the strings held by tags. The direct writer must use them before
        // tags is moved away below.
        const std::vector<std::string_view> views(tags.begin(), tags.end());
        std::string direct;
        library::append_lecture_json(direct, st, library::LectureColumns(st), views);
        // The mapper reads the same current row again, as the statement has not been stepped in
        // between. Only now may tags be given up.
        std::string text = json::to_json(library::lecture_from_row(st, std::move(tags)));
        // This runs for each query passed in, so all the storage class cases below also cover the
        // direct writer.
        EXPECT_EQ(direct, text) << select;
        return text;
    }

    // Members are destroyed in reverse order, so the connection declared after the directory is
    // closed before the directory object goes away. Keep this order.
    test::TempDir dir_;
    std::unique_ptr<db::Connection> conn_;
};

// Each field takes only its own storage class; anything else reads as the field's default.
TEST_F(LectureRowTest, StorageClassesOtherThanTheFieldsGiveDefaults) {
    // The text in columns is the body of a SELECT, and its aliases decide which field each value
    // is offered to.
    struct Case {
        const char* columns;
        Lecture expected;
    };
    // The storage class decides, not how the value looks: 42.0 is a real although it is whole, and
    // x'4142' is a blob although its bytes spell AB. The CAST cases give real TEXT values, one
    // with the invalid byte ff and one with a valid two-byte letter. Empty text in course_label is
    // a value, so it stays "" and does not become null.
    const Case cases[] = {
        {"'L1' AS id, 'T' AS title", {.id = "L1", .title = "T"}},
        // Text fields: numbers, blobs, NULL and invalid UTF-8 are unreadable.
        {"7 AS id, 1.5 AS title, x'4142' AS created_at, NULL AS updated_at", {}},
        {"7 AS course_label, 'x' AS folder_id, 2.5 AS video_path, x'00' AS color_label", {.folderId = "x"}},
        {"CAST(x'41ff42' AS TEXT) AS title, CAST(x'c3a9' AS TEXT) AS course", {.course = "\xc3\xa9"}},
        {"'' AS id, '' AS course_label", {.courseLabel = ""}},
        // Integer fields: text and reals are unreadable, even when they look like numbers.
        {"'42' AS duration_ms, 42.0 AS deleted_at", {}},
        {"-7 AS duration_ms, 0 AS deleted_at", {.durationMs = -7, .deletedAt = 0}},
        {"9223372036854775807 AS duration_ms, -1 AS deleted_at", {.durationMs = INT64_MAX, .deletedAt = -1}},
        // Flags: any non-zero integer is true; a real, text or NULL is false.
        {"2 AS is_favorite, -1 AS is_pinned, 1 AS is_archived",
         {.isFavorite = true, .isPinned = true, .isArchived = true}},
        {"1.0 AS is_favorite, 'true' AS is_pinned, NULL AS is_archived", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_one(std::string("SELECT ") + c.columns), json::to_json(c.expected)) << c.columns;
    // An unknown column is ignored, and each known one counts as missing.
    EXPECT_EQ(map_one("SELECT 1 AS nothing_known"), kAllNull);
    // Tags are written as the record's strings are: escaped, text that is not UTF-8 replaced.
    EXPECT_NE(map_one("SELECT 'L' AS id", {"a\"b", "\x01", "x\xff"})
                  .find("\"tags\":[\"a\\\"b\",\"\\u0001\",\"x\xEF\xBF\xBD\"]"),
              std::string::npos);
}

// The table lists its columns in another order than the record and has one the record does not
// know, so reading by position would mix up the fields.
TEST_F(LectureRowTest, ColumnsAreFoundByNameAndTagsMovedIn) {
    test::exec(*conn_, "CREATE TABLE t (subject TEXT, id TEXT, extra INTEGER, title TEXT, workspace_type TEXT)");
    test::exec(*conn_, "INSERT INTO t VALUES ('Math', 'a', 1, 'First', NULL), ('Art', 'b', 2, 'Second', 'meeting')");
    auto st = conn_->prepare("SELECT * FROM t ORDER BY id");
    // The lookup is built from the column names before the first step and reused for both rows, so
    // names need not be searched again per row.
    const library::LectureColumns cols(st);
    // id is the second column of the table, so its zero-based index is 1. A column the query does
    // not return gives -1, as source does here.
    EXPECT_EQ(cols[library::LectureColumns::Id], 1);
    EXPECT_EQ(cols[library::LectureColumns::Source], -1);
    std::vector<std::string> seen;
    // The tag is built from the size before the push, giving "tag 0" for the first row and "tag 1"
    // for the second. This shows that each record receives its own list.
    auto walked = st.each_row([&](const db::Statement& row) {
        Lecture l = library::lecture_from_row(row, cols, {"tag " + std::to_string(seen.size())});
        seen.push_back(l.id + "|" + l.title + "|" + l.subject.value_or("-") + "|" + l.workspaceType.value_or("null") +
                       "|" + l.tags.at(0));
    });
    // A failure halfway through the walk is reported here, before the collected rows are compared.
    ASSERT_TRUE(walked.ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"a|First|Math|null|tag 0", "b|Second|Art|meeting|tag 1"}));
}

// Rows of the real table, as the migrations leave it.
TEST(LectureRowTableTest, RowsOfTheLecturesTable) {
    // Declared before the pool, so the pool is destroyed first and the directory last.
    test::TempDir dir;
    auto pool = test::migrated_pool(dir.path());
    ASSERT_TRUE(pool);
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    auto& c = **conn;
    // created_at and is_favorite are given as NULL on purpose. SQLite applies a default only to a
    // column left out of the INSERT, so these stay NULL while updated_at, source and
    // workspace_type are filled in.
    test::exec(
        c,
        "INSERT INTO lectures (id, title, duration_ms, created_at, is_favorite) VALUES ('a', 'A', 1000, NULL, NULL)");
    // The check for empty text below relies on the column keeping 20240301 as an integer. A column
    // with TEXT affinity would store it as the text '20240301', and the mapper would then return
    // that.
    test::exec(c,
               "INSERT INTO lectures (id, title, duration_ms, deleted_at, updated_at) "
               "VALUES ('b', 'B', -250, 1709287200123, 20240301)");
    test::exec(c,
               "INSERT INTO lectures (id, title, duration_ms, created_at, updated_at) "
               "VALUES ('c', 'C', 0, '2024-03-01T10:00:00+00:00', '2024-03-01 10:00:00')");
    // Ordering by id fixes the rows at a, b, c, which the indexes below depend on.
    auto st = c.prepare("SELECT * FROM lectures ORDER BY id");
    const library::LectureColumns cols(st);
    std::vector<Lecture> rows;
    ASSERT_TRUE(
        st.each_row([&](const db::Statement& row) { rows.push_back(library::lecture_from_row(row, cols, {})); }).ok());
    // This must be fatal, because the checks that follow index the vector.
    ASSERT_EQ(rows.size(), 3u);
    // created_at NULL: empty text; is_favorite NULL: false; the column defaults fill the rest.
    EXPECT_EQ(json::to_json(rows[0]),
              R"({"id":"a","title":"A","courseLabel":null,"folderId":null,"createdAt":"",)" +
                  std::string(R"("updatedAt":")") + rows[0].updatedAt +
                  R"(","durationMs":1000,"source":"extension","isFavorite":false,"isPinned":false,"tags":[],)"
                  R"("videoPath":null,"deletedAt":null,"colorLabel":null,"course":null,"semester":null,)"
                  R"("teacher":null,"subject":null,"isArchived":false,"description":null,"workspaceType":"lecture"})");
    // The clock value cannot be known in advance, so the expectation above borrows it from the row
    // itself. Only its shape is checked here: ten characters of date, a space and eight of time
    // make 19.
    EXPECT_EQ(rows[0].updatedAt.size(), 19u) << rows[0].updatedAt;  // CURRENT_TIMESTAMP text
    // An integer in updated_at reads as empty text; deleted_at keeps its milliseconds.
    EXPECT_EQ(rows[1].updatedAt, "");
    // The value is far beyond 32 bits, and its last three digits would be lost if it were cut to
    // seconds.
    EXPECT_EQ(rows[1].deletedAt, 1709287200123);
    EXPECT_EQ(rows[1].durationMs, -250);
    EXPECT_EQ(rows[2].createdAt, "2024-03-01T10:00:00+00:00");
    EXPECT_EQ(rows[2].updatedAt, "2024-03-01 10:00:00");
    // The INSERT left the column out, so it is NULL and the optional stays empty.
    EXPECT_FALSE(rows[2].deletedAt.has_value());
}

// A lecture stored before the workspace kind existed reads the column's default, not null.
TEST(LectureRowTableTest, RowsOlderThanTheWorkspaceColumn) {
    test::TempDir dir;
    // The migrations are run by the test in two stages, so that a row can be written between them.
    // That is why migrated_pool is not used here.
    auto pool = db::Pool::open(dir / "old.sqlite");
    ASSERT_TRUE(pool.ok());
    const auto all = db::migrations();
    // Ends as the index of the first migration whose SQL mentions workspace_type, which is also
    // the number of migrations before it. If that were index 5, the first stage would run
    // migrations 0 to 4.
    std::size_t before = 0;
    while (before < all.size() && all[before].sql.find("workspace_type") == std::string_view::npos) ++before;
    // If no migration named the column, the first stage would run the whole list and the row would
    // not be an old one. The test must stop in that case.
    ASSERT_LT(before, all.size());
    ASSERT_TRUE(db::run_migrations(**pool, all.subspan(0, before)).ok());
    {
        // The block ends the use of this connection before the second migration run starts on the
        // same pool.
        auto conn = (*pool)->acquire();
        ASSERT_TRUE(conn.ok());
        test::exec(**conn, "INSERT INTO lectures (id, title, duration_ms) VALUES ('old', 'Old', 1)");
    }
    // The full list is passed again, including the migrations already applied, and the run must
    // still succeed.
    ASSERT_TRUE(db::run_migrations(**pool, all).ok());
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn.ok());
    auto st = (*conn)->prepare("SELECT * FROM lectures WHERE id = 'old'");
    ASSERT_TRUE(*st.step());
    // The column did not exist when the row was inserted, so the value can only have come with the
    // later migration. This overload takes no column lookup from the caller.
    EXPECT_EQ(library::lecture_from_row(st, {}).workspaceType, "lecture");
    // A query that leaves the column out gets null.
    auto narrow = (*conn)->prepare("SELECT id, title FROM lectures WHERE id = 'old'");
    // The same row is read without the column. The null result shows that "lecture" comes from the
    // database and is not filled in by the mapper.
    ASSERT_TRUE(*narrow.step());
    EXPECT_EQ(library::lecture_from_row(narrow, {}).workspaceType, std::nullopt);
}

}  // namespace
}  // namespace lumora
