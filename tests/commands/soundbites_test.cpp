// Soundbites and transcript comments through the dispatcher on a migrated database: the
// created record and its stored row, listing order, rows written by other means, extreme
// values, and the error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "json/codec.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

// Both tables refer to a lecture by foreign key, so each test starts with the lecture L1 in place;
// without it every insert below would fail.
class SoundbitesTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L1");
    }
    // The numbers are spliced in as decimal text, so any 64-bit value reaches the command exactly,
    // while the title is quoted because it may hold characters JSON must escape. The colour is
    // fixed to red, which lets the listing test tell a stored colour from the one filled in for
    // NULL.
    json::Value soundbite(std::int64_t start, std::int64_t end, std::string_view title = "Clip") {
        return ok_value("soundbites_create", R"({"lectureId":"L1","title":)" + json::quote(title) +
                                                 R"(,"startMs":)" + std::to_string(start) + R"(,"endMs":)" +
                                                 std::to_string(end) + R"(,"transcriptExcerpt":"words","color":"red"})");
    }
    // The timestamp is the same for every comment made here, so only the block index and the
    // moment of creation can set their order.
    json::Value comment(std::int64_t block, std::string_view text) {
        return ok_value("transcript_comments_add", R"({"lectureId":"L1","timestampMs":5,"blockIndex":)" +
                                                       std::to_string(block) + R"(,"text":)" + json::quote(text) +
                                                       R"(,"author":"Ann"})");
    }
    // Strings come out bare and other values as their JSON text, so one helper serves any column.
    // The key must be present in each element.
    static std::vector<std::string> field(const json::Value& list, const char* key) {
        std::vector<std::string> out;
        for (const auto& v : list) out.push_back(v.at(key).is_string() ? v.at(key).get<std::string>() : v.at(key).dump());
        return out;
    }
};

TEST_F(SoundbitesTest, CreatedRecordsAreTheStoredRows) {
    // The end lies before the start (9 and 3) and the excerpt is empty, and both are accepted as
    // they are. The title is sent as a JSON escape and has to come back as the plain UTF-8 letter.
    const std::string created = ok("soundbites_create",
                                   R"({"lectureId":"L1","title":"T\u00e9","startMs":9,"endMs":3,)"
                                   R"("transcriptExcerpt":"","color":"teal"})");
    const auto s = json::parse(created).value();
    // The id and the creation time are made during the call, so they are read from the answer and
    // put into the expected text. Comparing whole text rather than parsed values also fixes the
    // order of the keys.
    const std::string id = s.at("id").get<std::string>();
    const std::string at = s.at("createdAt").get<std::string>();
    EXPECT_EQ(created, R"({"id":")" + id + R"(","lectureId":"L1","title":"T)" "\u00e9" R"(","startMs":9,"endMs":3,)"
                       R"("transcriptExcerpt":"","color":"teal","createdAt":")" + at + R"("})");
    EXPECT_TRUE(at.ends_with("+00:00")) << at;
    // Columns are joined with a bar, so the empty excerpt shows as two bars in a row between 3 and
    // teal.
    EXPECT_EQ(rows("SELECT id, lecture_id, title, start_ms, end_ms, transcript_excerpt, color, created_at FROM soundbites"),
              (std::vector<std::string>{id + "|L1|T\u00e9|9|3||teal|" + at}));
    EXPECT_EQ(json::to_compact(ok_value("soundbites_list", R"({"lectureId":"L1"})")), "[" + json::to_compact(s) + "]");

    // A negative timestamp and empty text and author are stored unchanged. In the row below, the
    // three bars after block 2 enclose the two empty columns.
    const std::string c = ok("transcript_comments_add",
                             R"({"lectureId":"L1","timestampMs":-4,"blockIndex":2,"text":"","author":""})");
    const auto cv = json::parse(c).value();
    const std::string cid = cv.at("id").get<std::string>();
    const std::string cat = cv.at("createdAt").get<std::string>();
    EXPECT_EQ(c, R"({"id":")" + cid + R"(","lectureId":"L1","timestampMs":-4,"blockIndex":2,"text":"","author":"",)"
                 R"("createdAt":")" + cat + R"("})");
    EXPECT_TRUE(cat.ends_with("+00:00"));
    EXPECT_EQ(rows("SELECT id, lecture_id, timestamp_ms, block_index, text, author, created_at FROM transcript_comments"),
              (std::vector<std::string>{cid + "|L1|-4|2|||" + cat}));
}

