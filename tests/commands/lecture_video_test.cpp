// delete_lecture_video and trim_video_by_timestamps, with the real ffmpeg on a WebM made here
// and with stand-in ffmpeg scripts put first on PATH.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json/writer.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::quote_sql;
using test::read_file;
using test::write_file;

namespace fs = std::filesystem;

// Wraps the text in single quotes, where the shell takes spaces, backslashes and line breaks
// literally. Only an apostrophe needs work: it closes the quotes, adds an escaped apostrophe and
// opens them again, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Standard output of a shell command line (test-side only).
std::string capture(const std::string& command) {
    std::string out;
    // When the pipe can't be opened the result is an empty string, and the exit status from pclose
    // is dropped. Callers can tell a failed command only by its missing output.
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// Has ffprobe print the container's duration as a bare number of seconds; strtod stops at the
// newline after it. No output gives -1.0, which no expected length comes near, so a missing or
// unreadable file fails the comparison instead of passing as zero.
double media_seconds(const fs::path& file) {
    const auto text = capture("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                              shell_quote(file.string()) + " </dev/null");
    return text.empty() ? -1.0 : std::strtod(text.c_str(), nullptr);
}

// Replaces PATH for the life of the object (the spawn searches this process's PATH).
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* p = std::getenv("PATH")) old_ = p;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// 25 frames per second, every frame a key frame, so stream-copy cuts are exact to a frame.
constexpr double kFrame = 0.040;

// The suite encodes one source video, and video_lecture copies it to wherever a test wants its
// lecture's file. A test then sends the command with arguments built by trim and checks the
// answer, the row and the folder listing. Tests that must see or control the ffmpeg call write a
// script with fake_ffmpeg first and put its folder on PATH through ScopedPath.
class TrimTest : public test::DbCommandTest {
protected:
    static void SetUpTestSuite() {
        suite_dir_ = new test::TempDir("lumora-trim");
        source_ = new fs::path(suite_dir_->path() / "source.webm");
        // Four seconds at 25 frames per second make 100 frames, and -g 1 turns each of them into a
        // key frame. Both -nostdin and the redirect keep ffmpeg away from the test runner's input.
        const std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y "
            "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i sine=frequency=440:duration=4 "
            "-c:v libvpx -g 1 -b:v 100k -c:a libopus -shortest " +
            shell_quote(source_->string()) + " </dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() {
        delete source_;
        delete suite_dir_;
    }

    // The lecture `id` with a copy of the source video at `video`.
    void video_lecture(const std::string& id, const fs::path& video, std::int64_t duration_ms = 4000) {
        fs::create_directories(video.parent_path());
        fs::copy_file(*source_, video, fs::copy_options::overwrite_existing);
        // The stored duration is independent of the copied file, which is always four seconds
        // long. The word 'unchanged' is a marker: a command that touched updated_at would
        // overwrite it.
        sql("INSERT INTO lectures (id, title, duration_ms, video_path, updated_at) VALUES (" + quote_sql(id) +
            ", 'Talk', " + std::to_string(duration_ms) + ", " + quote_sql(video.string()) + ", 'unchanged')");
    }
    // The id is escaped, but the segments go in as raw JSON, so a test can also send entries with
    // a missing field or a fractional number.
    std::string trim(const std::string& id, const std::string& segments) {
        return R"({"lectureId":)" + json::quote(id) + R"(,"excludeSegments":)" + segments + "}";
    }
    // A stand-in ffmpeg with this shell body, alone on PATH (with the system's tools after it).
    fs::path fake_ffmpeg(const std::string& body) {
        // The folder is the same for each call within a test, so a second call replaces the first
        // script. The caller still has to put the returned folder on PATH.
        const fs::path bin = dir() / "fakebin";
        fs::create_directories(bin);
        write_file(bin / "ffmpeg", "#!/bin/sh\n" + body + "\n");
        // A newly written file has no execute permission, and without it the script could not be
        // started.
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        return bin;
    }
    // Directory iteration has no fixed order, so the names are sorted to make lists comparable.
    // Names starting with a dot are included, which is how a leftover temporary output would show
    // up.
    static std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Static because suite set-up runs without a fixture object. Both are created in
    // SetUpTestSuite and owned here until TearDownTestSuite; tests only read them.
    static test::TempDir* suite_dir_;
    static fs::path* source_;
};
test::TempDir* TrimTest::suite_dir_ = nullptr;
fs::path* TrimTest::source_ = nullptr;

TEST_F(TrimTest, RealFfmpegKeepsTheStretchesBetweenTheCuts) {
    // Checks the source first, so that a wrong length further down points to the trim and not to
    // the encoding.
    ASSERT_NEAR(media_seconds(*source_), 4.0, kFrame);
    // The apostrophe and the spaces have to survive the quoting in the list that the real ffmpeg
    // reads.
    const fs::path dir = root() / "Data" / "videos" / "it's a talk";
    const fs::path video = dir / "my lecture.webm";
    video_lecture("lec-1", video);
    const std::string original = read_file(video);

    // Out of order and overlapping: the stretches 0–1 s and 2.5–4 s remain.
    const auto answer = ok("trim_video_by_timestamps",
                           trim("lec-1", R"([{"start_ms":2000,"end_ms":2500},{"start_ms":1000,"end_ms":2200}])"));
    const fs::path trimmed = dir / "lec-1_trimmed.webm";
    EXPECT_EQ(answer, json::quote(trimmed.string()));
    // In order, the cuts 1000–2200 and 2000–2500 join into 1000–2500. That removes 1.5 s of 4 s
    // and leaves 2.5 s, give or take one frame.
    EXPECT_NEAR(media_seconds(trimmed), 2.5, kFrame);
    // Only video_path moves to the new file. duration_ms stays at 4000 although the video now
    // lasts 2.5 s, and updated_at keeps its marker.
    EXPECT_EQ(rows("SELECT video_path, duration_ms, updated_at FROM lectures WHERE id = 'lec-1'"),
              std::vector<std::string>{trimmed.string() + "|4000|unchanged"});
    // The source stays as it was; the list and the temporary output are gone.
    EXPECT_EQ(read_file(video), original);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"lec-1_trimmed.webm", "my lecture.webm"}));

    // A second trim reads the trimmed file while it writes the new one.
    EXPECT_EQ(ok("trim_video_by_timestamps", trim("lec-1", R"([{"start_ms":0,"end_ms":500}])")), answer);
    // The row still says 4000 ms, so the stretch to keep is 0.5–4 s, which reaches past the end of
    // the 2.5 s file. What really exists of it is 0.5–2.5 s, hence 2.0.
    EXPECT_NEAR(media_seconds(trimmed), 2.0, kFrame);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"lec-1_trimmed.webm", "my lecture.webm"}));
}

