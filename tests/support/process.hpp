// Child processes for process tests and benchmarks: the program's binaries started with a
// private HOME and XDG folders, their standard output and error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::test {

// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR (0700) under one folder.
struct PrivateHome {
    explicit PrivateHome(const std::filesystem::path& base);
    std::filesystem::path home, config, data, runtime;
    std::filesystem::path documents() const { return home / "Documents"; }
    std::map<std::string, std::string> env() const;
};

// Path of a binary of the build (lumora, lumora-invoke, …).
std::string build_binary(const std::string& name);

class Child {
public:
    // Starts argv[0] (a path) with the environment `env` added to PATH and LANG of ours.
    // Standard input is /dev/null, or a pipe that write_in() feeds when `pipe_stdin` is set.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          bool pipe_stdin = false);
    ~Child();  // kills (SIGKILL) and reaps a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Reads standard output / error until `want` appears or the time is up; everything
    // read so far.
    std::string read_out_until(const std::string& want, std::chrono::milliseconds limit);
    std::string read_err_until(const std::string& want, std::chrono::milliseconds limit);
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    // Waits for the exit; the exit code, or nothing on a time-out or a signal.
    std::optional<int> wait(std::chrono::milliseconds limit);
    void signal(int sig);
    // Writes all of `bytes` to the child's standard input (false when it is closed).
    bool write_in(std::string_view bytes);
    void close_in();
    // Reads standard output until it holds at least `size` bytes; everything read so far.
    const std::string& read_out_bytes(std::size_t size, std::chrono::milliseconds limit);

private:
    std::string read_until(int fd, std::string& acc, const std::string& want, std::chrono::milliseconds limit);
    void drain();
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int in_fd_ = -1;
    std::string out_, err_;
    bool reaped_ = false;
};

struct RunResult {
    std::optional<int> code;
    std::string out, err;
};
// Runs to the end (at most `limit`).
RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace lumora::test
