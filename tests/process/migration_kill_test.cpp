// A process killed (SIGKILL) while it applies migrations to a fresh file starts cleanly the
// next time and ends at the latest version.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "database/connection.hpp"
#include "support/database.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The defaults mark a child that was never started. The holder must close the descriptor and reap
// the process, which kill_and_reap and run_to_end both do.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Runs the program in args[0] with its standard output on a pipe. The parent closes its copy of
// the write end, because otherwise a reader would never see the end of the output after the child
// exits. If the program can't be executed, the child leaves with status 127.
Child start(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        // The pointers refer to the strings in args, which stay alive until the program is
        // replaced, and execv needs the closing null pointer.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// Reads the child's output until it contains `want` or the deadline passes.
std::string read_until(int fd, const std::string& want, std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.find(want) == std::string::npos) {
        // The remaining time is worked out anew on each pass, so output arriving in small pieces
        // can't stretch the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero means the child closed its output. As with a timeout, the caller gets what was read
        // so far and has to compare it.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Needs a child that really started, since kill() takes a pid of -1 as every process the caller
// may signal. Waiting for the child's end also ensures that its locks on the database are released
// before the test opens it.
int kill_and_reap(const Child& c) {
    ::kill(c.pid, SIGKILL);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    return status;
}

// A normal start: its output and exit status.
std::pair<std::string, int> run_to_end(const std::filesystem::path& db) {
    // Without a stage and version the helper does not pause, so it migrates to the end and prints
    // one line.
    Child c = start({LUMORA_MIGRATE_HELPER, db.string()});
    std::string out = read_until(c.out, "\n", 30s);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    return {out, status};
}

// Starts the helper again on whatever the kill left and checks the final state. The exact counts
// would reveal a migration that was skipped, or one applied twice that left extra rows.
void expect_complete(const std::filesystem::path& db) {
    auto [out, status] = run_to_end(db);
    EXPECT_EQ(out, "{\"ok\":true,\"migrationVersion\":28}\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto conn = db::Connection::open(db);
    ASSERT_TRUE(conn.ok());
    EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM schema_migrations WHERE success"), 28);
    EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 55);
    EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM global_search_index WHERE entity_type = 'command'"), 6);
    EXPECT_EQ(test::query_rows(**conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(MigrationKillTest, KilledInsideAMigrationLeavesNoTraceOfIt) {
    test::TempDir dir;
    const auto db = dir / "Data" / "lumora.sqlite";
    Child c = start({LUMORA_MIGRATE_HELPER, db.string(), "after-execute", "11"});
    ASSERT_GT(c.pid, 0);
    // The helper prints this line when it has reached the requested point, so the kill lands there
    // and does not depend on timing.
    ASSERT_EQ(read_until(c.out, "paused 11\n", 30s), "paused 11\n");
    const int status = kill_and_reap(c);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    {
        auto conn = db::Connection::open(db);
        ASSERT_TRUE(conn.ok());
        // Migration 11 had run but was not committed, so the highest recorded version is 10 and
        // its table is absent. The enclosing block closes this connection before the helper starts
        // again.
        EXPECT_EQ(test::query_int(**conn, "SELECT max(version) FROM schema_migrations"), 10);
        EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM sqlite_master WHERE name = 'global_search_index'"), 0);
    }
    expect_complete(db);
}

TEST(MigrationKillTest, KilledBeforeTheTimeIsWrittenKeepsMinusOne) {
    test::TempDir dir;
    const auto db = dir / "lumora.sqlite";
    Child c = start({LUMORA_MIGRATE_HELPER, db.string(), "after-commit", "9"});
    ASSERT_EQ(read_until(c.out, "paused 9\n", 30s), "paused 9\n");
    kill_and_reap(c);
    expect_complete(db);
    auto conn = db::Connection::open(db);
    ASSERT_TRUE(conn.ok());
    // Migration 9 was committed with -1 as its time and killed before the real one was written.
    // The next start treats it as done and leaves the -1, and the count below shows that no other
    // row has a negative time.
    EXPECT_EQ(test::query_int(**conn, "SELECT execution_time FROM schema_migrations WHERE version = 9"), -1);
    EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM schema_migrations WHERE execution_time < 0"), 1);
}

TEST(MigrationKillTest, KilledAtArbitraryMomentsStartsCleanly) {
    // The kill may fall before the file exists, inside a migration or after the last one. The exit
    // status is not checked, because a fast helper may already have finished.
    for (auto delay : {2ms, 15ms, 40ms, 80ms}) {
        SCOPED_TRACE(delay.count());
        test::TempDir dir;
        const auto db = dir / "lumora.sqlite";
        Child c = start({LUMORA_MIGRATE_HELPER, db.string()});
        std::this_thread::sleep_for(delay);
        kill_and_reap(c);
        expect_complete(db);
    }
}

}  // namespace
}  // namespace lumora
