// The connection, statement and pool layer that every feature writes its SQL with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "database/pool.hpp"
#include "support/database.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::exec;
using test::query_int;
using test::query_rows;

// The 200 ms acquire timeout makes a test that runs out of connections fail quickly instead of
// hanging. Options not set here keep the pool's own defaults. Tests in which a thread is meant to
// wait in line raise the timeout themselves, and timeout tests lower it.
db::PoolOptions fast_options(std::size_t max = 10) {
    db::PoolOptions o;
    o.max_connections = max;
    o.acquire_timeout = 200ms;
    return o;
}

// Uses EXPECT because ASSERT returns without a value and so needs a void function. A failed open
// is recorded as a test failure and the caller gets a null pointer.
std::shared_ptr<db::Pool> open_pool(const test::TempDir& dir, const db::PoolOptions& o = fast_options()) {
    auto pool = db::Pool::open(dir / "t.sqlite", o);
    EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.error().display());
    return pool.ok() ? *pool : nullptr;
}

// WAL mode is stored in the database file, but foreign_keys, busy_timeout and the variable limit
// belong to a single connection. Looking at one connection would therefore prove nothing about the
// others, so ten are checked side by side.
TEST(ConnectionTest, EveryPooledConnectionHasTheSettings) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    std::vector<db::PooledConnection> held;
    // Holding on to each connection forces the pool to open another one. If they were dropped
    // inside the loop, the next acquire could hand back the same idle connection.
    for (int i = 0; i < 10; ++i) {
        auto c = pool->acquire();
        ASSERT_TRUE(c.ok());
        held.push_back(std::move(*c));
    }
    ASSERT_EQ(pool->size(), 10u);
    std::set<sqlite3*> distinct;
    for (auto& c : held) {
        distinct.insert(c->handle());
        EXPECT_EQ(query_rows(*c, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
        EXPECT_EQ(query_int(*c, "PRAGMA foreign_keys"), 1);
        EXPECT_EQ(query_int(*c, "PRAGMA busy_timeout"), 5000);
        // Passing -1 asks sqlite3_limit for the current value without changing it.
        EXPECT_EQ(sqlite3_limit(c->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
    }
    EXPECT_EQ(distinct.size(), 10u);

    // The modes are read while the connections are still held, because SQLite normally deletes the
    // -wal file when the last connection closes. Masking with 0777 drops the file-type bits that
    // stat also puts into st_mode.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "t.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "t.sqlite-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Whether another process could take a write lock on the byte range in which each SQLite
// connection holds its shared lock (what a second process tests before it checkpoints and
// deletes the write-ahead log, believing it alone).
bool others_see_our_shared_lock(const std::filesystem::path& db) {
    // The question has to come from another process. POSIX record locks belong to the process, so
    // F_GETLK never reports the caller's own locks, and closing an extra descriptor on the file
    // here would drop the very locks under test. A forked child does not inherit them and can open
    // the file freely.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        lk.l_start = 0x40000000 + 2;  // SQLite's shared-lock bytes: the pending byte + 2, 510 bytes
        lk.l_len = 510;
        // F_GETLK takes no lock. It overwrites lk with a lock that stands in the way, or sets
        // l_type to F_UNLCK when there is none, so a read-only descriptor is enough to ask about a
        // write lock. A failed open counts as no conflict. The child leaves through _exit so that
        // it does not run the parent's exit handlers or flush its copied buffers.
        const bool conflict = fd >= 0 && ::fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
        ::_exit(conflict ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal also gives false, so a crash cannot pass for a held lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// When a process closes any descriptor of a file, POSIX drops all record locks it holds on that
// file, including those taken through other descriptors. Opening a connection must therefore not
// open and close the database file on the side while another connection is live, or that one loses
// its shared lock without noticing.
TEST(ConnectionTest, OpeningMoreConnectionsKeepsTheLocksOfTheOpenOnes) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    auto first = *pool->acquire();
    exec(*first, "CREATE TABLE t(x)");
    // Checks the starting point. Without a lock visible here, the same check at the end would say
    // nothing about the connections opened in between.
    ASSERT_TRUE(others_see_our_shared_lock(dir / "t.sqlite"));
    // A second and a third connection open while the first is held; a fresh pool on the same
    // file opens its own first connection.
    auto second = *pool->acquire();
    auto third = *pool->acquire();
    // A separate pool knows nothing of the connections the first one holds, so its opening path
    // cannot rely on the first pool's state to leave their locks alone.
    auto again = db::Pool::open(dir / "t.sqlite", fast_options());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(others_see_our_shared_lock(dir / "t.sqlite"));
}

// Put unescaped into a URI, the first name would end at the question mark and its %20 would turn
// into a space. The file must appear under the literal name, which the exists checks confirm.
TEST(ConnectionTest, PlainPathsAreNeverReadAsUris) {
    test::TempDir dir;
    // Characters that mean something in a URI, and a relative name that begins with "file:".
    const auto odd = dir / "a?b#c%20d";
    std::filesystem::create_directories(odd);
    {
        auto c = db::Connection::open(odd / "x.sqlite");
        ASSERT_TRUE(c.ok()) << c.error().display();
        exec(**c, "CREATE TABLE t(x)");
    }
    EXPECT_TRUE(std::filesystem::exists(odd / "x.sqlite"));

    const auto cwd = std::filesystem::current_path();
    // The name must begin with "file:" to look like a URI, so it has to be relative, and that
    // needs a change of working directory.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories("file:root?mode=ro");
    auto c = db::Connection::open("file:root?mode=ro/lumora.sqlite");
    // The working directory is shared by the whole process, so it is restored before the assertion
    // below can leave the test early. The connection keeps working because SQLite turns the name
    // into a full path when it opens the file.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(c.ok()) << c.error().display();
    exec(**c, "CREATE TABLE t(x)");  // not read-only: the "?mode=ro" was not taken as a URI parameter
    EXPECT_TRUE(std::filesystem::exists(dir / "file:root?mode=ro" / "lumora.sqlite"));
}

// The codes are SQLite's extended ones, with the primary code in the low byte. For example 2067 is
// 19 + 8 * 256, a constraint failure of the UNIQUE kind, while 1299 is 19 + 5 * 256 and 787 is 19
// + 3 * 256. A plain 19 would not tell the three apart.
TEST(ConnectionTest, FailuresCarryTheExtendedCodeAndMessage) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    auto c = *pool->acquire();
    exec(*c,
         "CREATE TABLE p(id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
         "CREATE TABLE ch(id TEXT PRIMARY KEY, p TEXT REFERENCES p(id));"
         "INSERT INTO p VALUES ('a', 'x')");
    struct Case {
        const char* sql;
        const char* display;
    } cases[] = {
        {"INSERT INTO p VALUES ('b', 'x')",
         "Database error: error returned from database: (code: 2067) UNIQUE constraint failed: p.name"},
        {"INSERT INTO p VALUES ('c', NULL)",
         "Database error: error returned from database: (code: 1299) NOT NULL constraint failed: p.name"},
        {"INSERT INTO ch VALUES ('1', 'missing')",
         "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed"},
        {"SELECT * FROM nowhere", "Database error: error returned from database: (code: 1) no such table: nowhere"},
    };
    // Each text runs through a prepared statement and through exec, and both must report the same
    // message. The failed inserts leave no row behind, so the second run meets the same conflict
    // as the first. For the missing table the failure already arises in preparing, yet it surfaces
    // from execute, since prepare hands back a statement and not a result.
    for (const auto& k : cases) {
        auto r = c->prepare(k.sql).execute();
        ASSERT_FALSE(r.ok()) << k.sql;
        EXPECT_EQ(r.error().display(), k.display);
        auto e = c->exec(k.sql);
        ASSERT_FALSE(e.ok()) << k.sql;
        EXPECT_EQ(e.error().display(), k.display);
    }
    // A bind to a parameter that does not exist is reported by the step.
    auto st = c->prepare("SELECT ?1");
    st.bind(2, "x");
    auto r = st.step();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "Database error: error returned from database: (code: 25) column index out of range");
    st.reset();  // forgets the failed bind; the statement is usable again
    st.bind(1, "x");
    ASSERT_TRUE(st.step().value_or(false));
    EXPECT_EQ(st.get<std::string>(0).value_or(""), "x");
    // More than one statement is refused rather than silently cut.
    auto two = c->prepare("SELECT 1; SELECT 2");
    // As with the missing table, the refusal comes out of step, not out of prepare.
    EXPECT_FALSE(two.step().ok());
}

TEST(ConnectionTest, BindsAndTypedReadsRoundTrip) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    auto c = *pool->acquire();
    exec(*c, "CREATE TABLE v(t TEXT, i INTEGER, r REAL, b BLOB, n TEXT)");
    // The explicit length of 3 keeps the zero byte and the b after it. Built from the bare
    // literal, the string would stop at "a" and the test would miss text cut at a NUL.
    const std::string with_nul("a\0b", 3);
    const std::vector<std::uint8_t> bytes{0, 1, 255};
    auto ins = c->prepare("INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5)");
    ins.bind(1, with_nul).bind(2, std::int64_t{INT64_MIN}).bind(3, 2.5).bind_blob(4, bytes).bind(5, std::nullopt);
    ASSERT_EQ(ins.execute().value_or(-1), 1);
    // SQLite rejects binds on a statement that has been stepped and not reset. The second row then
    // binds all five parameters again, so no value from the first can carry over.
    ins.reset();
    // The empty blob is the delicate case: sqlite3_bind_blob stores NULL when it is given a null
    // pointer, which an empty range may well have.
    ins.bind(1, "x").bind(2, 7u).bind(3, 3).bind_blob(4, {}).bind(5, std::optional<std::string>("y"));
    ASSERT_EQ(ins.execute().value_or(-1), 1);

    auto st = c->prepare("SELECT t, i, r, b, n FROM v ORDER BY rowid");
    ASSERT_TRUE(st.step().value_or(false));
    // The fallbacks in these reads are chosen to differ from the expected value, so a failed read
    // cannot pass. Where "no value" is expected the fallback is "set", and where an empty blob is
    // expected it holds one byte.
    EXPECT_EQ(st.get<std::string>(0).value_or(""), with_nul);
    EXPECT_EQ(st.get<std::int64_t>(1).value_or(0), INT64_MIN);
    EXPECT_EQ(st.get<double>(2).value_or(0), 2.5);
    EXPECT_EQ(st.get<std::vector<std::uint8_t>>(3).value_or(std::vector<std::uint8_t>{}), bytes);
    EXPECT_FALSE(st.get<std::optional<std::string>>(4).value_or("set").has_value());
    ASSERT_TRUE(st.step().value_or(false));
    EXPECT_EQ(st.get<int>(1).value_or(0), 7);
    EXPECT_EQ(st.get<bool>(1).value_or(false), true);
    EXPECT_EQ(st.get<double>(2).value_or(0), 3.0);  // an INTEGER reads as a double
    EXPECT_EQ(st.column_type(3), SQLITE_BLOB);      // an empty blob stays a blob, not NULL
    EXPECT_TRUE(st.get<std::vector<std::uint8_t>>(3).value_or(std::vector<std::uint8_t>{1}).empty());
    EXPECT_EQ(st.get<std::optional<std::string>>(4).value_or(std::nullopt), "y");
    EXPECT_FALSE(st.step().value_or(true));
}

// SQLite's own column functions would quietly turn the text '12' into 12. The typed get compares
// the stored type first and names the column in its error, so a wrong type in the database shows
// up instead of being converted.
TEST(ConnectionTest, ReadsCheckTheStoredType) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    auto c = *pool->acquire();
    auto st = c->prepare("SELECT '12' AS t, 12 AS i, NULL AS n, 1.5 AS r, 5000000000 AS big");
    ASSERT_TRUE(st.step().value_or(false));
    const std::string prefix = "Database error: error occurred while decoding column ";
    EXPECT_EQ(st.get<std::int64_t>(0).error().display(), prefix + "t: mismatched types; expected INTEGER, found TEXT");
    EXPECT_EQ(st.get<std::string>(1).error().display(), prefix + "i: mismatched types; expected TEXT, found INTEGER");
    EXPECT_EQ(st.get<std::string>(2).error().display(), prefix + "n: unexpected null; try decoding as an `Option`");
    EXPECT_EQ(st.get<std::int64_t>(3).error().display(), prefix + "r: mismatched types; expected INTEGER, found REAL");
    // 5000000000 is a proper INTEGER but exceeds the int maximum of 2147483647, so the error is
    // about range and not type. The same column then reads well as a 64-bit value, which shows
    // that a failed get leaves the row readable.
    EXPECT_EQ(st.get<int>(4).error().display(), prefix + "big: out of range integral type conversion attempted");
    EXPECT_EQ(st.get<std::int64_t>(4).value_or(0), 5000000000);
}

TEST(ConnectionTest, RowHelpersReadEveryRowOrTheFirstAndStopAtTheFirstError) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    auto c = *pool->acquire();
    exec(*c, "CREATE TABLE v(k INTEGER, t TEXT); INSERT INTO v VALUES (1, 'one'), (2, NULL), (3, 'three')");
    const std::string prefix = "Database error: error occurred while decoding column ";

    // One column gives plain values, several give tuples, read in column order.
    auto keys = c->prepare("SELECT k FROM v ORDER BY k").rows<std::int64_t>();
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(*keys, (std::vector<std::int64_t>{1, 2, 3}));
    using Pair = std::tuple<std::int64_t, std::optional<std::string>>;
    auto pairs = c->prepare("SELECT k, t FROM v ORDER BY k").rows<std::int64_t, std::optional<std::string>>();
    ASSERT_TRUE(pairs.ok());
    EXPECT_EQ(*pairs, (std::vector<Pair>{{1, "one"}, {2, std::nullopt}, {3, "three"}}));
    EXPECT_TRUE(c->prepare("SELECT k FROM v WHERE k > 9").rows<std::int64_t>().value().empty());

    // A NULL in row 2 fails the whole walk with the column's error, also after a good row.
    auto strict = c->prepare("SELECT k, t FROM v ORDER BY k").rows<std::int64_t, std::string>();
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().display(), prefix + "t: unexpected null; try decoding as an `Option`");
    // The first failing column of a row is the one reported.
    auto both = c->prepare("SELECT t, k FROM v WHERE k = 2").rows<std::string, std::string>();
    // In row 2 both columns are wrong for a string, since t is NULL and k is an INTEGER. The error
    // names t because it comes first in the SELECT.
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().display(), prefix + "t: unexpected null; try decoding as an `Option`");

    // first_row: none without a row, and the statement is reset when dropped.
    auto none = c->prepare("SELECT t FROM v WHERE k = 9").first_row<std::string>();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    auto first = c->prepare("SELECT k, t FROM v ORDER BY k DESC").first_row<int, std::string>();
    // There are two layers: the outer result says whether the query worked, the inner optional
    // whether there was a row. A query without rows is therefore a success holding nothing.
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ(**first, (std::tuple<int, std::string>{3, "three"}));
    EXPECT_FALSE(c->in_transaction());

    // each_row: the callback's error stops the walk; a failing step is the answer too.
    std::vector<std::int64_t> seen;
    auto stopped = c->prepare("SELECT k FROM v ORDER BY k").each_row([&](const db::Statement& row) -> AppResult<void> {
        seen.push_back(row.get<std::int64_t>(0).value_or(-1));
        if (seen.size() == 2) return Err{AppError::internal("enough")};
        return {};
    });
    // The callback records 1, then records 2 and returns its error, so row 3 is never visited. The
    // error comes back unchanged.
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().display(), "Internal error: enough");
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    seen.clear();
    // (No ORDER BY: a sort would evaluate every row before the first step returns.)
    auto broken = c->prepare("SELECT k, json(CASE k WHEN 3 THEN '{' ELSE '1' END) FROM v")
                      .each_row([&](const db::Statement& row) { seen.push_back(row.coerced_int64(0)); });
    // For k = 3 the CASE feeds a lone brace to json(), so the third step fails after the callback
    // has already seen 1 and 2. This callback returns nothing, which each_row accepts as well.
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().display().find("malformed JSON"), std::string::npos) << broken.error().display();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    // A preparation error is reported before any row.
    EXPECT_FALSE(c->prepare("SELECT nope FROM v").rows<std::int64_t>().ok());
}

