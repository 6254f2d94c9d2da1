// Taking the database out of use and back (the storage move relies on it): borrowed
// connections are waited for, callers queue meanwhile, and the pool reopens at a new file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database/pool.hpp"
#include "support/database.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

db::PoolOptions options(std::size_t max, std::chrono::milliseconds acquire) {
    db::PoolOptions o;
    o.max_connections = max;
    o.acquire_timeout = acquire;
    return o;
}

TEST(PoolSuspendTest, WaitsForBorrowedConnectionsAndReopensElsewhere) {
    test::TempDir dir;
    auto pool = *db::Pool::open(dir / "a.sqlite", options(3, 5s));
    {
        auto c = *pool->acquire();
        test::exec(*c, "CREATE TABLE t(x); INSERT INTO t VALUES ('a')");
    }
    auto held = std::optional<db::PooledConnection>(*pool->acquire());

    std::atomic<bool> suspended{false};
    std::thread mover([&] {
        ASSERT_TRUE(pool->suspend(5s).ok());
        suspended = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(suspended.load());  // still waiting for `held`
    held.reset();
    mover.join();
    EXPECT_EQ(pool->size(), 0u);

    // A caller arriving now waits in line until the pool serves again.
    std::string seen;
    std::thread caller([&] {
        auto c = pool->acquire();
        ASSERT_TRUE(c.ok()) << c.error().display();
        seen = test::query_rows(**c, "SELECT x FROM t").at(0);
    });
    while (pool->waiting() == 0) std::this_thread::sleep_for(1ms);

    std::filesystem::copy_file(dir / "a.sqlite", dir / "b.sqlite");
    {
        auto other = *db::Connection::open(dir / "b.sqlite");
        test::exec(*other, "UPDATE t SET x = 'b'");
    }
    pool->resume(dir / "b.sqlite");
    caller.join();
    EXPECT_EQ(seen, "b");
    EXPECT_EQ(pool->path(), dir / "b.sqlite");
}

// Descriptors of this process on `db` or its companion files.
std::vector<std::string> open_descriptors_on(const std::filesystem::path& db) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.starts_with(db.string())) out.push_back(target);
    }
    return out;
}

TEST(PoolSuspendTest, ReturnsOnlyOnceTheLastConnectionIsClosed) {
    test::TempDir dir;
    const auto db = dir / "a.sqlite";
    auto pool = *db::Pool::open(db, options(2, 5s));
    auto held = std::optional<db::PooledConnection>(*pool->acquire());
    // A large write-ahead log: closing the last connection checkpoints it, which takes a while.
    test::exec(**held,
               "PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
               "SELECT i + 1 FROM n WHERE i < 4000) INSERT INTO t SELECT randomblob(4096) FROM n");

    std::vector<std::string> left_open;
    bool wal_left = true;
    std::thread mover([&] {
        ASSERT_TRUE(pool->suspend(5s).ok());
        left_open = open_descriptors_on(db);
        wal_left = std::filesystem::exists(dir / "a.sqlite-wal");
    });
    std::this_thread::sleep_for(30ms);  // the mover waits for `held`
    held.reset();
    mover.join();
    EXPECT_EQ(left_open, std::vector<std::string>{});
    EXPECT_FALSE(wal_left);
}

TEST(PoolSuspendTest, GivesUpWhenAConnectionStaysOutAndServesAgain) {
    test::TempDir dir;
    auto pool = *db::Pool::open(dir / "a.sqlite", options(2, 5s));
    auto held = *pool->acquire();
    auto r = pool->suspend(40ms);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(
        r.error().display(),
        "Database error: error communicating with database: timed out waiting for borrowed connections to come back");
    // Not suspended any more: the second connection can be had, and the held one still works.
    auto other = pool->acquire();
    EXPECT_TRUE(other.ok());
    EXPECT_EQ(test::query_int(*held, "SELECT 7"), 7);
}

TEST(PoolSuspendTest, QueuedCallersKeepTheirTimeoutAndNothingLeaks) {
    test::TempDir dir;
    auto pool = *db::Pool::open(dir / "a.sqlite", options(2, 50ms));
    ASSERT_TRUE(pool->suspend(1s).ok());
    auto r = pool->acquire();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Database error: pool timed out while waiting for an open connection");
    EXPECT_EQ(pool->waiting(), 0u);
    pool->resume();
    std::vector<db::PooledConnection> held;
    for (int i = 0; i < 2; ++i) {
        auto c = pool->acquire();
        ASSERT_TRUE(c.ok());
        held.push_back(std::move(*c));
    }
    EXPECT_EQ(pool->size(), 2u);
    EXPECT_FALSE(pool->acquire().ok());  // the limit still holds after a resume
}

}  // namespace
}  // namespace lumora
