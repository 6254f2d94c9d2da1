// The dashboard's building blocks: the RFC 3339 date reader and the folder-size walk in its
// strict and tolerant modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "services/library/dashboard.hpp"
#include "services/storage/dir_size.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono;

TEST(Rfc3339DateTest, AcceptsTheFormAndTakesTheWrittenDate) {
    struct Case {
        const char* text;
        int y;
        unsigned m, d;
    } valid[] = {
        {"2024-03-01T10:00:00+00:00", 2024, 3, 1},
        {"2024-03-01t10:00:00z", 2024, 3, 1},
        {"2024-03-01 10:00:00Z", 2024, 3, 1},
        {"2024-03-01T00:30:00+05:00", 2024, 3, 1},  // 29 February in UTC
        {"2024-03-01T23:59:60.123456789-12:30", 2024, 3, 1},
        {"2024-02-29T10:00:00.5Z", 2024, 2, 29},
        {"2000-02-29T10:00:00Z", 2000, 2, 29},
    };
    // The offset is checked for form but never applied: 00:30 at +05:00 stays on 1 March.
    // Lower-case letters, a space as separator and second 60 are accepted.
    for (const auto& c : valid) {
        const auto d = library::rfc3339_date(c.text);
        // The value is dereferenced next, so a failed parse has to end the test here.
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(*d, year_month_day(year(c.y), month(c.m), day(c.d))) << c.text;
    }
    // A zone is required even when the rest is complete, and a numeric offset needs its colon, an
    // hour below 24 and a minute below 60. 2100 is no leap year, being divisible by 100 but not by
    // 400, whereas 2000 above is one.
    for (const char* text : {
             "",
             "2024-03-01",
             "2024-03-01T10:00:00",
             "2024-03-01 10:00:00",
             "2024-03-01T10:00Z",
             "2024-03-01T10:00:00.Z",
             "2024-03-01T10:00:00+0500",
             "2024-03-01T10:00:00+05",
             "2024-03-01X10:00:00Z",
             "2024-03-01T10:00:00Z ",
             " 2024-03-01T10:00:00Z",
             "24-03-01T10:00:00Z",
             "2024-3-01T10:00:00Z",
             "2023-02-29T10:00:00Z",
             "2100-02-29T10:00:00Z",
             "2024-04-31T10:00:00Z",
             "2024-13-01T10:00:00Z",
             "2024-00-10T10:00:00Z",
             "2024-03-00T10:00:00Z",
             "2024-03-01T24:00:00Z",
             "2024-03-01T10:60:00Z",
             "2024-03-01T10:00:61Z",
             "2024-03-01T10:00:00+24:00",
             "2024-03-01T10:00:00+05:60",
             "+2024-03-01T10:00:00Z",
         }) {
        EXPECT_FALSE(library::rfc3339_date(text).has_value()) << text;
    }
}

void write_file(const std::filesystem::path& p, std::size_t bytes) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the full size is on disk
    // before a walk reads it.
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Runs `check` without the right to read other users' private folders: in place for an
// ordinary user, in a child process switched to "nobody" when the test runs as root.
// Returns the child's verdict (true: every check held).
bool without_privileges(const std::function<bool()>& check) {
    // Root can read folders whatever their mode, so the locked folder would not stop it.
    if (::geteuid() != 0) return check();
    // The switch of user cannot be undone, so it happens in a child and leaves the test process as
    // it was.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to change first; once the user is no longer root, setgid would be refused.
        // The child leaves through _exit, which runs no destructors or exit handlers, so it cannot
        // delete the temporary folder the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has not exited normally and counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DirSizeTest, StrictFailsOnTheFirstUnreadableEntryTolerantSkipsIt) {
    test::TempDir dir;
    const auto root = dir / "LUMORA";
    // The sizes differ in their decimal places, so a total shows which files went into it: 1123 is
    // all four and 123 leaves out the hidden one.
    write_file(root / "a" / "one.bin", 100);
    write_file(root / "b" / "two.bin", 20);
    write_file(root / "three.bin", 3);
    write_file(root / "locked" / "hidden.bin", 1000);
    ::chmod(dir.path().c_str(), 0755);
    // The modes are set explicitly because the process umask might otherwise keep "nobody" out of
    // these folders too, and the tolerant total would drop below 123.
    for (const auto& p : {root, root / "a", root / "b"}) ::chmod(p.c_str(), 0755);
    for (const auto& p : {root / "a" / "one.bin", root / "b" / "two.bin", root / "three.bin"}) ::chmod(p.c_str(), 0644);

    auto strict = storage::walk_size(root, storage::WalkMode::Strict);
    ASSERT_TRUE(strict.ok());
    EXPECT_EQ(*strict, 1123u);
    // A missing folder counts as empty here, and in the tolerant walk below, instead of being an
    // error.
    EXPECT_EQ(*storage::dir_size_if_exists(dir / "missing"), 0u);
    EXPECT_EQ(*storage::walk_size(dir / "missing", storage::WalkMode::Tolerant), 0u);

    ::chmod((root / "locked").c_str(), 0);
    // The checks are returned as one bool because an EXPECT that failed in the child would not be
    // recorded in the parent.
    const bool held = without_privileges([&] {
        auto s = storage::walk_size(root, storage::WalkMode::Strict);
        auto t = storage::walk_size(root, storage::WalkMode::Tolerant);
        return !s.ok() && s.error().display().starts_with("IO error: ") && t.ok() && *t == 123u;
    });
    // EXPECT and not ASSERT, so that the mode is restored afterwards even on failure; an ordinary
    // user could not empty a folder with mode 0.
    EXPECT_TRUE(held);
    ::chmod((root / "locked").c_str(), 0755);
}

TEST(DashboardSummaryTest, FieldsFromTheListing) {
    const year_month_day today{year(2024), month(3), day(1)};
    std::vector<records::Lecture> listing(7);
    for (std::size_t i = 0; i < listing.size(); ++i) {
        listing[i].id = "L" + std::to_string(i);
        // Lecture 6 lies beyond the five recent ones, so finding it among the pinned shows that
        // those are picked from the whole listing.
        listing[i].isPinned = i == 0 || i == 6;
        // Both texts carry today's date, but only the odd entries have a zone and parse as RFC
        // 3339. Lectures 1, 3 and 5 therefore make up the activity count of 3.
        listing[i].createdAt = i % 2 ? "2024-03-01T01:00:00+05:00" : "2024-03-01 01:00:00";
    }
    const auto s = library::summarize_lectures(listing, today);
    ASSERT_EQ(s.recentLectures.size(), 5u);
    EXPECT_EQ(s.recentLectures[4].id, "L4");
    ASSERT_EQ(s.pinnedLectures.size(), 2u);
    EXPECT_EQ(s.pinnedLectures[1].id, "L6");
    ASSERT_TRUE(s.continueLearning);
    EXPECT_EQ(s.continueLearning->id, "L0");
    EXPECT_EQ(s.todayActivityCount, 3);
    EXPECT_EQ(s.storageUsedBytes, 0u);
}

}  // namespace
}  // namespace lumora
