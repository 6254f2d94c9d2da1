// dashboard_summary, and the batch and undo commands that answer "not implemented".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "services/library/dashboard.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using test::ids_of;
using test::sorted_tags;

using Ids = std::vector<std::string>;
using namespace std::chrono;

// Pads with zeros to the form 2024-05-01, so the result can serve as the front part of a stored
// timestamp. Ten characters and the terminator fit the buffer for years of four digits.
std::string date_text(year_month_day d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

// The tests fill the lecture table through add or the default root through write_file, then read
// everything back from one dashboard_summary answer. Sizes are compared to the byte, which is why
// no database file may lie in the measured folder.
class LibraryDashboardTest : public test::DbCommandTest {
protected:
    // The database stays out of the measured folder.
    LibraryDashboardTest() : DbCommandTest({.in_storage_root = false}) {}

    // Lecture i updated at second i, so higher numbers are more recent.
    void add(const std::string& id, int second, const std::string& created, bool pinned = false) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2024-05-01T00:00:%02d+00:00", second);
        // `created` is stored exactly as given, so tests can use timestamps in unusual or invalid
        // forms.
        sql("INSERT INTO lectures (id, title, created_at, updated_at, duration_ms, is_pinned) VALUES ('" + id +
            "', 't', '" + created + "', '" + stamp + "', 0, " + (pinned ? "1" : "0") + ")");
    }
    // Writes exactly `bytes` bytes and creates the folders above, so a test can add up the
    // expected total by hand.
    void write_file(const std::filesystem::path& p, std::size_t bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    }
};

TEST_F(LibraryDashboardTest, EmptyLibrary) {
    std::filesystem::remove_all(ctx().paths().default_root);
    EXPECT_EQ(ok_value("dashboard_summary").dump(),
              R"({"continueLearning":null,"pinnedLectures":[],"recentLectures":[],"storageUsedBytes":0,)"
              R"("todayActivityCount":0})");
    // The parsed value above prints its keys in alphabetical order. The raw answer is checked as
    // well because it has an order of its own, beginning with recentLectures.
    const auto a = invoke("dashboard_summary");
    EXPECT_EQ(a.json, R"({"recentLectures":[],"pinnedLectures":[],"continueLearning":null,"todayActivityCount":0,)"
                      R"("storageUsedBytes":0})");
}

TEST_F(LibraryDashboardTest, FieldsComeFromOneListing) {
    for (int i = 1; i <= 7; ++i) add("L" + std::to_string(i), i, "2020-01-01T00:00:00Z", i <= 3);
    // T8 is pinned and the most recent, so it would head both lists if deleted lectures were not
    // left out.
    add("T8", 59, "2020-01-01T00:00:00Z", true);
    sql("UPDATE lectures SET deleted_at = 1 WHERE id = 'T8'");
    sql("INSERT INTO tags (id, name) VALUES ('t', 'exam'); INSERT INTO lecture_tags VALUES ('L7', 't'), ('L1', 't');");

    const auto d = ok_value("dashboard_summary");
    // Seven lectures remain, and the list stops at the five latest, newest first.
    EXPECT_EQ(ids_of(d.at("recentLectures")), (Ids{"L7", "L6", "L5", "L4", "L3"}));
    EXPECT_EQ(ids_of(d.at("pinnedLectures")), (Ids{"L3", "L2", "L1"}));  // beyond the five, in listing order
    EXPECT_EQ(d.at("continueLearning"), d.at("recentLectures")[0]);      // a full copy, tags included
    EXPECT_EQ(sorted_tags(d.at("continueLearning")), Ids{"exam"});
    EXPECT_EQ(sorted_tags(d.at("pinnedLectures")[2]), Ids{"exam"});
    // L3 is the last of the recent ones and the first of the pinned ones; both lists must carry
    // the same full record.
    EXPECT_EQ(d.at("recentLectures")[4], d.at("pinnedLectures")[0]);
    // All lectures were created in 2020, and being updated or pinned doesn't count as activity.
    EXPECT_EQ(d.at("todayActivityCount"), 0);
}

TEST_F(LibraryDashboardTest, TodayIsTheDateAsWrittenAgainstTheUtcDate) {
    const auto today = library::utc_today();
    // Going through sys_days makes the step back correct across month and year ends: the day
    // before 1 March 2024 is 29 February.
    const auto yesterday = year_month_day{sys_days{today} - days{1}};
    const std::string t = date_text(today), y = date_text(yesterday);
    add("Z", 1, t + "T23:59:59Z");
    add("z", 2, t + "t00:00:00.123456z");
    add("blank", 3, t + " 12:00:00+00:00");
    add("plus5", 4, t + "T00:30:00+05:00");  // yesterday in UTC, today as written
    add("minus", 5, y + "T23:30:00-02:00");  // today in UTC, yesterday as written
    add("nooffset", 6, t + "T12:00:00");
    add("sqlite", 7, t + " 12:00:00");  // the column default's form
    add("garbage", 8, t + "T12:00:00+0500");
    add("yesterday", 9, y + "T12:00:00+00:00");
    const auto d = ok_value("dashboard_summary");
    // The date is read again after the command. If midnight UTC passed in between, the rows no
    // longer fit the command's idea of today, so the test is skipped instead of failing.
    if (library::utc_today() != today) GTEST_SKIP() << "the UTC date changed during the test";
    // The four are Z, z, blank and plus5. `minus` and `yesterday` carry yesterday's date as
    // written, `nooffset` and `sqlite` have no offset, and `garbage` lacks the colon in its
    // offset, so none of these count.
    EXPECT_EQ(d.at("todayActivityCount"), 4);
}

