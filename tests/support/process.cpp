/*
 * Starts programs with a controlled environment and collects what they print. The Child
 * constructor wires the pipes and forks; the read calls and drain then append to out_ and err_, so
 * later calls see earlier text too. wait polls for the exit and keeps emptying the pipes
 * meanwhile, and the destructor kills a child that was not reaped. run_program joins these steps
 * for programs that need no input.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace lumora::test {
namespace fs = std::filesystem;

PrivateHome::PrivateHome(const fs::path& base)
    : home(base / "home"), config(base / "config"), data(base / "data"), runtime(base / "run") {
    fs::create_directories(home);
    fs::create_directories(config);
    fs::create_directories(data);
    fs::create_directories(runtime);
    // The XDG base directory rules ask for a runtime folder that only its owner can enter, so this
    // replaces whatever the umask left.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
}

std::map<std::string, std::string> PrivateHome::env() const {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", config.string()},
            {"XDG_DATA_HOME", data.string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            // The extension's servers on free ports, never the real 1421 and 1422.
            {"LUMORA_WS_PORT", "0"},
            {"LUMORA_HTTP_PORT", "0"}};
}

std::string build_binary(const std::string& name) { return (fs::path(LUMORA_BUILD_DIR) / name).string(); }

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool pipe_stdin) {
    int out[2], err[2], in[2] = {-1, -1};
    // Close-on-exec drops the original ends in the started program, while the dup2 copies stay
    // open. Without it a child started later could hold a write end and delay the end of output.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipe_stdin) {
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        ::signal(SIGPIPE, SIG_IGN);  // a child that went away turns writes into errors
    }
    std::vector<std::string> env_strings;
    for (const char* keep : {"PATH", "LANG", "TMPDIR"})
        if (const char* v = std::getenv(keep)) env_strings.push_back(std::string(keep) + "=" + v);
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Without a pipe, a read from standard input meets its end at once instead of waiting on
        // the test's terminal.
        const int input = pipe_stdin ? in[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        // The signal mask survives execve, so it is cleared here; otherwise a SIGTERM blocked in
        // the test would stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pipe_stdin) {
        ::close(in[0]);
        in_fd_ = in[1];
    }
    out_fd_ = out[0];
    err_fd_ = err[0];
}

Child::~Child() {
    // Once reaped, the pid may belong to another process, so it must not be killed.
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    close_in();
    ::close(out_fd_);
    ::close(err_fd_);
}

bool Child::write_in(std::string_view bytes) {
    // A pipe may take only part of the bytes, so done marks where the next write resumes.
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (in_fd_ < 0) return false;
        const ssize_t n = ::write(in_fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Child::close_in() {
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
}

// The result can be longer than size, as a read takes what is there, or shorter after the limit or
// the end of output.
const std::string& Child::read_out_bytes(std::size_t size, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out_.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[65536];
        const ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        out_.append(buf, static_cast<std::size_t>(n));
    }
    return out_;
}

// Searches all text so far, so a match may come from an earlier call or be split between two
// reads. The text is also returned when the limit passes or the output ends, so callers must check
// for want themselves.
std::string Child::read_until(int fd, std::string& acc, const std::string& want, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (acc.find(want) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        acc.append(buf, static_cast<std::size_t>(n));
    }
    return acc;
}

std::string Child::read_out_until(const std::string& want, std::chrono::milliseconds limit) {
    return read_until(out_fd_, out_, want, limit);
}

std::string Child::read_err_until(const std::string& want, std::chrono::milliseconds limit) {
    return read_until(err_fd_, err_, want, limit);
}

void Child::drain() {
    for (int fd : {out_fd_, err_fd_}) {
        std::string& acc = fd == out_fd_ ? out_ : err_;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The zero timeout keeps this from blocking: the loop stops when the pipe is empty or
            // at its end.
            if (::poll(&p, 1, 0) <= 0) break;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            acc.append(buf, static_cast<std::size_t>(n));
        }
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // Output written just before the exit may still sit in the pipes.
            drain();
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return std::nullopt;
        }
        // A child blocked on a full pipe would never exit, so the pipes are emptied on each round.
        drain();
        // Death by a signal also gives nothing, but here reaped_ stays false, so the destructor
        // still kills the child.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Child::signal(int sig) { ::kill(pid_, sig); }

RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds limit) {
    Child c(argv, env);
    RunResult r;
    // After a timeout the output so far is still returned, and the child is killed when c leaves
    // scope.
    r.code = c.wait(limit);
    r.out = c.out();
    r.err = c.err();
    return r;
}

}  // namespace lumora::test