TEST_F(TrimTest, ArgumentsListAndStreamsHandedToFfmpeg) {
    const fs::path log = dir() / "log";
    fs::create_directories(log);
    // The script logs one argument per line, copies the list (argument 8) while it still exists,
    // notes where its three standard streams lead and writes the output (argument 11). The braces
    // in ${11} matter, since $11 means $1 followed by a 1. $$ remains the script's own process id
    // inside the command substitution, so the links describe the script's streams and not those of
    // readlink, whose output is a pipe.
    const fs::path bin =
        fake_ffmpeg("printf '%s\\n' \"$@\" > " + shell_quote((log / "argv").string()) + "\n" + "cp \"$8\" " +
                    shell_quote((log / "list").string()) + "\n" +
                    "fds=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n" + "printf '%s\\n' \"$fds\" > " +
                    shell_quote((log / "fds").string()) + "\n" + "printf new > \"${11}\"");
    const fs::path dir = root() / "Data" / "videos";
    const fs::path video = dir / "it's \\ here.webm";
    video_lecture("lec-2", video, 10000);
    write_file(dir / "lec-2_trimmed.webm", "old trimmed");

    ScopedPath path(bin.string() + ":/usr/bin:/bin");
    const auto answer = ok("trim_video_by_timestamps",
                           trim("lec-2", R"([{"start_ms":4000,"end_ms":8000},{"start_ms":2000,"end_ms":5000}])"));
    EXPECT_EQ(answer, json::quote((dir / "lec-2_trimmed.webm").string()));
    EXPECT_EQ(read_file(dir / "lec-2_trimmed.webm"), "new");

    std::vector<std::string> argv;
    std::istringstream lines(read_file(log / "argv"));
    for (std::string line; std::getline(lines, line);) argv.push_back(line);
    // An ASSERT, because the checks below index up to argv[10] and would read past the end of a
    // shorter list.
    ASSERT_EQ(argv.size(), 11u);
    const std::vector<std::string> fixed(argv.begin(), argv.begin() + 7);
    EXPECT_EQ(fixed, (std::vector<std::string>{"-nostdin", "-y", "-f", "concat", "-safe", "0", "-i"}));
    // The list: a private file of its own in the root's Temp folder, gone afterwards.
    const fs::path list(argv[7]);
    // The list arrives as a resolved path, so the root is resolved too before the two are
    // compared.
    EXPECT_EQ(list.parent_path(), fs::canonical(root()) / "Temp");
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(list.filename().string().rfind("trim-", 0), 0u) << list;
    EXPECT_FALSE(fs::exists(list));
    EXPECT_EQ(argv[8], "-c");
    EXPECT_EQ(argv[9], "copy");
    // The temporary output: hidden, in the same folder, ending in .webm.
    const fs::path partial(argv[10]);
    EXPECT_EQ(partial.parent_path(), dir);
    EXPECT_EQ(partial.filename().string().rfind(".lec-2_trimmed.", 0), 0u) << partial;
    EXPECT_EQ(partial.extension(), ".webm");
    EXPECT_FALSE(fs::exists(partial));

    // Inside the list's single quotes a backslash stands for itself, so only the apostrophe is
    // rewritten.
    const std::string quoted = "file '" + dir.string() + "/it'\\''s \\ here.webm'\n";
    // The cuts 4000–8000 and 2000–5000 overlap and join into 2000–8000. Out of 10000 ms that
    // leaves 0–2 s and 8–10 s, each written as its own entry that names the file again, in seconds
    // with three decimals.
    EXPECT_EQ(read_file(log / "list"),
              quoted + "inpoint 0.000\noutpoint 2.000\n" + quoted + "inpoint 8.000\noutpoint 10.000\n");
    // All three streams lead to /dev/null, so ffmpeg neither waits for input nor prints into the
    // output of the calling process.
    EXPECT_EQ(read_file(log / "fds"), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_FALSE(fs::exists(dir / "it's \\ here.concat.txt"));
    // is_empty throws for a missing path, so this also requires the Temp folder itself to remain.
    EXPECT_TRUE(fs::is_empty(root() / "Temp"));
}

TEST_F(TrimTest, FailingFfmpegLeavesEveryFileAndTheRowAlone) {
    // The local name hides the fixture's dir(), which is why the block without ffmpeg calls
    // this->dir().
    const fs::path dir = root() / "Data" / "videos";
    const fs::path video = dir / "talk.webm";
    video_lecture("lec-3", video);
    write_file(dir / "lec-3_trimmed.webm", "previous trim");
    const std::string original = read_file(video);

    {
        // It even writes part of its output before failing.
        const fs::path bin = fake_ffmpeg("printf partial > \"${11}\"\nexit 1");
        // The enclosing block restores PATH at its end, so the next case starts from the original
        // value.
        ScopedPath path(bin.string() + ":/usr/bin:/bin");
        EXPECT_EQ(fails("trim_video_by_timestamps", trim("lec-3", "[]")), "Internal error: Failed to trim video");
    }
    {
        // No ffmpeg at all.
        ScopedPath path((this->dir() / "empty-bin").string());
        // The folder was never created and the system folders are left off, so there is no program
        // to start. The answer is the same as for a run that exits with 1.
        EXPECT_EQ(fails("trim_video_by_timestamps", trim("lec-3", "[]")), "Internal error: Failed to trim video");
    }
    EXPECT_EQ(read_file(video), original);
    EXPECT_EQ(read_file(dir / "lec-3_trimmed.webm"), "previous trim");
    // The listing has no third name, so the partly written output was removed, and the earlier
    // trim above kept its content because ffmpeg wrote under another name.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"lec-3_trimmed.webm", "talk.webm"}));
    EXPECT_EQ(rows("SELECT video_path FROM lectures WHERE id = 'lec-3'"), std::vector<std::string>{video.string()});
}

TEST_F(TrimTest, RefusalsComeBeforeAnyFileIsWritten) {
    const fs::path log = dir() / "ran";
    // The script leaves a file behind whenever it runs. Its absence at the end proves that each
    // refusal came before ffmpeg was started.
    const fs::path bin = fake_ffmpeg("touch " + shell_quote(log.string()) + "\nexit 0");
    ScopedPath path(bin.string() + ":/usr/bin:/bin");
    const fs::path dir = root() / "Data" / "videos";

    lecture("no-video");
    EXPECT_EQ(fails("trim_video_by_timestamps", trim("no-video", "[]")), "Internal error: Failed to trim video");
    EXPECT_EQ(fails("trim_video_by_timestamps", trim("ghost", "[]")), "Internal error: Failed to trim video");
    sql("INSERT INTO lectures (id, title, duration_ms, video_path) VALUES ('gone', 't', 4000, '" +
        (dir / "gone.webm").string() + "')");
    // The missing file is reported before the segments are looked at.
    video_lecture("real", dir / "real.webm");
    // SQL's char(0) puts a NUL byte behind the name of a file that exists. Code that treated the
    // path as a C string would stop at the NUL and find real.webm; the expected answer is that
    // there is no such file.
    sql("INSERT INTO lectures (id, title, duration_ms, video_path) VALUES ('nul', 't', 4000, " +
        quote_sql((dir / "real.webm").string()) + " || char(0) || '.other')");
    EXPECT_EQ(fails("trim_video_by_timestamps", trim("nul", "[]")), "Internal error: Video file not found");
    EXPECT_EQ(fails("trim_video_by_timestamps", trim("gone", R"([{"start_ms":5,"end_ms":1}])")),
              "Internal error: Video file not found");

    video_lecture("ok-id", dir / "a.webm");
    // A case with an empty `video` uses the lecture `ok-id` made above; the others get their own
    // row and file in the loop. Each has a file that exists, so the refusal is about the id, the
    // path text or the segments. The line break matters because the list holds one directive per
    // line. With the whole recording cut, or a duration of 0, there is no stretch left to keep.
    struct Case {
        const char* what;
        std::string id;
        fs::path video;
        std::string segments;
        std::int64_t duration;
    } cases[] = {
        {"a segment that runs backwards",
         "ok-id",
         {},
         R"([{"start_ms":3000,"end_ms":1000},{"start_ms":2000,"end_ms":2500}])",
         4000},
        {"an id that climbs out of the folder", "..", dir / "b.webm", "[]", 4000},
        {"an id with a slash", "x/../../y", dir / "c.webm", "[]", 4000},
        {"a line break in the path", "nl", dir / "d\n.webm", "[]", 4000},
        {"the whole recording cut", "whole", dir / "e.webm", R"([{"start_ms":0,"end_ms":4000}])", 4000},
        {"an empty recording", "empty", dir / "f.webm", "[]", 0},
    };
    for (const auto& c : cases) {
        if (!c.video.empty()) video_lecture(c.id, c.video, c.duration);
        // Taken after the lecture's own file is in place, so that any difference comes from the
        // command.
        const auto before = names_in(dir);
        EXPECT_EQ(fails("trim_video_by_timestamps", trim(c.id, c.segments)), "Internal error: Failed to trim video")
            << c.what;
        EXPECT_EQ(names_in(dir), before) << c.what;
    }
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(count("SELECT COUNT(*) FROM lectures WHERE video_path LIKE '%_trimmed.webm'"), 0);

    // Segments of the wrong shape are refused while the arguments are read, with a message that
    // names the argument, unlike the general one for values that don't make sense.
    EXPECT_EQ(fails("trim_video_by_timestamps", trim("ok-id", R"([{"start_ms":1.5,"end_ms":2}])")),
              "invalid args `excludeSegments` for command `trim_video_by_timestamps`: invalid type: floating point "
              "`1.5`, expected i64");
    EXPECT_EQ(fails("trim_video_by_timestamps", trim("ok-id", R"([{"start_ms":1}])")),
              "invalid args `excludeSegments` for command `trim_video_by_timestamps`: missing field `end_ms`");
}

// The list never lands beside the video (where a file of the user's may have its name), and a
// source outside the media folders is neither read nor written beside.
TEST_F(TrimTest, NothingOutsideTheMediaFoldersIsReadOrWritten) {
    const fs::path ran = dir() / "ran";
    const fs::path bin = fake_ffmpeg("touch " + shell_quote(ran.string()) + "\nprintf new > \"${11}\"");
    ScopedPath path(bin.string() + ":/usr/bin:/bin");
    const fs::path videos = root() / "Data" / "videos";

    video_lecture("mine", videos / "talk.webm");
    // This is the name a list placed beside talk.webm would have, so a command that wrote it there
    // would overwrite the notes.
    write_file(videos / "talk.concat.txt", "the user's own notes");
    EXPECT_EQ(ok("trim_video_by_timestamps", trim("mine", "[]")),
              json::quote((videos / "mine_trimmed.webm").string()));
    EXPECT_EQ(read_file(videos / "talk.concat.txt"), "the user's own notes");
    // The successful trim left this marker. It has to go, or the check at the end could not speak
    // for the refused cases.
    fs::remove(ran);

    const fs::path outside = dir() / "outside";
    fs::create_directories(outside);
    fs::copy_file(*source_, outside / "linked.webm");
    // The link's own path lies in the videos folder while its target does not, so looking at the
    // path text alone would accept it.
    fs::create_symlink(outside / "linked.webm", videos / "link.webm");
    sql("INSERT INTO lectures (id, title, duration_ms, video_path) VALUES ('link-out', 't', 4000, " +
        quote_sql((videos / "link.webm").string()) + ")");
    video_lecture("outside", outside / "talk.webm");
    video_lecture("settings", root() / "Settings" / "talk.webm");
    video_lecture("database-folder", root() / "Data" / "talk.webm");
    const struct {
        const char* id;
        fs::path folder;
    } cases[] = {
        {"outside", outside}, {"settings", root() / "Settings"}, {"database-folder", root() / "Data"},
        {"link-out", videos},
    };
    for (const auto& c : cases) {
        const auto beside = names_in(c.folder);
        // For `link-out` the case's folder is the videos folder, so the target's folder is watched
        // separately for output written beside the real file.
        const auto outside_before = names_in(outside);
        // The files exist, but the answer is the same as for a missing one and doesn't reveal the
        // difference.
        EXPECT_EQ(fails("trim_video_by_timestamps", trim(c.id, "[]")), "Internal error: Video file not found") << c.id;
        EXPECT_EQ(names_in(c.folder), beside) << c.id;
        EXPECT_EQ(names_in(outside), outside_before) << c.id;
    }
    EXPECT_FALSE(fs::exists(ran));
}

using DeleteVideoTest = test::DbCommandTest;

TEST_F(DeleteVideoTest, RemovesOnlyFilesInsideTheStorageFolders) {
    const fs::path videos = root() / "Data" / "videos";
    const fs::path outside = dir() / "outside";
    const fs::path moved_root = dir() / "moved";
    const fs::path default_root = dir() / "default";
    write_file(videos / "inside.webm", "v");
    write_file(outside / "own.webm", "keep me");
    write_file(outside / "target.webm", "keep me too");
    write_file(moved_root / "Data" / "videos" / "m.webm", "v");
    write_file(default_root / "Data" / "videos" / "captured.webm", "v");
    // Gives the default root a folder of its own. Together with the fixture's root and the one in
    // the settings table there are now three roots, and a video below each of them must be
    // deletable.
    auto paths = ctx().paths();
    paths.default_root = default_root;  // capture writes below the default root
    ctx().set_paths(paths);
    fs::create_directories(videos / "folder.webm");
    fs::create_symlink(outside / "target.webm", videos / "link.webm");
    sql("INSERT INTO settings (key, value) VALUES ('storage_root_path', '" + moved_root.string() + "')");

    // `removed` says whether the entry at `path` itself must be gone. The climbing path starts in
    // the videos folder and leaves it through `..`, and the folder has a video's name but is no
    // file.
    struct Case {
        const char* id;
        fs::path path;
        bool removed;
    } cases[] = {
        {"inside", videos / "inside.webm", true},
        {"settings-root", moved_root / "Data" / "videos" / "m.webm", true},
        {"default-root", default_root / "Data" / "videos" / "captured.webm", true},
        {"outside", outside / "own.webm", false},
        {"climbing", videos / ".." / ".." / ".." / ".." / "outside" / "own.webm", false},
        {"link", videos / "link.webm", true},  // the link goes, its target stays
        {"folder", videos / "folder.webm", false},
        {"missing", videos / "never-there.webm", false},
    };
    for (const auto& c : cases) {
        sql("INSERT INTO lectures (id, title, duration_ms, video_path, updated_at) VALUES ('" + std::string(c.id) +
            "', 't', 1, '" + c.path.string() + "', 'before')");
        // The answer is null whether or not a file was removed, so only the disk shows the
        // difference.
        EXPECT_EQ(ok("delete_lecture_video", R"({"id":")" + std::string(c.id) + R"("})"), "null") << c.id;
        struct stat st {};
        // lstat looks at the link itself, where exists() would follow it to the target.
        const bool present = ::lstat(c.path.c_str(), &st) == 0;
        // The missing file is absent before and after, so `!present` is true although nothing was
        // removed; the comparison would fail for no reason.
        if (std::string(c.id) != "missing") { EXPECT_EQ(!present, c.removed) << c.id; }
        // The row forgets the path in every case.
        const auto row = rows("SELECT video_path, updated_at FROM lectures WHERE id = '" + std::string(c.id) + "'");
        ASSERT_EQ(row.size(), 1u);
        // The path is NULL, the old marker is gone and the new stamp ends in a UTC offset, so the
        // row is updated even when the file is left alone.
        EXPECT_EQ(row[0].substr(0, 5), "NULL|") << c.id;
        EXPECT_NE(row[0], "NULL|before") << c.id;
        EXPECT_EQ(row[0].substr(row[0].size() - 6), "+00:00") << c.id;
    }
    EXPECT_EQ(read_file(outside / "own.webm"), "keep me");
    EXPECT_EQ(read_file(outside / "target.webm"), "keep me too");

    // A path with a NUL byte names no file: the file before the NUL stays.
    write_file(videos / "before-nul.webm", "v");
    sql("INSERT INTO lectures (id, title, duration_ms, video_path) VALUES ('nul', 't', 1, " +
        quote_sql((videos / "before-nul.webm").string()) + " || char(0) || 'x')");
    EXPECT_EQ(ok("delete_lecture_video", R"({"id":"nul"})"), "null");
    EXPECT_TRUE(fs::exists(videos / "before-nul.webm"));
    EXPECT_EQ(count("SELECT video_path IS NULL FROM lectures WHERE id = 'nul'"), 1);

    // A second call finds no path and changes nothing; unknown lectures answer null too.
    sql("UPDATE lectures SET updated_at = 'second' WHERE id = 'inside'");
    EXPECT_EQ(ok("delete_lecture_video", R"({"id":"inside"})"), "null");
    // With video_path already NULL the second call leaves the row alone, so the marker set just
    // before survives.
    EXPECT_EQ(rows("SELECT updated_at FROM lectures WHERE id = 'inside'"), std::vector<std::string>{"second"});
    EXPECT_EQ(ok("delete_lecture_video", R"({"id":"ghost"})"), "null");
}

}  // namespace
}  // namespace lumora