TEST_F(LibraryDashboardTest, StorageIsTheDefaultFolderOnly) {
    const auto def = ctx().paths().default_root;
    write_file(def / "Data" / "videos" / "a.webm", 1000);
    write_file(def / "Exports" / "b.md", 24);
    write_file(def / "c.txt", 3);
    // A link counts its own size, never its target's.
    write_file(dir() / "outside" / "big.bin", 100'000);
    const std::string target = (dir() / "outside" / "big.bin").string();
    std::filesystem::create_symlink(target, def / "link-to-file");
    std::filesystem::create_directory_symlink(dir() / "outside", def / "link-to-dir");
    // A symbolic link is as large as the text of its target. The first link holds the whole path,
    // the second the same path without "/big.bin", which is 8 characters shorter. With a
    // 40-character path the total would be 1027 + 40 + 32 = 1099.
    const std::uint64_t expected = 1000 + 24 + 3 + 2 * target.size() - std::string("/big.bin").size();
    EXPECT_EQ(ok_value("dashboard_summary").at("storageUsedBytes"), expected);

    // A moved root does not change what is measured.
    write_file(dir() / "moved" / "huge.bin", 50'000);
    // From here on the active root holds 50,000 bytes, yet the expected figure stays that of the
    // default root.
    ctx().set_storage_root(dir() / "moved");
    EXPECT_EQ(ok_value("dashboard_summary").at("storageUsedBytes"), expected);

    // Missing, or not a folder one can list: 0, and the command still answers.
    std::filesystem::remove_all(def);
    EXPECT_EQ(ok_value("dashboard_summary").at("storageUsedBytes"), 0);
    // Puts a plain file of 10 bytes where the folder was. The answer must be 0, not 10.
    write_file(def, 10);
    EXPECT_EQ(ok_value("dashboard_summary").at("storageUsedBytes"), 0);
}

// --- batch and undo ----------------------------------------------------------------------------------

constexpr const char* kInclude =
    R"({"transcript":true,"summary":false,"flashcards":true,"quiz":false,"notes":true,"screenshots":false,)"
    R"("timeline":true,"metadata":false})";

TEST_F(LibraryDashboardTest, BatchAndUndoReadTheirArgumentsAndDoNothing) {
    add("L1", 1, "x");
    const auto before = rows("SELECT * FROM lectures");
    // Each case lists the arguments and the exact error. Arguments are read in a fixed order: with
    // lectureIds missing, the equally wrong format and include go unmentioned. The keys at the top
    // are in camel case, while those inside `input` use underscores, so `lectureIds` there counts
    // as missing. Variant names are case-sensitive, and a variant may also come as an object with
    // a null value.
    struct Case {
        const char* name;
        std::string args;
        std::string error;
    } cases[] = {
        {"batch_export", std::string(R"({"lectureIds":[],"format":"pdf","include":)") + kInclude + "}",
         "not implemented"},
        {"batch_export", R"({"lectureIds":["L1"],"format":"pdf","include":{"transcript":true}})",
         "invalid args `include` for command `batch_export`: missing field `summary`"},
        {"batch_export", R"({"format":1,"include":1})",
         "invalid args `lectureIds` for command `batch_export`: command batch_export missing required key lectureIds"},
        {"batch_export", R"({"lectureIds":[],"format":1,"include":1})",
         "invalid args `format` for command `batch_export`: invalid type: integer `1`, expected a string"},
        {"batch_generate", R"({"lectureIds":["L1"],"kind":"Quiz"})", "not implemented"},
        {"batch_generate", R"({"lectureIds":["L1"],"kind":{"Flashcards":null}})", "not implemented"},
        {"batch_generate", R"({"lectureIds":["L1"],"kind":"summary"})",
         "invalid args `kind` for command `batch_generate`: unknown variant `summary`, expected one of `Summary`, "
         "`Flashcards`, `Quiz`"},
        {"batch_assign_metadata", R"({"input":{"lecture_ids":["L1"],"tags_to_add":[],"folder_id":"F"}})",
         "not implemented"},
        {"batch_assign_metadata", R"({"input":{"lectureIds":["L1"]}})",
         "invalid args `input` for command `batch_assign_metadata`: missing field `lecture_ids`"},
        {"undo_last_action", "{}", "not implemented"},
        {"get_undoable_action", "{}", "not implemented"},
        {"get_undoable_action", "{}", "not implemented"},
    };
    for (const auto& c : cases) {
        const auto a = invoke(c.name, c.args);
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.error_text(), c.error) << c.name << " " << c.args;
    }
    // Comparing whole rows catches a change to any column, including updated_at.
    EXPECT_EQ(rows("SELECT * FROM lectures"), before);
    EXPECT_EQ(count("SELECT count(*) FROM action_history"), 0);
}

// This harness has no database attached. Each argument is the number 5, so a command that read its
// arguments first would complain about a type; the expected text is the one about the missing
// state instead.
TEST(LibraryWithoutDatabaseTest, MissingStateWinsOverArguments) {
    test::CommandHarness h;
    for (const char* name : {"lectures_list", "lectures_get", "lectures_update", "move_lectures", "lectures_delete",
                             "lectures_empty_trash", "lecture_add_tag", "tags_list", "dashboard_summary",
                             "batch_export", "batch_generate", "batch_assign_metadata", "undo_last_action"}) {
        const auto a = h.invoke(name, R"({"filterJson":5,"id":5,"input":5,"ids":5,"lectureIds":5,"kind":5})");
        EXPECT_EQ(a.error_text(), std::string("state not managed for field `state` on command `") + name +
                                      "`. You must call `.manage()` before using this command");
    }
}

}  // namespace
}  // namespace lumora