TEST_F(SoundbitesTest, ListingOrderAndOtherWriters) {
    EXPECT_EQ(ok("soundbites_list", R"({"lectureId":"L1"})"), "[]");
    // An unknown lecture is not an error when listing; it just has no entries. Creating for one
    // does fail, as the Errors test shows.
    EXPECT_EQ(ok("soundbites_list", R"({"lectureId":"nope"})"), "[]");
    EXPECT_EQ(ok("transcript_comments_list", R"({"lectureId":"nope"})"), "[]");

    // Inserted out of order on purpose. Three clips share the start 3000, and b1 ends at 1 while
    // b2 ends at 0, so b1 coming first shows that the end does not break ties.
    soundbite(5000, 6000, "c");
    soundbite(1000, 2000, "a");
    soundbite(3000, 1, "b1");
    soundbite(3000, 0, "b2");
    // Written by another writer: NULL excerpt and colour, created_at by the column default.
    sql("INSERT INTO soundbites (id, lecture_id, title, start_ms, end_ms, transcript_excerpt, color) "
        "VALUES ('x', 'L1', 'b3', 3000, 0, NULL, NULL)");
    const auto list = ok_value("soundbites_list", R"({"lectureId":"L1"})");
    EXPECT_EQ(field(list, "title"), (std::vector<std::string>{"a", "b1", "b2", "b3", "c"}));
    // Index 3 is b3, the row with the NULLs: the excerpt reads as empty text and the colour as
    // indigo. Its neighbour b2 keeps its stored red.
    EXPECT_EQ(list[3].at("transcriptExcerpt"), "");
    EXPECT_EQ(list[3].at("color"), "indigo");
    EXPECT_EQ(list[2].at("color"), "red");

    comment(2, "second block, first");
    comment(0, "zero");
    comment(2, "second block, second");
    // Equal creation texts keep insertion order.
    sql("INSERT INTO transcript_comments (id, lecture_id, timestamp_ms, block_index, text, author, created_at) VALUES "
        "('m2', 'L1', 1, 1, 'one b', 'x', '2024-01-01T00:00:00+00:00'), "
        "('m1', 'L1', 1, 1, 'one a', 'x', '2024-01-01T00:00:00+00:00'), "
        "('m0', 'L1', 1, 1, 'one first', 'x', '2023-01-01T00:00:00+00:00')");
    // Blocks come first, then creation time within a block. "zero" leads although its timestamp of
    // 5 is later than the 1 in block 1. There the 2023 row goes first although it was inserted
    // last, and m2 stays ahead of m1 although the ids sort the other way.
    EXPECT_EQ(field(ok_value("transcript_comments_list", R"({"lectureId":"L1"})"), "text"),
              (std::vector<std::string>{"zero", "one first", "one b", "one a", "second block, first",
                                        "second block, second"}));
}

