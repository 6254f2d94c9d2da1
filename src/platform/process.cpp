/*
 * Runs child programs and recognises processes across runs. The three spawn functions share
 * start() and differ in where standard output goes and in who reaps the child: the caller's thread
 * or a detached one. The open_ functions build an xdg-open command on top of spawn_detached. A
 * ProcessStamp travels as text through text() and parse(), and still_running compares it with what
 * the kernel reports now.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <thread>

#include "core/file_text.hpp"

// POSIX leaves the declaration of this variable to the program. Passing it to posix_spawnp gives
// the child this process's environment.
extern char** environ;

namespace lumora::platform {
namespace {

// Returns the id of a child that the caller must reap with wait_for, or it stays a zombie. A
// `stdout_fd` below 0 sends standard output to /dev/null; otherwise the descriptor still belongs
// to the caller.
std::optional<pid_t> start(const std::vector<std::string>& argv, int stdout_fd = -1) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers refer to the strings in argv, which outlive the call. The cast only satisfies
    // the C signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&fa) != 0) return std::nullopt;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return std::nullopt;
    }
    // The child carries out these actions in the order they are added. The dup2 onto 1 must come
    // before the closefrom, which closes the original of stdout_fd.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    // A signal that is ignored here would stay ignored across exec, and so would a blocked one
    // stay blocked; hence the explicit defaults and the empty mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    // Without these flags the two settings above have no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // The error comes back as the return value, not through errno.
    const int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::nullopt;
    return pid;
}

// Gives the raw wait status, to be decoded with WIFEXITED and WEXITSTATUS, or -1 when waiting
// fails. A signal that interrupts the wait only restarts it.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

std::optional<int> spawn_and_wait(const std::vector<std::string>& argv) {
    auto pid = start(argv);
    if (!pid) return std::nullopt;
    const int status = wait_for(*pid);
    // A child ended by a signal has no exit status, so it gives nothing rather than a number.
    if (status < 0 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::optional<SpawnOutput> spawn_and_read(const std::vector<std::string>& argv, std::size_t max_bytes) {
    int fds[2];
    // Close-on-exec keeps a child started by another thread at the same moment from inheriting the
    // write end and holding back the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    // The parent's copy of the write end is closed right after the start; while it is open, the
    // read loop below can never see the end of file.
    auto pid = start(argv, fds[1]);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::nullopt;
    }
    SpawnOutput out;
    char buffer[4096];
    // Reads to the end before waiting: a child blocked on a full pipe would never exit. With
    // max_bytes 5000 and two full reads of 4096, the first is kept whole and 904 bytes of the
    // second.
    while (true) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out.text.size() < max_bytes)
            out.text.append(buffer, std::min(static_cast<std::size_t>(n), max_bytes - out.text.size()));
    }
    ::close(fds[0]);
    const int status = wait_for(*pid);
    if (status < 0 || !WIFEXITED(status)) return std::nullopt;
    out.status = WEXITSTATUS(status);
    return out;
}

bool spawn_detached(const std::vector<std::string>& argv) {
    auto pid = start(argv);
    if (!pid) return false;
    // The id is captured by value because the optional is gone once this function returns.
    std::thread([p = *pid] { wait_for(p); }).detach();
    return true;
}

std::string file_uri(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec) abs = path;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // The bytes must be unsigned, or those from 0x80 up could be negative and give a bad index
    // into kHex. A space (0x20) becomes %20.
    for (unsigned char c : abs.string()) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void open_with_default_app(const std::string& path) { spawn_detached({"xdg-open", file_uri(path)}); }

void open_url_with_default_app(const std::string& url) { spawn_detached({"xdg-open", url}); }

namespace {

// The trailing newline is cut so that the id is one word in the stamp's text. If the file cannot
// be read, the fixed word lets stamps still match on id and start time.
std::string boot_id() {
    auto text = read_file_text("/proc/sys/kernel/random/boot_id");
    if (!text) return "unknown";
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    return *text;
}

// Field 22 of /proc/PID/stat (the start time in clock ticks after boot); the fields are
// counted after the command name, which is in parentheses and may hold anything.
std::optional<std::uint64_t> start_ticks(std::int64_t pid) {
    auto stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // Searches from the end because the command name may itself contain ')'. What follows starts
    // at field 3, which is why the loop counts from there and leaves field 22 in `field`.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat->substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(rest >> field)) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string ProcessStamp::text() const {
    return boot_id + " " + std::to_string(pid) + " " + std::to_string(start_ticks);
}

std::optional<ProcessStamp> ProcessStamp::parse(std::string_view text) {
    std::istringstream in{std::string(text)};
    ProcessStamp s;
    std::string extra;
    // Exactly three words are accepted. The id must be positive because kill() takes 0 and
    // negative numbers as process groups.
    if (!(in >> s.boot_id >> s.pid >> s.start_ticks) || (in >> extra) || s.pid <= 0) return std::nullopt;
    return s;
}

ProcessStamp this_process() {
    // Read each time (it is asked rarely): a forked child is another process.
    ProcessStamp stamp;
    stamp.boot_id = boot_id();
    stamp.pid = ::getpid();
    stamp.start_ticks = start_ticks(stamp.pid).value_or(0);
    return stamp;
}

bool still_running(const ProcessStamp& stamp) {
    const ProcessStamp self = this_process();
    if (stamp.boot_id != self.boot_id) return false;  // written before the last reboot
    // The same id is not enough: an ended process of this boot may have had it, and then the start
    // times differ.
    if (stamp.pid == self.pid) return stamp.start_ticks == self.start_ticks;
    // Signal 0 delivers nothing and only tests for existence. Another error, such as missing
    // permission, still means that the process exists.
    if (::kill(static_cast<pid_t>(stamp.pid), 0) != 0 && errno == ESRCH) return false;
    const auto ticks = start_ticks(stamp.pid);
    if (!ticks) return true;  // it exists and cannot be told apart: assume it is the one
    return *ticks == stamp.start_ticks;
}

}  // namespace lumora::platform
