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

// A migrated database: the folder "big" (child "big-child") holds 20,000 lectures, one in twenty
// in the child and one in ten soft-deleted; "other" keeps one lecture throughout.
void seed_template(const fs::path& dir) {
    auto pool = test::migrated_pool(dir);
    ASSERT_TRUE(pool);
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    test::exec(**conn, R"SQL(
        INSERT INTO folders (id, name) VALUES ('big', 'Big'), ('other', 'Other');
        INSERT INTO folders (id, name, parent_id) VALUES ('big-child', 'Child', 'big');
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)
        INSERT INTO lectures (id, title, folder_id, duration_ms, deleted_at)
        SELECT 'L' || i, 'Lecture ' || i, CASE WHEN i % 20 = 0 THEN 'big-child' ELSE 'big' END, 0,
               CASE WHEN i % 10 = 3 THEN 1700000000000 END
        FROM n;
        INSERT INTO lectures (id, title, folder_id, duration_ms) VALUES ('kept', 'Kept', 'other', 0);
    )SQL");
    EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM lectures WHERE folder_id IN ('big', 'big-child')"),
              kLectures);
}

enum class Outcome { NotAtAll, Wholly, Torn };

// What became of the trash of "big".
Outcome outcome_of(db::Connection& conn) {
    const auto filed = test::query_int(conn, "SELECT count(*) FROM lectures WHERE folder_id IN ('big', 'big-child')");
    const auto trashed = test::query_int(conn, "SELECT count(*) FROM folders WHERE trashed_at IS NOT NULL");
    const auto times = test::query_int(conn, "SELECT count(DISTINCT trashed_at) FROM folders");
    EXPECT_EQ(test::query_int(conn, "SELECT count(*) FROM lectures WHERE folder_id = 'other'"), 1);
    EXPECT_EQ(test::query_int(conn, "SELECT count(*) FROM lectures"), kLectures + 1);
    if (filed == kLectures && trashed == 0) return Outcome::NotAtAll;
    if (filed == 0 && trashed == 2 && times == 1) return Outcome::Wholly;
    ADD_FAILURE() << "filed " << filed << ", trashed " << trashed << ", times " << times;
    return Outcome::Torn;
}

TEST(FolderTrashKillTest, AKilledTrashLandsWhollyOrNotAtAll) {
    test::TempDir base;
    seed_template(base / "template");
    const fs::path seeded = base / "template" / "Data" / "lumora.sqlite";
    ASSERT_FALSE(fs::exists(seeded.string() + "-wal")) << "the template is closed and checkpointed";

    // The kill comes a while after the trash took the write lock, or only once it has answered.
    struct Run {
        std::chrono::milliseconds delay;
        bool after_answer;
    };
    const Run runs[] = {{0ms, false}, {0ms, false}, {150ms, false}, {1500ms, false}, {0ms, true}};
    int killed_mid_way = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.after_answer ? std::string("after the answer") : std::to_string(run.delay.count()) + " ms");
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
            // The program's start-up writes (job reset, index backfill) are over before the command.
            ASSERT_TRUE(test::wait_write_quiet(**probe));

            test::Child invoke({test::build_binary("lumora-invoke"), "trash_folder", R"({"id":"big"})"}, home.env());
            if (run.after_answer) {
                EXPECT_EQ(invoke.wait(120s), 0);
                EXPECT_EQ(invoke.out(), "null\n");
            } else {
                bool locked = false;
                for (int i = 0; i < 10'000 && !(locked = test::write_locked(**probe)); ++i) std::this_thread::sleep_for(1ms);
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
        const Outcome o = outcome_of(**conn);
        killed_mid_way += o == Outcome::NotAtAll;
        if (run.after_answer) EXPECT_EQ(o, Outcome::Wholly);
        // The program still answers over the restored file.
        auto list = again.invoke("folders_list");
        EXPECT_EQ(list.code, 0) << list.out << list.err;
        EXPECT_NE(list.out.find("\"other\""), std::string::npos);
        EXPECT_EQ(again.stop(), 0);
    }
    // A kill right after the trash took the lock comes before its commit.
    EXPECT_GE(killed_mid_way, 1);
}

}  // namespace
}  // namespace lumora
