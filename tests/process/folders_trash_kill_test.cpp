// `lumora --headless` killed (SIGKILL) while trash_folder unfiles a folder of 20,000 lectures:
// after a restart the trash has landed wholly or not at all, and the file is sound.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database/connection.hpp"
#include "support/database.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kLectures = 20'000;
constexpr int kSmall = 200;

// A migrated database: the folder "big" (child "big-child") holds 20,000 lectures, one in twenty
// in the child and one in ten soft-deleted; "small" (child "small-child") holds 200; "other"
// keeps one lecture throughout.
void seed_template(const fs::path& dir) {
    auto pool = test::migrated_pool(dir);
    ASSERT_TRUE(pool);
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    test::exec(**conn, R"SQL(
        INSERT INTO folders (id, name) VALUES ('big', 'Big'), ('small', 'Small'), ('other', 'Other');
        INSERT INTO folders (id, name, parent_id) VALUES ('big-child', 'Child', 'big'), ('small-child', 'C', 'small');
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)
        INSERT INTO lectures (id, title, folder_id, duration_ms, deleted_at)
        SELECT 'L' || i, 'Lecture ' || i, CASE WHEN i % 20 = 0 THEN 'big-child' ELSE 'big' END, 0,
               CASE WHEN i % 10 = 3 THEN 1700000000000 END
        FROM n;
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
        INSERT INTO lectures (id, title, folder_id, duration_ms)
        SELECT 'S' || i, 'Small ' || i, CASE WHEN i % 2 = 0 THEN 'small-child' ELSE 'small' END, 0 FROM n;
        INSERT INTO lectures (id, title, folder_id, duration_ms) VALUES ('kept', 'Kept', 'other', 0);
    )SQL");
    EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM lectures WHERE folder_id IN ('big', 'big-child')"),
              kLectures);
}

// Whether some connection holds the write lock (our own BEGIN IMMEDIATE cannot start).
bool write_locked(db::Connection& probe) {
    if (!probe.exec("BEGIN IMMEDIATE").ok()) return true;
    (void)probe.exec("ROLLBACK");
    return false;
}

enum class Outcome { NotAtAll, Wholly, Torn };

// What became of the trash of `folder` (with its child "<folder>-child") holding `lectures`.
Outcome outcome_of(db::Connection& conn, const std::string& folder, int lectures) {
    const std::string ids = "('" + folder + "', '" + folder + "-child')";
    const auto filed = test::query_int(conn, "SELECT count(*) FROM lectures WHERE folder_id IN " + ids);
    const auto trashed = test::query_int(conn, "SELECT count(*) FROM folders WHERE trashed_at IS NOT NULL");
    const auto times = test::query_int(conn, "SELECT count(DISTINCT trashed_at) FROM folders WHERE id IN " + ids);
    EXPECT_EQ(test::query_int(conn, "SELECT count(*) FROM lectures WHERE folder_id = 'other'"), 1);
    EXPECT_EQ(test::query_int(conn, "SELECT count(*) FROM lectures"), kLectures + kSmall + 1);
    if (filed == lectures && trashed == 0) return Outcome::NotAtAll;
    if (filed == 0 && trashed == 2 && times == 1) return Outcome::Wholly;
    ADD_FAILURE() << folder << ": filed " << filed << ", trashed " << trashed << ", times " << times;
    return Outcome::Torn;
}

TEST(FolderTrashKillTest, AKilledTrashLandsWhollyOrNotAtAll) {
    test::TempDir base;
    seed_template(base / "template");
    const fs::path seeded = base / "template" / "Data" / "lumora.sqlite";
    ASSERT_FALSE(fs::exists(seeded.string() + "-wal")) << "the template is closed and checkpointed";

    // The kill comes a while after the trash of "big" took the write lock, or (for "small") only
    // once the trash has answered.
    struct Run {
        const char* folder;
        int lectures;
        std::chrono::milliseconds delay;
        bool after_answer;
    };
    const Run runs[] = {
        {"big", kLectures, 0ms, false},   {"big", kLectures, 0ms, false}, {"big", kLectures, 150ms, false},
        {"big", kLectures, 600ms, false}, {"small", kSmall, 0ms, true},
    };
    int killed_mid_way = 0, killed_after = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.folder) + " " + std::to_string(run.delay.count()));
        test::TempDir dir;
        test::PrivateHome home(dir.path());
        const fs::path db = home.documents() / "LUMORA" / "Data" / "lumora.sqlite";
        fs::create_directories(db.parent_path());
        fs::copy_file(seeded, db);

        {
            test::HeadlessProgram p(home);
            p.wait_started();
            ASSERT_FALSE(HasFatalFailure());
            db::ConnectionOptions no_wait;
            no_wait.busy_timeout = 0ms;
            auto probe = db::Connection::open(db, no_wait);
            ASSERT_TRUE(probe.ok());
            // Nothing else writes (the start-up backfill finds every row indexed already).
            for (int i = 0; i < 200 && write_locked(**probe); ++i) std::this_thread::sleep_for(10ms);
            ASSERT_FALSE(write_locked(**probe));

            test::Child invoke(
                {test::build_binary("lumora-invoke"), "trash_folder", std::string(R"({"id":")") + run.folder + "\"}"},
                home.env());
            if (run.after_answer) {
                EXPECT_EQ(invoke.wait(30s), 0);
                EXPECT_EQ(invoke.out(), "null\n");
            } else {
                bool locked = false;
                for (int i = 0; i < 10'000 && !(locked = write_locked(**probe)); ++i) std::this_thread::sleep_for(1ms);
                ASSERT_TRUE(locked) << "the trash never took the write lock";
                std::this_thread::sleep_for(run.delay);
            }
            p.child().signal(SIGKILL);
            EXPECT_FALSE(p.child().wait(10s).has_value());  // ended by the signal
        }

        test::HeadlessProgram again(home);
        again.wait_started();
        ASSERT_FALSE(HasFatalFailure());
        auto conn = db::Connection::open(db);
        ASSERT_TRUE(conn.ok());
        EXPECT_EQ(test::query_rows(**conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        const Outcome o = outcome_of(**conn, run.folder, run.lectures);
        killed_mid_way += o == Outcome::NotAtAll;
        killed_after += o == Outcome::Wholly;
        // The program still answers over the restored file.
        auto list = again.invoke("folders_list");
        EXPECT_EQ(list.code, 0) << list.out << list.err;
        EXPECT_NE(list.out.find("\"other\""), std::string::npos);
        EXPECT_EQ(again.stop(), 0);
    }
    // A kill right after the trash took the lock comes before its commit; an answered trash stays.
    EXPECT_GE(killed_mid_way, 1);
    EXPECT_EQ(killed_after, 1);
}

}  // namespace
}  // namespace lumora
