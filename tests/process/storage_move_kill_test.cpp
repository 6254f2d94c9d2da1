// A storage move killed (SIGKILL) at any point, on one file system (rename) and across two
// (copy, /dev/shm being another here): the next start completes it or takes it back, and the
// program finds every lecture, every media file where its row says, and a sound database.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "support/database.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each case builds a library under the default root, lets a helper process carry a move to a named
// stage, kills it there and starts the program. The library must then be wholly at the new root or
// wholly at the old one, as the case says, and the later checks use that root. The running program
// is asked first; after it stops, the database file and the folders are examined directly.
constexpr int kKillLectures = 6;

// The default root with a library: lectures with a video and a screenshot each, an export.
void make_library(const fs::path& root) {
    auto pool = test::migrated_pool(root);
    ASSERT_TRUE(pool);
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    for (int i = 0; i < kKillLectures; ++i) {
        const std::string id = "lec-" + std::to_string(i);
        const fs::path video = root / "Data/videos" / (id + ".webm");
        const fs::path shot = root / "Data/screenshots" / (id + ".png");
        // The content names the kind and the id, so a file that ended up under another's name
        // would be noticed.
        test::write_file(video, "video of " + id);
        test::write_file(shot, "shot of " + id);
        // The rows hold absolute paths, so a completed move has to rewrite them as well as carry
        // the files over.
        test::exec(**conn, "INSERT INTO lectures (id, title, duration_ms, video_path) VALUES ('" + id + "', 'Lecture " +
                               std::to_string(i) + "', 1000, '" + video.native() + "')");
        test::exec(**conn, "INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('s-" + id +
                               "', '" + id + "', '" + shot.native() + "', 1)");
    }
    test::write_file(root / "Exports/notes.md", "# notes");
}

// The stage is passed to the helper and awaited in its output as "paused" and the same word, so
// both sides must spell it alike.
struct Case {
    const char* stage;
    bool moved;  // where the library is after the restart
};
// GoogleTest finds this through the namespace of Case, so it has to stay beside the type; without
// it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.stage; }

class StorageMoveKillTest : public ::testing::TestWithParam<std::tuple<bool, Case>> {};