TEST(ConnectionTest, TextViewAndCoercedReadsLeaveTheTypeCheckToTheCaller) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    auto c = *pool->acquire();
    auto st = c->prepare("SELECT 'a' || char(0) || 'b', 42, NULL, '17 apples', x'00'");
    ASSERT_TRUE(st.step().value_or(false));
    EXPECT_EQ(st.text_view(0), std::string_view("a\0b", 3));
    // These columns hold an INTEGER, a NULL and a blob. An empty view can thus also mean "not
    // text", and a caller who has to tell that from an empty string must look at the column type.
    for (int col : {1, 2, 4}) EXPECT_TRUE(st.text_view(col).empty()) << col;  // not TEXT
    EXPECT_EQ(st.coerced_int64(1), 42);
    EXPECT_EQ(st.coerced_int64(2), 0);   // NULL
    EXPECT_EQ(st.coerced_int64(3), 17);  // SQLite's own conversion of text
}

TEST(ConnectionTest, DroppedStatementsAreResetAndCachedLeastRecentlyUsed) {
    test::TempDir dir;
    auto pool = open_pool(dir);
    auto c = *pool->acquire();
    exec(*c, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");

    sqlite3_stmt* raw = nullptr;
    {
        auto st = c->prepare("SELECT x FROM t");
        ASSERT_TRUE(st.step().value_or(false));  // stepped once, never finished
        // The raw pointer outlives the wrapper on purpose. It stays valid because dropping the
        // wrapper puts the statement back into the connection's cache rather than finalizing it.
        raw = st.handle();
        EXPECT_TRUE(sqlite3_stmt_busy(raw));
    }
    EXPECT_FALSE(sqlite3_stmt_busy(raw));  // no read transaction left open
    EXPECT_FALSE(c->in_transaction());
    {
        auto again = c->prepare("SELECT x FROM t");
        EXPECT_EQ(again.handle(), raw);  // a cache hit
        // The same text twice at once gets a private statement.
        auto nested = c->prepare("SELECT x FROM t");
        // A statement has a single cursor, so sharing it would let the inner user move or reset
        // the outer one's row. Both are stepped below and each stands on its own first row.
        EXPECT_NE(nested.handle(), raw);
        ASSERT_TRUE(again.step().value_or(false));
        ASSERT_TRUE(nested.step().value_or(false));
        EXPECT_EQ(again.get<int>(0).value_or(0), 1);
        EXPECT_EQ(nested.get<int>(0).value_or(0), 1);
    }

    // 150 distinct texts: the cache keeps the 100 most recently used.
    for (int i = 0; i < 150; ++i) {
        auto st = c->prepare("SELECT " + std::to_string(i));
        ASSERT_TRUE(st.step().ok());
    }
    EXPECT_EQ(c->cached_statements(), 100u);
    // sqlite3_next_stmt walks the statements on the connection that are not finalized, so this
    // sees real leaks and not just the cache's own count. With 150 texts and room for 100, "SELECT
    // 50" to "SELECT 149" remain and "SELECT 49" is the last one pushed out.
    std::set<std::string> live;
    for (sqlite3_stmt* s = sqlite3_next_stmt(c->handle(), nullptr); s; s = sqlite3_next_stmt(c->handle(), s))
        live.insert(sqlite3_sql(s));
    EXPECT_EQ(live.size(), 100u);
    EXPECT_TRUE(live.count("SELECT 149"));
    EXPECT_TRUE(live.count("SELECT 50"));
    EXPECT_FALSE(live.count("SELECT 49"));
    EXPECT_FALSE(live.count("SELECT x FROM t"));
}

TEST(ConnectionTest, TransactionsCommitOrRollBack) {
    test::TempDir dir;
    auto o = fast_options();
    // The second connection's begin is meant to fail on the lock. With the usual 5000 ms busy
    // timeout the test would sit there for five seconds.
    o.connection.busy_timeout = 20ms;
    auto pool = open_pool(dir, o);
    auto a = *pool->acquire();
    auto b = *pool->acquire();
    exec(*a, "CREATE TABLE t(x)");
    {
        auto tx = a->begin();
        ASSERT_TRUE(tx.ok());
        exec(*a, "INSERT INTO t VALUES (1)");
        // BEGIN IMMEDIATE holds the write lock from the start.
        auto other = b->begin();
        ASSERT_FALSE(other.ok());
        EXPECT_EQ(other.error().display(),
                  "Database error: error returned from database: (code: 5) database is locked");
    }  // dropped without commit
    // Read through the other connection, which sees committed rows only.
    EXPECT_EQ(query_int(*b, "SELECT count(*) FROM t"), 0);
    {
        auto tx = a->begin();
        exec(*a, "INSERT INTO t VALUES (2)");
        ASSERT_TRUE(tx->commit().ok());
    }
    EXPECT_EQ(query_int(*b, "SELECT count(*) FROM t"), 1);

    // A connection handed back in the middle of a transaction is rolled back first.
    sqlite3* handle = a->handle();
    // The transaction is opened with plain SQL, so no transaction object exists that could roll it
    // back. Only the return to the pool can do so. Getting the same handle back shows that the
    // connection was cleaned and kept, not replaced.
    exec(*a, "BEGIN; INSERT INTO t VALUES (3)");
    { auto drop = std::move(a); }
    auto again = *pool->acquire();
    EXPECT_EQ(again->handle(), handle);
    EXPECT_FALSE(again->in_transaction());
    EXPECT_EQ(query_int(*again, "SELECT count(*) FROM t"), 1);
}

TEST(PoolTest, WaitersAreServedInOrderOfAsking) {
    test::TempDir dir;
    auto o = fast_options(1);
    o.acquire_timeout = 5s;
    auto pool = open_pool(dir, o);
    // The optional allows the only connection to be released at a chosen moment, once the whole
    // line has formed.
    auto held = std::optional<db::PooledConnection>(*pool->acquire());

    std::mutex mu;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            auto c = pool->acquire();
            ASSERT_TRUE(c.ok());
            // The lock guard is declared after the connection and so is destroyed before it. Each
            // thread records its number while it still holds the only connection, which makes the
            // recorded order the order of service.
            std::lock_guard lk(mu);
            order.push_back(i);
        });
        // Let waiter i take its place in line before the next one asks.
        while (pool->waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::sleep_for(1ms);
    }
    // A single release starts the chain: each waiter's connection goes back when its thread ends
    // and serves the next in line.
    held.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(pool->size(), 1u);
}

