// `lumora --headless` killed (SIGKILL) while set_pinned pins 20,000 lectures: after a restart
// all of them are pinned or none is, and the file is sound.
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

// With this count ids have at most three digits, as 36 cubed is 46,656. Raising it also lengthens
// the command argument, whose size is checked in the test.
constexpr int kFlagsKillLectures = 20'000;

// Short ids (base 36), so that the whole list fits in one argument of lumora-invoke.
std::string short_id(int i) {
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    // The loop body runs before the test, so 0 gives "0" and not an empty id. Digits are put in
    // front, lowest first: 19,999 leaves 19, 15 and 15, which reads "ffj".
    do {
        s.insert(s.begin(), kDigits[i % 36]);
        i /= 36;
    } while (i);
    return s;
}

// Builds the database once, so that each run can start from a copy. The pool and connection close
// on return, before the main file is copied by itself. A failed assertion only leaves this
// function, which is why the caller checks HasFatalFailure.
void flags_seed_template(const fs::path& dir) {
    auto pool = test::migrated_pool(dir);
    ASSERT_TRUE(pool);
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    auto tx = (*conn)->begin();
    ASSERT_TRUE(tx.ok());
    // The marker 'u' in updated_at lets the test prove later that pinning leaves that column
    // alone.
    auto st = (*conn)->prepare("INSERT INTO lectures (id, title, duration_ms, updated_at) VALUES (?, 'Lecture', 0, 'u')");
    for (int i = 0; i < kFlagsKillLectures; ++i) {
        st.bind(1, short_id(i));
        ASSERT_TRUE(st.execute().ok());
        st.reset();
    }
    ASSERT_TRUE(tx->commit().ok());
    // This row is not in the command's list, so it would expose an update that hit the whole
    // table.
    test::exec(**conn, "INSERT INTO lectures (id, title, duration_ms) VALUES ('unlisted', 'Kept', 0)");
}


TEST(LectureFlagsKillTest, AKilledPinLandsWhollyOrNotAtAll) {
    test::TempDir base;
    flags_seed_template(base / "template");
    ASSERT_FALSE(HasFatalFailure());
    const fs::path seeded = base / "template" / "Data" / "lumora.sqlite";

    std::string args = R"({"lectureIds":[)";
    for (int i = 0; i < kFlagsKillLectures; ++i) args += (i ? ",\"" : "\"") + short_id(i) + '"';
    args += R"(],"pinned":true})";
    // The argument comes to 118,698 bytes: 58,668 for the ids, 59,999 for quotes and commas, and
    // 31 for the text around them.
    ASSERT_LT(args.size(), 131'072u);  // one argument of a program

    struct Run {
        std::chrono::milliseconds delay;
        bool after_answer;
    };
    // The delay counts from the moment the write lock is seen. The immediate kills aim at the open
    // transaction and the later ones at wherever the command has got to by then, while the last
    // run kills only after success was reported.
    const Run runs[] = {{0ms, false}, {0ms, false}, {100ms, false}, {800ms, false}, {0ms, true}};
    int none = 0;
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
            // Without a busy timeout the probe reports a lock held by the program at once, instead
            // of waiting until it is gone.
            no_wait.busy_timeout = 0ms;
            auto probe = db::Connection::open(db, no_wait);
            ASSERT_TRUE(probe.ok());
            // The program's start-up writes (job reset, index backfill) are over before the command.
            ASSERT_TRUE(test::wait_write_quiet(**probe));

            // The command runs in the background, so that the test can watch for the lock while it
            // is being carried out.
            test::Child invoke({test::build_binary("lumora-invoke"), "set_pinned", args}, home.env());
            if (run.after_answer) {
                EXPECT_EQ(invoke.wait(120s), 0);
                EXPECT_EQ(invoke.out(), "null\n");
            } else {
                bool locked = false;
                // The bound is tested first, then the assignment stores the probe's result and
                // ends the loop once the lock is seen, with about a millisecond between probes.
                for (int i = 0; i < 20'000 && !(locked = test::write_locked(**probe)); ++i) std::this_thread::sleep_for(1ms);
                ASSERT_TRUE(locked) << "set_pinned never took the write lock";
                std::this_thread::sleep_for(run.delay);
            }
            p.child().signal(SIGKILL);
            EXPECT_FALSE(p.child().wait(10s).has_value());
        }

        // The killed program, the probe and the command's process belong to the block above and
        // are gone by now, so the restart has the file to itself.
        test::HeadlessProgram again(home);
        again.wait_started();
        ASSERT_FALSE(HasFatalFailure());
        auto conn = db::Connection::open(db);
        ASSERT_TRUE(conn.ok());
        EXPECT_EQ(test::query_rows(**conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        const auto pinned = test::query_int(**conn, "SELECT count(*) FROM lectures WHERE is_pinned = 1");
        EXPECT_TRUE(pinned == 0 || pinned == kFlagsKillLectures) << pinned << " pinned";
        EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM lectures WHERE id = 'unlisted' AND is_pinned = 0"), 1);
        // The count must be full whether or not the pin landed, since neither outcome may touch
        // updated_at.
        EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM lectures WHERE updated_at = 'u'"), kFlagsKillLectures);
        none += pinned == 0;
        // Once the command has answered, its change must survive the kill, so "none" is no longer
        // acceptable.
        if (run.after_answer) {
            EXPECT_EQ(pinned, kFlagsKillLectures);
        }
        // Lecture "0" may be pinned or not at this point. The command must succeed either way,
        // which shows that the recovered file still takes writes.
        auto again_pin = again.invoke("set_pinned", R"({"lectureIds":["0"],"pinned":false})");
        EXPECT_EQ(again_pin.code, 0) << again_pin.out << again_pin.err;
        EXPECT_EQ(again.stop(), 0);
    }
    // A kill right after the statement took the lock comes before its commit.
    EXPECT_GE(none, 1);
}

}  // namespace
}  // namespace lumora