TEST_P(StorageMoveKillTest, TheNextStartFindsTheWholeLibrary) {
    const auto [across, c] = GetParam();
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    const fs::path old_root = home.documents() / "LUMORA";
    make_library(old_root);

    test::OtherFileSystemDir shm;
    // Only the copy cases need the second file system; the rename cases run without it.
    if (across && shm.path().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path new_root = across ? shm.path() / "Lib" : dir.path() / "Moved Library";

    {
        // The helper gets the same home as the program started later, so both work on the same
        // documents and configuration.
        test::Child helper({LUMORA_MOVE_HELPER, new_root.native(), c.stage}, home.env());
        const std::string want = std::string("paused ") + c.stage + "\n";
        helper.read_out_until(want, 30s);
        // The wait can also end at its time limit, and a kill before the stage was reached would
        // test some other point.
        ASSERT_NE(helper.out().find(want), std::string::npos) << helper.out() << helper.err();
        // SIGKILL cannot be caught, so the helper gets no chance to tidy up. The wait that follows
        // keeps it from overlapping with the program on the same files.
        helper.signal(SIGKILL);
        helper.wait(10s);
    }

    // Nothing below polls, so recovery has to be finished by the time the program reports itself
    // started.
    test::HeadlessProgram p(home);
    p.wait_started();
    const fs::path root = c.moved ? new_root : old_root;
    const auto layout = json::parse(p.invoke("storage_get_layout").out);
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ((*layout)["root"].get<std::string>(), root.native());

    // Every lecture, with its video and screenshot where the rows say, under the root in use.
    const auto lectures = json::parse(p.invoke("lectures_list").out);
    ASSERT_TRUE(lectures.ok() && lectures->is_array()) << p.invoke("lectures_list").out;
    EXPECT_EQ(lectures->size(), static_cast<std::size_t>(kKillLectures));
    for (const auto& l : *lectures) {
        const auto id = l["id"].get<std::string>();
        const auto video = l["videoPath"].get<std::string>();
        // The path is compared before the file is read, because both roots may hold the same bytes
        // and the content alone would not show which one the row names.
        EXPECT_EQ(video, (root / "Data/videos" / (id + ".webm")).native());
        EXPECT_EQ(test::read_file(video), "video of " + id);
        const auto shots = json::parse(p.invoke("screenshots_get", R"({"lectureId":")" + id + R"("})").out);
        ASSERT_TRUE(shots.ok() && shots->size() == 1);
        const auto shot = (*shots)[0]["filePath"].get<std::string>();
        EXPECT_EQ(shot, (root / "Data/screenshots" / (id + ".png")).native());
        EXPECT_EQ(test::read_file(shot), "shot of " + id);
    }
    EXPECT_EQ(test::read_file(root / "Exports/notes.md"), "# notes");
    // The program writes where it reads.
    EXPECT_EQ(p.invoke("notes_update", R"({"lectureId":"lec-0","content":"after"})").out, "null\n");
    EXPECT_EQ(p.stop(), 0);

    // This opens the file under the expected root. Had the program saved its note in another copy,
    // the output would be "ok" without "after".
    auto check = test::run_program({"/usr/bin/sqlite3", (root / "Data/lumora.sqlite").native(),
                                    "PRAGMA integrity_check; SELECT content FROM notes WHERE lecture_id = 'lec-0';"},
                                   {});
    EXPECT_EQ(check.out, "ok\nafter\n");

    // Nothing of the move is left over: no record, no staging folder, no second copy.
    const fs::path config = home.config / "com.lumora.assistant";
    EXPECT_FALSE(fs::exists(config / "storage_move"));
    for (const auto& e : fs::directory_iterator(new_root.parent_path()))
        EXPECT_EQ(e.path().filename().native().find(".moving-"), std::string::npos) << e.path();
    // This is the partial target of a move taken back, or the source of a completed one. A copy
    // killed at tree-moved still has its old tree, so the restart has to remove it.
    const fs::path other = c.moved ? old_root : new_root;
    EXPECT_FALSE(fs::exists(other / "Data/lumora.sqlite")) << other;
    if (c.moved) {
        EXPECT_EQ(test::read_file(config / "storage_location.txt"), new_root.native());
    } else {
        // After a move taken back the location file must be absent, even one naming the old root
        // would fail.
        EXPECT_FALSE(fs::exists(config / "storage_location.txt"));
    }
}

// The outcome turns at tree-moved: from there the restart completes the move, although the pointer
// is not yet written.
const Case kRenameStages[] = {
    {"record-written", false}, {"tree-moved", true}, {"pointer-written", true}, {"committed", true}, {"recorded", true},
};
// A copy has two more stages: copying, where the target is incomplete and the move is taken back,
// and old-removed, since a copy leaves a source to delete.
const Case kCopyStages[] = {
    {"record-written", false}, {"copying", false}, {"tree-moved", true},  {"pointer-written", true},
    {"committed", true},       {"recorded", true}, {"old-removed", true},
};

// GoogleTest allows only letters, digits and underscores here, so a copy killed at tree-moved
// becomes Copy_tree_moved.
std::string name_of(const ::testing::TestParamInfo<std::tuple<bool, Case>>& info) {
    std::string s = std::string(std::get<0>(info.param) ? "Copy_" : "Rename_") + std::get<1>(info.param).stage;
    for (auto& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

// There are two suites because the stage lists differ: five cases for the rename and seven for the
// copy.
INSTANTIATE_TEST_SUITE_P(OneFileSystem, StorageMoveKillTest,
                         ::testing::Combine(::testing::Values(false), ::testing::ValuesIn(kRenameStages)), name_of);
INSTANTIATE_TEST_SUITE_P(TwoFileSystems, StorageMoveKillTest,
                         ::testing::Combine(::testing::Values(true), ::testing::ValuesIn(kCopyStages)), name_of);

}  // namespace
}  // namespace lumora