TEST_F(SoundbitesTest, ExtremeValuesAndDeletes) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The largest value has no exact form as a double, so any detour through floating point on the
    // way in or out would change it.
    const std::int64_t values[] = {kMin, -1, 0, 1, kMax, 4503599627370497};  // the last is odd and above 2^52
    for (auto v : values) {
        // The end is the maximum for the first value and one less for the others. For the start
        // kMax this puts the end one before the start, which is accepted.
        const auto s = soundbite(v, kMax - (v == kMin ? 0 : 1));
        EXPECT_EQ(s.at("startMs").get<std::int64_t>(), v);
        const auto c = ok_value("transcript_comments_add", R"({"lectureId":"L1","timestampMs":)" + std::to_string(v) +
                                                               R"(,"blockIndex":)" + std::to_string(v) +
                                                               R"(,"text":"t","author":"a"})");
        EXPECT_EQ(c.at("blockIndex").get<std::int64_t>(), v);
    }
    const auto list = ok_value("soundbites_list", R"({"lectureId":"L1"})");
    // Six distinct starts sort as signed numbers: minimum, -1, 0, 1, 4503599627370497, maximum.
    // The last two were inserted the other way round, so index 4 holds the value that was added
    // last.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].at("startMs").get<std::int64_t>(), kMin);
    EXPECT_EQ(list[5].at("startMs").get<std::int64_t>(), kMax);
    EXPECT_EQ(list[4].at("startMs").get<std::int64_t>(), 4503599627370497);
    // Searched in the raw answer, because parsing first would hide a number written with an
    // exponent or in rounded form.
    EXPECT_NE(ok("transcript_comments_list", R"({"lectureId":"L1"})").find(R"("blockIndex":9223372036854775807)"),
              std::string::npos);

    const std::string id = list[0].at("id").get<std::string>();
    EXPECT_EQ(ok("soundbites_delete", R"({"id":")" + id + "\"}"), "null");
    // Deleting the same id again finds no row and still answers null, so a page may repeat a
    // delete. One of the six clips is gone, which leaves 5, and the unknown comment id leaves all
    // 6 comments.
    EXPECT_EQ(ok("soundbites_delete", R"({"id":")" + id + "\"}"), "null");
    EXPECT_EQ(ok("transcript_comments_delete", R"({"id":"unknown"})"), "null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM soundbites"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_comments"), 6);

    // Removing the lecture row with plain SQL takes its clips and comments along, so the cascade
    // belongs to the schema and not to a command.
    sql("DELETE FROM lectures WHERE id = 'L1'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM soundbites"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_comments"), 0);
}

TEST_F(SoundbitesTest, Errors) {
    // SQLite's extended code for a foreign key violation: the constraint code 19 plus 3 * 256
    // gives 787.
    constexpr const char* kForeignKey =
        "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed";
    // The first two calls have complete arguments and fail in the database. The last two are
    // stopped while the arguments are read, one for an absent key and one because 1.5 is not an
    // integer.
    test::expect_errors(*this, {
        {"soundbites_create",
         R"({"lectureId":"nope","title":"t","startMs":1,"endMs":2,"transcriptExcerpt":"","color":"red"})", kForeignKey},
        {"transcript_comments_add", R"({"lectureId":"nope","timestampMs":1,"blockIndex":0,"text":"t","author":"a"})",
         kForeignKey},
        {"soundbites_create", R"({"lectureId":"L1","title":"t","startMs":1,"endMs":2,"transcriptExcerpt":""})",
         "invalid args `color` for command `soundbites_create`: command soundbites_create missing required key color"},
        {"transcript_comments_add", R"({"lectureId":"L1","timestampMs":1.5,"blockIndex":0,"text":"t","author":"a"})",
         "invalid args `timestampMs` for command `transcript_comments_add`: invalid type: floating point `1.5`, "
         "expected i64"},
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM soundbites"), 0);
    // Dropping the table makes the next query fail inside SQLite, whose message must reach the
    // page. It comes late because no comment command can work after it.
    sql("DROP TABLE transcript_comments");
    test::expect_errors(*this, {
        {"transcript_comments_list", R"({"lectureId":"L1"})",
         "Database error: error returned from database: (code: 1) no such table: transcript_comments"},
    });
    // This harness has no database at all, so the commands must answer with an error that names
    // them.
    test::CommandHarness bare;
    for (const char* name : {"soundbites_list", "transcript_comments_list"}) {
        const auto a = bare.invoke(name, R"({"lectureId":"L1"})");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error_text(), "state not managed for field `state` on command `" + std::string(name) +
                                      "`. You must call `.manage()` before using this command");
    }
}

}  // namespace
}  // namespace lumora
