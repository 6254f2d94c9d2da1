// recompute_folder_statistics and get_folder_dashboard: the cache row and when it changes,
// what the folder page lists, the failures, and many dashboards at once on a small pool.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "services/folders/statistics.hpp"
#include "json/writer.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Folder "f" holds 13 lectures (L05 and L12 soft-deleted), created a day apart; "f1", whose id
// has "f" as a prefix, holds one. 15 notes are tagged for "f" (n01 also for "f1"), one only for
// "f1" and one untagged.
constexpr std::string_view kLibrary = R"SQL(
INSERT INTO folders (id, name, subject, sort_order) VALUES ('f', 'Physics', 'Science', 0), ('f1', 'Optics', NULL, 1);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 13)
INSERT INTO lectures (id, title, folder_id, created_at, updated_at, duration_ms, deleted_at, workspace_type)
  SELECT printf('L%02d', i), 'Lecture ' || i, 'f', printf('2024-01-%02dT00:00:00+00:00', i), 'u', 1000,
         CASE WHEN i IN (5, 12) THEN 99 END, 'meeting' FROM n;
INSERT INTO lectures (id, title, folder_id, duration_ms) VALUES ('M1', 'Mirror', 'f1', 10);
INSERT INTO tags (id, name) VALUES ('t1', 'waves'), ('t2', 'light');
INSERT INTO lecture_tags (lecture_id, tag_id) VALUES ('L13', 't1'), ('L13', 't2'), ('L02', 't2');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15)
INSERT INTO workspace_notes (id, title, content_html, is_pinned, tags_json, created_at, updated_at)
  SELECT printf('n%02d', i), 'Note ' || i, '<p>' || i || '</p>', i % 2,
         CASE WHEN i = 1 THEN '["folder:f1","folder:f"]' ELSE '["x","folder:f"]' END,
         '2024-02-01T00:00:00+00:00', printf('2024-03-%02dT00:00:00+00:00', i) FROM n;
INSERT INTO workspace_notes (id, title, content_html, tags_json, created_at, updated_at) VALUES
  ('other', 'Other', '', '["folder:f1"]', 'c', '2030-01-01T00:00:00+00:00'),
  ('untagged', 'Untagged', '', '[]', 'c', '2030-01-01T00:00:00+00:00');
)SQL";

const std::regex kComputedAt(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");

class FolderDashboardTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        sql(kLibrary);
    }
    Rows cache() {
        return rows(
            "SELECT folder_id, lecture_count, study_hours, storage_bytes, flashcard_count, quiz_count, note_count, "
            "completion_pct FROM folder_statistics_cache ORDER BY folder_id");
    }
    json::Value dashboard(std::string_view id) {
        return ok_value("get_folder_dashboard", R"({"id":")" + std::string(id) + "\"}");
    }
    json::Value recompute(std::string_view id) {
        return ok_value("recompute_folder_statistics", R"({"id":")" + std::string(id) + "\"}");
    }
};

