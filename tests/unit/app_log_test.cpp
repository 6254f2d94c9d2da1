// The front end's application log: line format, file and standard-error echo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "app/app_log.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::read_file;

namespace fs = std::filesystem;

// Standard error of the calls inside, captured in a file.
class StderrCapture {
public:
    // From here until finish(), descriptor 2 points at the file, so text written through stderr or
    // straight to the descriptor is caught. The flush comes first so that text buffered earlier
    // still reaches the real standard error.
    explicit StderrCapture(const fs::path& file) : file_(file) {
        std::fflush(stderr);
        // A duplicate of the real standard error, the only way back once dup2 has replaced
        // descriptor 2.
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Call it once for each capture, since it closes the saved descriptor. Flushing before the
    // switch back sends buffered text to the file, which is read only afterwards.
    std::string finish() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        return read_file(file_);
    }

private:
    fs::path file_;
    int saved_;
};

TEST(AppLogTest, LineFormatTable) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 124 and 0 print as 2024-01.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    struct Case {
        const char *level, *module, *message, *line;
    } cases[] = {
        {"INFO", "Library", "Loaded 3 lectures", "[2024-01-05 07:03:09] [INFO] [Library] Loaded 3 lectures\n"},
        {"", "", "", "[2024-01-05 07:03:09] [] [] \n"},
        // Texts go in as sent: brackets, quotes, line feeds, no escaping.
        {"ERROR", "a]b", "x\ny \"q\"", "[2024-01-05 07:03:09] [ERROR] [a]b] x\ny \"q\"\n"},
        {"warn", "M", "ends with a line feed\n", "[2024-01-05 07:03:09] [warn] [M] ends with a line feed\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::format_log_line(t, c.level, c.module, c.message), c.line);
}

TEST(AppLogTest, AppendsToTheFileAndEchoesTrimmed) {
    test::TempDir dir;
    const fs::path logs = dir / "Logs";
    fs::create_directories(logs);
    StderrCapture capture(dir / "stderr");
    app::append_app_log(logs, "INFO", "A", "first\n");
    app::append_app_log(logs, "", "", "");
    // U+3000 is a wide space of several UTF-8 bytes, so trimming ASCII white space alone would
    // leave it in the echo.
    app::append_app_log(logs, "DEBUG", "B", "two\nlines\u3000");
    const std::string echo = capture.finish();

    const std::string file = read_file(logs / "app.log");
    const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )";
    EXPECT_TRUE(std::regex_match(file, std::regex(stamp + R"(\[INFO\] \[A\] first\n\n)" + stamp + R"(\[\] \[\] \n)" +
                                                  stamp + "\\[DEBUG\\] \\[B\\] two\nlines\u3000\n")))
        << file;
    // The echo drops trailing white space (Unicode's, too), then ends the line once.
    EXPECT_TRUE(std::regex_match(echo, std::regex(stamp + R"(\[INFO\] \[A\] first\n)" + stamp + R"(\[\] \[\]\n)" +
                                                  stamp + R"(\[DEBUG\] \[B\] two\nlines\n)")))
        << echo;

    struct stat st {};
    ASSERT_EQ(::stat((logs / "app.log").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AppLogTest, AMissingFolderLosesTheEntryButStillEchoes) {
    test::TempDir dir;
    StderrCapture capture(dir / "stderr");
    app::append_app_log(dir / "Documents/LUMORA/Logs", "INFO", "M", "lost");
    app::append_app_log({}, "INFO", "M", "no folder known");
    const std::string echo = capture.finish();
    EXPECT_FALSE(fs::exists(dir / "Documents"));  // the folder is never created
    // The search text starts at the bracket that closes the time stamp, so the changing time plays
    // no part.
    EXPECT_NE(echo.find("] [INFO] [M] lost\n"), std::string::npos);
    EXPECT_NE(echo.find("] [INFO] [M] no folder known\n"), std::string::npos);
}

}  // namespace
}  // namespace lumora
