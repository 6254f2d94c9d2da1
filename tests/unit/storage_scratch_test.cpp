// What the storage code leaves on disk while it works: the move record (read back byte for
// byte, never half) and the scratch records of temporary files, which are cleaned up only
// once their owner is gone and only for what they name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/process.hpp"
#include "services/storage/move_record.hpp"
#include "services/storage/scratch.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

std::size_t records_in(const fs::path& config) {
    std::error_code ec;
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(config / "scratch", ec)) {
        (void)e;
        ++n;
    }
    return n;
}

TEST(MoveRecordTest, ReadsBackByteForByteAndNeverHalf) {
    storage::MoveRecord r;
    r.stage = storage::MoveRecord::Stage::Recorded;
    r.renamed = true;
    r.target_existed = true;
    r.old_root = "/home/u/Documents/LUMORA";
    r.new_root = "/media/disk/my\nodd lib 2 ";  // a line break and blanks in a name
    r.staging = "/media/disk/.my lib.moving-1234abcd";
    r.database = "/media/disk/my\nodd lib 2 /Data/lumora.sqlite";
    r.new_path = "/media/disk/my\nodd lib 2 /";
    r.old_prefixes = {"/home/u/Documents/LUMORA/", "/data/home/u/Documents/LUMORA/"};
    r.new_prefix = "/media/disk/my\nodd lib 2 /";
    r.old_pointer = "";
    r.owner = platform::this_process();
    const std::string text = storage::encode_move_record(r);
    ASSERT_EQ(storage::decode_move_record(text), r);

    r.old_pointer.reset();
    r.stage = storage::MoveRecord::Stage::Undoing;
    ASSERT_EQ(storage::decode_move_record(storage::encode_move_record(r)), r);

    // Any cut is refused, as is a foreign file.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, text.size() / 2, text.size() - 5, text.size() - 1})
        EXPECT_FALSE(storage::decode_move_record(text.substr(0, cut))) << cut;
    EXPECT_FALSE(storage::decode_move_record(text + "x"));
    EXPECT_FALSE(storage::decode_move_record("{\"stage\":\"moving\"}"));

    test::TempDir dir;
    EXPECT_FALSE(*storage::read_move_record(dir.path()));  // none yet
    ASSERT_TRUE(storage::write_move_record(dir.path() / "cfg", r).ok());
    EXPECT_EQ(*storage::read_move_record(dir.path() / "cfg"), r);
    std::ofstream(dir.path() / "cfg" / storage::kMoveRecordName) << text.substr(0, 40);
    EXPECT_FALSE(storage::read_move_record(dir.path() / "cfg").ok());
    storage::remove_move_record(dir.path() / "cfg");
    EXPECT_FALSE(*storage::read_move_record(dir.path() / "cfg"));
}

TEST(ScratchFileTest, MadeRecordedAndRemovedUnlessKept) {
    test::TempDir dir;
    const fs::path config = dir.path() / "config";
    {
        storage::ScratchFile tmp(config, dir.path() / "a.tmp");
        ASSERT_TRUE(tmp.made());
        EXPECT_TRUE(fs::exists(dir.path() / "a.tmp"));
        EXPECT_EQ(records_in(config), 1u);
        std::ofstream(dir.path() / "a.tmp-journal") << "j";
    }
    EXPECT_FALSE(fs::exists(dir.path() / "a.tmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "a.tmp-journal"));
    EXPECT_EQ(records_in(config), 0u);
    {
        storage::ScratchFile tmp(config, dir.path() / "b.tmp");
        fs::rename(tmp.path(), dir.path() / "b.final");
        tmp.keep();
    }
    EXPECT_TRUE(fs::exists(dir.path() / "b.final"));
    EXPECT_EQ(records_in(config), 0u);
    // Something already there is not ours: left alone, nothing recorded.
    std::ofstream(dir.path() / "c.tmp") << "the user's";
    {
        storage::ScratchFile tmp(config, dir.path() / "c.tmp");
        EXPECT_FALSE(tmp.made());
        EXPECT_EQ(records_in(config), 0u);
    }
    EXPECT_EQ(test::read_file(dir.path() / "c.tmp"), "the user's");
}

TEST(ScratchFileTest, TheSweepRemovesOnlyWhatGoneOwnersRecorded) {
    test::TempDir dir;
    const fs::path config = dir.path() / "config";
    // A process that made its scratch file and was killed before it could clean up.
    const pid_t child = ::fork();
    if (child == 0) {
        storage::ScratchFile tmp(config, dir.path() / "killed.tmp");
        std::ofstream(dir.path() / "killed.tmp-journal") << "j";
        ::_exit(tmp.made() ? 0 : 1);  // no destructor: as after SIGKILL
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(dir.path() / "killed.tmp"));
    // A record cut short, a file of the same shape nobody recorded, and a live owner's file.
    fs::create_directories(config / "scratch");
    std::ofstream(config / "scratch" / "torn") << platform::this_process().text() + "\n3";
    std::ofstream(dir.path() / "user.tmp") << "the user's";
    storage::ScratchFile live(config, dir.path() / "live.tmp");
    ASSERT_EQ(records_in(config), 3u);

    storage::sweep_scratch(config);
    EXPECT_FALSE(fs::exists(dir.path() / "killed.tmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "killed.tmp-journal"));
    EXPECT_TRUE(fs::exists(dir.path() / "live.tmp"));
    EXPECT_EQ(test::read_file(dir.path() / "user.tmp"), "the user's");
    EXPECT_EQ(records_in(config), 1u);  // the live one's
}

}  // namespace
}  // namespace lumora
