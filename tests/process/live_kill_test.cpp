// `lumora --headless` driven by lumora-invoke through a loop of scratchpad saves and decision
// confirmations, killed (SIGKILL) at a random moment and restarted: one scratchpad row holding
// a text that was saved whole, and an action-items array holding every confirmation answered
// before the kill, in order, none twice.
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
#include "support/database.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The i-th scratchpad text: its number, then filler, then its number again (a torn text would
// not end with the number it starts with).
std::string pad_text(int i) {
    const std::string n = std::to_string(i);
    return "save " + n + "\n" + std::string(30'000, 'a' + i % 26) + "\nend " + n;
}

struct Driven {
    std::mutex mu;
    int saves_sent = 0, last_save_answered = -1;
    int confirms_sent = 0, last_confirm_answered = -1;
};

void drive(const test::HeadlessProgram& p, Driven& d, const std::atomic<bool>& killed) {
    for (int i = 0; !killed.load(); ++i) {
        {
            std::lock_guard lock(d.mu);
            d.saves_sent = i + 1;
        }
        auto s = p.invoke("save_live_scratchpad",
                          R"({"input":{"lectureId":"L","notes":)" + json::quote(pad_text(i)) + "}}");
        if (s.code != 0 || s.out != "null\n") break;
        {
            std::lock_guard lock(d.mu);
            d.last_save_answered = i;
            d.confirms_sent = i + 1;
        }
        auto c = p.invoke("confirm_live_decision",
                          R"({"input":{"lecture_id":"L","decision_text":"d-)" + std::to_string(i) + R"("}})");
        if (c.code != 0 || c.out != "true\n") break;
        std::lock_guard lock(d.mu);
        d.last_confirm_answered = i;
    }
}

TEST(LiveKillTest, KilledSavesAndConfirmationsLandWholeOrNotAtAll) {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 600);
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
            ASSERT_FALSE(HasFatalFailure());
            {
                auto conn = db::Connection::open(db);
                ASSERT_TRUE(conn.ok());
                test::exec(**conn, "INSERT INTO lectures (id, title, duration_ms) VALUES ('L', 'Standup', 0)");
            }
            std::atomic<bool> killed{false};
            std::thread driver([&] { drive(p, d, killed); });
            // Once the loop is under way (a confirmation answered), a random while later.
            for (int i = 0; i < 3000; ++i) {
                {
                    std::lock_guard lock(d.mu);
                    if (d.last_confirm_answered >= 0) break;
                }
                std::this_thread::sleep_for(10ms);
            }
            std::this_thread::sleep_for(delay);
            p.child().signal(SIGKILL);
            killed.store(true);
            driver.join();
            EXPECT_FALSE(p.child().wait(10s).has_value());  // ended by the signal
        }
        ASSERT_GE(d.last_confirm_answered, 0) << "nothing was answered before the kill";

        test::HeadlessProgram again(home);
        again.wait_started();
        ASSERT_FALSE(HasFatalFailure());
        auto conn = db::Connection::open(db);
        ASSERT_TRUE(conn.ok());
        EXPECT_EQ(test::query_rows(**conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

        // One scratchpad, saved whole: the last answered save or the one in flight.
        const auto pads = test::query_rows(
            **conn, "SELECT content_json FROM lecture_artifacts WHERE artifact_type = 'live_scratchpad'");
        ASSERT_EQ(pads.size(), 1u);
        bool whole = false;
        for (int i = d.last_save_answered; i < d.saves_sent; ++i) whole = whole || pads[0] == pad_text(i);
        EXPECT_TRUE(whole) << pads[0].substr(0, 20) << " … " << pads[0].substr(pads[0].size() - 10);

        // d-0 … d-k in order, k at least the last answered and at most the last sent.
        const auto items = test::query_rows(
            **conn, "SELECT content_json FROM lecture_artifacts WHERE artifact_type = 'action_items'");
        std::vector<std::string> entries;
        if (d.last_confirm_answered >= 0) ASSERT_EQ(items.size(), 1u);
        if (!items.empty()) {
            ASSERT_EQ(items.size(), 1u);
            auto list = json::parse(items[0]);
            ASSERT_TRUE(list.ok() && list->is_array()) << items[0];
            for (const auto& e : *list) entries.push_back(e.get<std::string>());
        }
        EXPECT_GE(static_cast<int>(entries.size()), d.last_confirm_answered + 1);
        EXPECT_LE(static_cast<int>(entries.size()), d.confirms_sent);
        for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], "[Key Decision] d-" + std::to_string(i));

        // The program goes on saving over the restored file.
        auto r = again.invoke("save_live_scratchpad", R"({"input":{"lectureId":"L","notes":"after"}})");
        EXPECT_EQ(r.out, "null\n") << r.err;
        EXPECT_EQ(again.stop(), 0);
    }
}

}  // namespace
}  // namespace lumora
