// Child processes without a shell: an argv handed to posix_spawnp, standard input, output
// and error on /dev/null, every other descriptor closed in the child (the servers' sockets
// must not leak into a viewer), SIGPIPE and the signal mask back to their defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

// Starts `argv` (argv[0] looked up in PATH) and waits for it. The exit status, or nothing
// when it could not be started or did not exit normally.
std::optional<int> spawn_and_wait(const std::vector<std::string>& argv);

// Starts `argv` with its standard output read into memory (at most `max_bytes` kept, the rest
// read and dropped) and waits for it. Nothing when it could not be started or did not exit
// normally.
struct SpawnOutput {
    int status = 0;
    std::string text;
};
std::optional<SpawnOutput> spawn_and_read(const std::vector<std::string>& argv, std::size_t max_bytes);

// Starts `argv` and returns at once; a detached thread reaps the child. False when it
// could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

// The file: URI of a path (made absolute against the working directory, every byte outside
// the unreserved set percent-encoded), so it cannot be read as an option or a second argument.
std::string file_uri(const std::filesystem::path& path);

// Opens a file with the desktop's default application ("xdg-open" with the file's URI as
// its one argument). Never waits and never reports a failure.
void open_with_default_app(const std::string& path);

// Opens a URL with the desktop's default handler ("xdg-open URL"); the caller has checked
// the URL.
void open_url_with_default_app(const std::string& url);

// A process as it can be recognised later: this boot, its id and its start time (so a record
// left by a process that ended is never taken for that of a new process with the same id).
// Records of work in progress carry it: a second `lumora` (the browser starts one) must not
// clean up after a first one that is still running.
struct ProcessStamp {
    std::string boot_id;
    std::int64_t pid = 0;
    std::uint64_t start_ticks = 0;

    bool operator==(const ProcessStamp&) const = default;
    std::string text() const;  // "<boot id> <pid> <start ticks>"
    static std::optional<ProcessStamp> parse(std::string_view text);
};

// The stamp of this process.
ProcessStamp this_process();
// Whether the process a stamp names is running (a stamp that cannot be checked counts as
// running: nothing is cleaned up on a guess).
bool still_running(const ProcessStamp& stamp);

}  // namespace lumora::platform
