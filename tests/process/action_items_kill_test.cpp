// `lumora --headless` driven by lumora-invoke through a loop of task ticks, decision
// confirmations and task listings, killed (SIGKILL) at a random moment and restarted: both
// documents still parse, every tick and every confirmation answered before the kill is stored,
// and the database passes its integrity check.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "database/connection.hpp"
#include "json/codec.hpp"
#include "support/artifact_seeder.hpp"
#include "support/database.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A driver thread issues commands one after another through lumora-invoke and counts, under a
// mutex, those whose expected answer came back. The main thread waits for one full round, sleeps a
// random time, kills the program and joins the driver. From then on the counters are lower bounds
// for what a second program on the same home must have in the database. The constant bounds the
// driver's loop and also sizes the seeded document, so each tick finds its own task.
constexpr int kItems = 40;

// The driver writes the counters under the mutex while the main thread polls. After the join there
// is no other thread, so the checks read them without it.
struct Driven {
    std::mutex mu;
    int ticks_answered = 0;     // "Task 0" … "Task {n-1}" are answered as done
    int confirms_answered = 0;  // "d-0" … "d-{n-1}" are answered
    int listings = 0;
};

// Leaves at the first answer that is not the expected one, which is how the kill shows when it
// falls inside a command. That command may or may not have been stored, so it is not counted.
void drive(const test::HeadlessProgram& p, Driven& d, const std::atomic<bool>& killed) {
    for (int i = 0; !killed.load() && i < kItems; ++i) {
        auto t = p.invoke("update_action_item_status",
                          R"({"lectureId":"L","task":"Task )" + std::to_string(i) + R"(","status":"done"})");
        if (t.code != 0 || t.out != "null\n") break;
        {
            std::lock_guard lock(d.mu);
            // Raised only once the answer is in: if the kill interrupts the tick for i = 5, the
            // count stays 5 and tasks 0 to 4 must be done.
            d.ticks_answered = i + 1;
        }
        auto c = p.invoke("confirm_live_decision",
                          R"({"input":{"lecture_id":"L","decision_text":"d-)" + std::to_string(i) + R"("}})");
        if (c.code != 0 || c.out != "true\n") break;
        {
            std::lock_guard lock(d.mu);
            d.confirms_answered = i + 1;
        }
        auto l = p.invoke("get_all_action_items");
        if (l.code != 0 || !json::parse(l.out).ok()) break;
        std::lock_guard lock(d.mu);
        ++d.listings;
    }
}

TEST(ActionItemsKillTest, TicksDecisionsAndListingsSurviveAKill) {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 400);
    for (int run = 0; run < 3; ++run) {
        const auto delay = std::chrono::milliseconds(delay_ms(rng));
        SCOPED_TRACE("kill after " + std::to_string(delay.count()) + " ms");
        test::TempDir dir;
        test::PrivateHome home(dir.path());
        const fs::path db = home.documents() / "LUMORA" / "Data" / "lumora.sqlite";
        Driven d;
        {
            test::HeadlessProgram p(home);
            p.wait_started();
            // A fatal assertion inside a helper returns only from the helper, so the test has to
            // check for it and leave by itself.
            ASSERT_FALSE(HasFatalFailure());
            {
                auto conn = db::Connection::open(db);
                ASSERT_TRUE(conn.ok());
                test::exec(**conn, "INSERT INTO lectures (id, title, duration_ms) VALUES ('L', 'Standup', 0)");
                test::exec(**conn,
                           "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, "
                           "model_used, version, status) VALUES ('li', 'L', 'lecture_intelligence', '" +
                               test::textbook_summary(kItems, false, "Task", 500) + "', 1, 'm', 1, 'done')");
            }
            std::atomic<bool> killed{false};
            // Nothing between here and the join may return early, as an ASSERT would: destroying a
            // thread that is still joinable terminates the test program.
            std::thread driver([&] { drive(p, d, killed); });
            // Polls for up to 3000 × 10 ms = 30 s. Running out is not an error here; the check on
            // listings after the kill reports it.
            for (int i = 0; i < 3000; ++i) {
                {
                    std::lock_guard lock(d.mu);
                    if (d.listings > 0) break;
                }
                std::this_thread::sleep_for(10ms);
            }
            std::this_thread::sleep_for(delay);
            // The signal goes out before the flag is set, so the driver is not told to stop until
            // the program has been signalled.
            p.child().signal(SIGKILL);
            killed.store(true);
            driver.join();
            EXPECT_FALSE(p.child().wait(10s).has_value());
        }
        ASSERT_GT(d.listings, 0) << "nothing was answered before the kill";

        test::HeadlessProgram again(home);
        again.wait_started();
        ASSERT_FALSE(HasFatalFailure());
        auto conn = db::Connection::open(db);
        ASSERT_TRUE(conn.ok());
        EXPECT_EQ(test::query_rows(**conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

        const auto docs = test::query_rows(**conn, "SELECT content_json FROM lecture_artifacts WHERE id = 'li'");
        ASSERT_EQ(docs.size(), 1u);
        auto doc = json::parse(docs[0]);
        ASSERT_TRUE(doc.ok()) << docs[0].substr(0, 80);
        const auto& items = doc->at("crm_metadata").at("action_items");
        ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
        for (int i = 0; i < d.ticks_answered; ++i) EXPECT_EQ(items[i].value("status", ""), "done") << i;

        const auto decisions = test::query_rows(
            **conn, "SELECT content_json FROM lecture_artifacts WHERE artifact_type = 'action_items'");
        ASSERT_EQ(decisions.size(), 1u);
        auto list = json::parse(decisions[0]);
        ASSERT_TRUE(list.ok() && list->is_array()) << decisions[0];
        // At least, not exactly: a confirmation can be stored while its answer is lost in the
        // kill, leaving the list longer than the count.
        ASSERT_GE(list->size(), static_cast<std::size_t>(d.confirms_answered));
        for (int i = 0; i < d.confirms_answered; ++i) EXPECT_EQ((*list)[i], "[Key Decision] d-" + std::to_string(i));

        // The restarted program lists every item once.
        auto r = again.invoke("get_all_action_items");
        ASSERT_EQ(r.code, 0) << r.err;
        auto listed = json::parse(r.out);
        ASSERT_TRUE(listed.ok());
        // The sum uses the stored list, not the counter: with 7 decisions stored the listing must
        // have 40 + 7 = 47 entries.
        EXPECT_EQ(listed->size(), kItems + list->size());
        EXPECT_EQ(again.stop(), 0);
    }
}

}  // namespace
}  // namespace lumora
