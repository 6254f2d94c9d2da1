/*
 * Builds one log entry as a single string, appends it to the log file and repeats it on standard
 * error. The file descriptor is opened and closed within each call, so no state is kept between
 * entries. When the file can't be opened, the echo still goes out.
 */
#include "app/app_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/white_space.hpp"

namespace lumora::app {
namespace {

void write_fully(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // One write may take only part of the data, so the loop resumes at done until all bytes
        // are out.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // an error or a write that takes nothing ends it silently
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string format_log_line(const std::tm& local_time, std::string_view level, std::string_view module,
                            std::string_view message) {
    char stamp[32];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local_time);
    std::string line;
    // The brackets, spaces and line end add ten characters; 12 covers them, so appending needs no
    // second allocation.
    line.reserve(n + level.size() + module.size() + message.size() + 12);
    line += '[';
    line.append(stamp, n);
    line += "] [";
    line += level;
    line += "] [";
    line += module;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

void append_app_log(const std::filesystem::path& log_dir, std::string_view level, std::string_view module,
                    std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::string line = format_log_line(local, level, module, message);

    int fd = -1;
    if (!log_dir.empty()) {
        const std::filesystem::path file = log_dir / "app.log";
        do {
            // O_APPEND moves each write to the current end of the file, so earlier entries are not
            // overwritten.
            fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0) {
        write_fully(fd, line);
        ::close(fd);
    }

    // The echo: trailing white space (the line end included) removed, then one line end.
    std::string out(text::trim_end_white_space(line));
    out += '\n';
    write_fully(STDERR_FILENO, out);
}

}  // namespace lumora::app