TEST(PoolTest, TheEleventhCallerTimesOut) {
    test::TempDir dir;
    auto o = fast_options(10);
    o.acquire_timeout = 60ms;
    auto pool = open_pool(dir, o);
    std::vector<db::PooledConnection> held;
    for (int i = 0; i < 10; ++i) held.push_back(*pool->acquire());
    const auto t0 = std::chrono::steady_clock::now();
    auto r = pool->acquire();
    const auto waited = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Database error: pool timed out while waiting for an open connection");
    EXPECT_GE(waited, 60ms);
    // A caller that gives up must also leave the line, or a later release could be handed to
    // someone who is no longer there.
    EXPECT_EQ(pool->waiting(), 0u);
    held.pop_back();
    EXPECT_TRUE(pool->acquire().ok());
}

// Six threads make 300 attempts each on two connections, so many waits end at about the moment a
// connection comes back. A connection handed to a waiter that is just timing out must not get
// lost.
TEST(PoolTest, TimeoutsRacingReleasesLoseNoConnection) {
    test::TempDir dir;
    auto o = fast_options(2);
    o.acquire_timeout = 1ms;
    auto pool = open_pool(dir, o);
    std::atomic<int> got{0}, timed_out{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                auto c = pool->acquire();
                if (c.ok()) {
                    ++got;
                    // Hold times run from 200 to 800 microseconds, close to the 1 ms timeout, so
                    // that both outcomes occur.
                    std::this_thread::sleep_for(std::chrono::microseconds(200 + (i % 7) * 100));
                } else {
                    EXPECT_EQ(c.error().display(),
                              "Database error: pool timed out while waiting for an open connection");
                    ++timed_out;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_GT(got.load(), 0);
    EXPECT_GT(timed_out.load(), 0);  // the race was really exercised
    EXPECT_EQ(pool->waiting(), 0u);
    EXPECT_LE(pool->size(), 2u);
    // Both connections are still there to be had.
    auto a = pool->acquire();
    // Taken while the first is still held. If the race had lost a connection, this acquire would
    // time out.
    auto b = pool->acquire();
    EXPECT_TRUE(a.ok() && b.ok());
}

TEST(PoolTest, IdleAndLifetimeLimitsCloseConnections) {
    test::TempDir dir;
    auto o = fast_options(10);
    o.idle_timeout = 30ms;
    // Set far out of reach so that only the idle limit can act. The second half of the test swaps
    // the two.
    o.max_lifetime = 10min;
    auto pool = open_pool(dir, o);
    sqlite3* first = nullptr;
    std::chrono::steady_clock::time_point first_opened;
    {
        auto c = *pool->acquire();
        first = c->handle();
        first_opened = c->opened_at();
    }
    {
        auto c = *pool->acquire();  // within the idle limit: reused
        EXPECT_EQ(c->handle(), first);
    }
    std::this_thread::sleep_for(60ms);
    {
        auto c = *pool->acquire();  // idle too long: a new connection
        // Opening times are compared instead of handles, because the allocator may give the new
        // connection the address of the closed one.
        EXPECT_GT(c->opened_at(), first_opened);
        EXPECT_EQ(pool->size(), 1u);
    }

    o.idle_timeout = 10min;
    o.max_lifetime = 30ms;
    test::TempDir dir2;
    auto pool2 = open_pool(dir2, o);
    {
        auto c = *pool2->acquire();
        std::this_thread::sleep_for(60ms);
    }  // too old when it comes back: closed, not parked
    EXPECT_EQ(pool2->size(), 0u);
    EXPECT_EQ(pool2->idle_count(), 0u);
    EXPECT_TRUE(pool2->acquire().ok());
}

TEST(PoolTest, AClosedPoolRefusesAndWakesWaiters) {
    test::TempDir dir;
    auto o = fast_options(1);
    o.acquire_timeout = 5s;
    auto pool = open_pool(dir, o);
    auto held = std::optional<db::PooledConnection>(*pool->acquire());
    std::thread waiter([&] {
        auto r = pool->acquire();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(
            r.error().display(),
            "Database error: error communicating with database: attempted to acquire a connection on a closed pool");
    });
    while (pool->waiting() == 0) std::this_thread::sleep_for(1ms);
    // The waiter's timeout is 5 seconds and the connection is still held, so it is the close that
    // wakes it, as its error message confirms.
    pool->close();
    waiter.join();
    // A connection that was out when the pool closed is closed on its return rather than parked,
    // which brings the size down to 0.
    held.reset();
    EXPECT_EQ(pool->size(), 0u);
    EXPECT_FALSE(pool->acquire().ok());
}

}  // namespace
}  // namespace lumora
