// Another process on the program's database (the sqlite3 shell here; the browser's
// native-messaging host is a second `lumora`): it opens, reads, writes and closes the file
// while the program writes from several pooled connections. Nothing either side acknowledged
// may be lost, and each sees the other's rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

test::RunResult shell(const fs::path& db, const std::string& sql) {
    return test::run_program({"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", db.string(), sql}, {});
}

// Targets of the process's descriptors that name `file` (with " (deleted)" when unlinked).
std::vector<std::string> descriptors_on(pid_t pid, const fs::path& file) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.starts_with(file.string())) out.push_back(target);
    }
    return out;
}

std::string note_args(const std::string& lecture, const std::string& content) {
    return R"({"lectureId":")" + lecture + R"(","content":")" + content + R"("})";
}

TEST(SharedDatabaseProcessTest, AnotherProcessOpeningTheFileLosesNoWriteOfEitherSide) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    const fs::path db = home.documents() / "LUMORA" / "Data" / "lumora.sqlite";

    // Saves at once, so that the pool opens several connections.
    std::vector<std::string> saved;
    auto save_all = [&](const std::string& batch, int n) {
        std::vector<std::thread> threads;
        std::vector<test::RunResult> results(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                results[static_cast<std::size_t>(i)] =
                    p.invoke("notes_update", note_args(batch + std::to_string(i), "note " + batch + std::to_string(i)));
            });
        }
        for (auto& t : threads) t.join();
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(results[static_cast<std::size_t>(i)].out, "null\n");
            saved.push_back(batch + std::to_string(i));
        }
    };
    save_all("first-", 8);
    std::size_t db_descriptors = 0;
    for (const auto& t : descriptors_on(p.pid(), db))
        if (t == db.string()) ++db_descriptors;
    ASSERT_GT(db_descriptors, 1u) << "the pool should hold several connections";

    // The other process reads, writes and closes.
    auto read = shell(db, "SELECT count(*) FROM notes;");
    EXPECT_EQ(read.out, "8\n") << read.err;
    auto wrote = shell(db,
                       "INSERT INTO lectures (id, title, duration_ms, source, created_at, updated_at) VALUES "
                       "('from-shell', 'Written by the shell', 0, 'desktop', '2024-01-01T00:00:00+00:00', "
                       "'2024-01-01T00:00:00+00:00');");
    EXPECT_EQ(wrote.code, 0) << wrote.err;

    save_all("second-", 4);

    // The program sees the other process's row at its next command, and can refer to it.
    auto got = p.invoke("lectures_get", R"({"id":"from-shell"})");
    EXPECT_NE(got.out.find("\"title\":\"Written by the shell\""), std::string::npos) << got.out;
    auto bookmark = p.invoke("timeline_add_bookmark", R"({"lectureId":"from-shell","timestampMs":5,"label":"b"})");
    EXPECT_EQ(bookmark.code, 0) << bookmark.out;

    for (const auto& t : descriptors_on(p.pid(), db)) EXPECT_FALSE(t.ends_with(" (deleted)")) << t;
    EXPECT_EQ(p.stop(), 0);

    // Everything acknowledged is in the file.
    for (const auto& lecture : saved) {
        auto row = shell(db, "SELECT content FROM notes WHERE lecture_id = '" + lecture + "';");
        EXPECT_EQ(row.out, "note " + lecture + "\n") << lecture;
    }
    EXPECT_EQ(shell(db, "SELECT count(*) FROM bookmarks WHERE lecture_id = 'from-shell';").out, "1\n");
    EXPECT_EQ(shell(db, "SELECT title FROM lectures WHERE id = 'from-shell';").out, "Written by the shell\n");
    EXPECT_EQ(shell(db, "PRAGMA integrity_check;").out, "ok\n");
}

}  // namespace
}  // namespace lumora