TEST_F(FolderDashboardTest, AMissStoresTheRowAndLaterChangesWaitForARecompute) {
    auto d = dashboard("f");
    // Every lecture row counts, soft-deleted ones too; the notes by their folder tag only.
    EXPECT_EQ(cache(), Rows{"f|13|0.0|0|0|0|15|0.0"});
    const auto& s = d.at("statistics");
    const std::string computed = s.at("computedAt").get<std::string>();
    EXPECT_TRUE(std::regex_match(computed, kComputedAt)) << computed;
    EXPECT_EQ(json::to_compact(s), R"({"completionPct":0.0,"computedAt":")" + computed +
                                       R"(","flashcardCount":0,"folderId":"f","lectureCount":13,"noteCount":15,)"
                                       R"("quizCount":0,"storageBytes":0,"studyHours":0.0})");
    EXPECT_EQ(rows("SELECT computed_at FROM folder_statistics_cache"), Rows{computed});

    // Filing a lecture, deleting one and tagging a note leave the cached figures.
    sql("INSERT INTO lectures (id, title, folder_id, duration_ms) VALUES ('new', 'New', 'f', 1)");
    sql("DELETE FROM lectures WHERE id = 'L01'");
    sql(R"(UPDATE workspace_notes SET tags_json = '["folder:f"]' WHERE id = 'untagged')");
    d = dashboard("f");
    EXPECT_EQ(d.at("statistics").at("lectureCount"), 13);
    EXPECT_EQ(d.at("statistics").at("computedAt"), computed);
    // ... but the lists are read afresh.
    EXPECT_EQ(d.at("recentLectures").at(0).at("id"), "new");

    // A recompute replaces the row (still one per folder) and the dashboard shows it.
    const auto fresh = recompute("f");
    EXPECT_EQ(fresh.at("lectureCount"), 13);  // one in, one out
    EXPECT_EQ(fresh.at("noteCount"), 16);
    EXPECT_GE(fresh.at("computedAt").get<std::string>(), computed);
    EXPECT_EQ(cache(), Rows{"f|13|0.0|0|0|0|16|0.0"});
    EXPECT_EQ(dashboard("f").at("statistics"), fresh);
    sql("DELETE FROM lectures WHERE id = 'L02'");
    EXPECT_EQ(recompute("f").at("lectureCount"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM folder_statistics_cache"), 1);
}

TEST_F(FolderDashboardTest, ThePageListsTheNewestLiveLecturesAndTheTaggedNotes) {
    const auto d = dashboard("f");
    EXPECT_EQ(d.at("folder").at("id"), "f");
    EXPECT_EQ(d.at("folder").at("name"), "Physics");
    EXPECT_EQ(d.at("folder"), ok_value("folders_list").at(0));

    // The ten newest by created_at of the eleven that are not deleted.
    EXPECT_EQ(test::ids_of(d.at("recentLectures")),
              (Rows{"L13", "L11", "L10", "L09", "L08", "L07", "L06", "L04", "L03", "L02"}));
    for (const auto& l : d.at("recentLectures")) {
        EXPECT_TRUE(l.at("workspaceType").is_null()) << l;  // the column is not read
        EXPECT_EQ(l.at("folderId"), "f");
    }
    EXPECT_EQ(test::sorted_tags(d.at("recentLectures").at(0)), (Rows{"light", "waves"}));
    EXPECT_EQ(test::sorted_tags(d.at("recentLectures").at(9)), Rows{"light"});
    EXPECT_EQ(test::sorted_tags(d.at("recentLectures").at(1)), Rows{});

    // The ten most recently updated notes tagged "folder:f"; "other" (only "folder:f1") is not.
    const auto& notes = d.at("recentNotes");
    ASSERT_EQ(notes.size(), 10u);
    EXPECT_EQ(json::to_compact(notes.at(0)),
              R"({"bodyMd":"<p>15</p>","createdAt":"2024-02-01T00:00:00+00:00","folderId":"f","id":"n15",)"
              R"("kind":"custom","title":"Note 15","updatedAt":"2024-03-15T00:00:00+00:00"})");
    EXPECT_EQ(notes.at(9).at("id"), "n06");

    EXPECT_EQ(d.at("pinnedLectures"), json::Value::array());
    EXPECT_EQ(d.at("recentChats"), json::Value::array());
    EXPECT_TRUE(d.at("continueLearning").is_null());
    // The record's keys in order.
    const std::string text = ok("get_folder_dashboard", R"({"id":"f"})");
    const std::vector<std::string> keys{"\"folder\":", "\"statistics\":", "\"recentLectures\":", "\"pinnedLectures\":",
                                        "\"recentChats\":", "\"recentNotes\":", "\"continueLearning\":null}"};
    std::size_t at = 0;
    for (const auto& k : keys) {
        at = text.find(k, at);
        ASSERT_NE(at, std::string::npos) << k;
    }
}

TEST_F(FolderDashboardTest, AFolderIdThatIsAPrefixOfAnotherMatchesOnlyItsOwnTag) {
    const auto d = dashboard("f1");
    EXPECT_EQ(d.at("statistics").at("lectureCount"), 1);
    EXPECT_EQ(d.at("statistics").at("noteCount"), 2);  // "other" and n01
    Rows ids;
    for (const auto& n : d.at("recentNotes")) ids.push_back(n.at("id").get<std::string>());
    EXPECT_EQ(ids, (Rows{"other", "n01"}));
    EXPECT_EQ(d.at("recentNotes").at(0).at("folderId"), "f1");
    EXPECT_EQ(folders::folder_tag_pattern("f1"), "%\"folder:f1\"%");
}

TEST_F(FolderDashboardTest, UnreadableNoteTextsBecomeEmpty) {
    // Blobs (a number would be stored as text in these TEXT columns).
    sql("UPDATE workspace_notes SET content_html = x'3432', title = x'00ff' WHERE id = 'n15'");
    const auto note = dashboard("f").at("recentNotes").at(0);
    EXPECT_EQ(note.at("id"), "n15");
    EXPECT_EQ(note.at("bodyMd"), "");
    EXPECT_EQ(note.at("title"), "");
}

TEST_F(FolderDashboardTest, TrashedAndArchivedFoldersHaveAPageUnknownIdsDoNot) {
    sql("INSERT INTO folders (id, name, is_archived, trashed_at) VALUES ('gone', 'Gone', 1, '2024-01-01T00:00:00+00:00')");
    const auto d = dashboard("gone");
    EXPECT_EQ(d.at("folder").at("isArchived"), true);
    EXPECT_EQ(d.at("folder").at("trashedAt"), "2024-01-01T00:00:00+00:00");
    EXPECT_EQ(d.at("statistics").at("lectureCount"), 0);
    EXPECT_EQ(d.at("recentLectures"), json::Value::array());
    EXPECT_EQ(d.at("recentNotes"), json::Value::array());

    const auto before = cache();
    test::expect_errors(*this,
                        {
                            {"get_folder_dashboard", R"({"id":"nope"})", "Internal error: Folder not found"},
                            {"recompute_folder_statistics", R"({"id":"nope"})",
                             "Database error: error returned from database: (code: 787) FOREIGN KEY constraint "
                             "failed"},
                            {"get_folder_dashboard", R"({"id":5})",
                             "invalid args `id` for command `get_folder_dashboard`: invalid type: integer `5`, "
                             "expected a string"},
                            {"recompute_folder_statistics", "{}",
                             "invalid args `id` for command `recompute_folder_statistics`: command "
                             "recompute_folder_statistics missing required key id"},
                        });
    EXPECT_EQ(cache(), before);  // nothing computed or stored for an unknown id

    // A folder row that does not decode is a database error, before anything is computed.
    sql("UPDATE folders SET sort_order = 'x' WHERE id = 'f1'");
    EXPECT_EQ(fails("get_folder_dashboard", R"({"id":"f1"})").rfind("Database error: ", 0), 0u);
    EXPECT_EQ(count("SELECT count(*) FROM folder_statistics_cache WHERE folder_id = 'f1'"), 0);
}

TEST_F(FolderDashboardTest, AStoredRowIsAnsweredAsItIs) {
    sql("INSERT INTO folder_statistics_cache (folder_id, lecture_count, study_hours, note_count, computed_at) "
        "VALUES ('f', 99, 1.5, 7, 'long ago')");
    const auto s = dashboard("f").at("statistics");
    EXPECT_EQ(s.at("lectureCount"), 99);
    EXPECT_EQ(s.at("studyHours"), 1.5);
    EXPECT_EQ(s.at("noteCount"), 7);
    EXPECT_EQ(s.at("computedAt"), "long ago");
    // A cached value of the wrong type fails the page.
    sql("UPDATE folder_statistics_cache SET lecture_count = 'many'");
    EXPECT_EQ(fails("get_folder_dashboard", R"({"id":"f"})").rfind("Database error: ", 0), 0u);
}

// The dashboard never holds two connections: twenty uncached folders at once on ten
// connections all answer. A dashboard that kept its connection while computing would wait
// for a second one that never comes free and fail on the (short) acquire time-out.
class FolderDashboardConcurrencyTest : public test::DbCommandTest {
protected:
    FolderDashboardConcurrencyTest() : DbCommandTest(test::DbOptions{.acquire_timeout = std::chrono::seconds(2)}) {}
};

TEST_F(FolderDashboardConcurrencyTest, TwentyColdDashboardsOnTenConnections) {
    ASSERT_EQ(pool().options().max_connections, 10u);
    constexpr int kFolders = 20;
    for (int i = 0; i < kFolders; ++i) {
        const std::string id = "f" + std::to_string(i);
        sql("INSERT INTO folders (id, name) VALUES ('" + id + "', 'F')");
        for (int k = 0; k <= i % 4; ++k)
            sql("INSERT INTO lectures (id, title, folder_id, duration_ms) VALUES ('" + id + "-" + std::to_string(k) +
                "', 'L', '" + id + "', 1)");
    }
    std::vector<std::string> outcome(kFolders);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kFolders; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kFolders) std::this_thread::yield();
            auto d = folders::folder_dashboard(pool(), "f" + std::to_string(i));
            outcome[i] = d.ok() ? std::to_string(d->statistics.lectureCount) + "/" +
                                      std::to_string(d->recentLectures.size())
                                : d.error().display();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kFolders; ++i) {
        const std::string n = std::to_string(i % 4 + 1);
        EXPECT_EQ(outcome[i], n + "/" + n) << "folder f" << i;
    }
    EXPECT_EQ(count("SELECT count(*) FROM folder_statistics_cache"), kFolders);
    EXPECT_EQ(count("SELECT count(DISTINCT folder_id) FROM folder_statistics_cache"), kFolders);
    // The same through the dispatcher.
    for (int i = 0; i < kFolders; ++i)
        EXPECT_EQ(ok_value("get_folder_dashboard", R"({"id":"f)" + std::to_string(i) + "\"}")
                      .at("statistics")
                      .at("lectureCount"),
                  i % 4 + 1);
}

}  // namespace
}  // namespace lumora
