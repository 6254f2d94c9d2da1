// One running program per user. The first start takes an exclusive flock on
// <runtime dir>/instance.lock (the kernel drops it when the process dies, SIGKILL included)
// and listens on <runtime dir>/instance.sock. A later start cannot take the lock: it
// connects, hands over its arguments and working directory, and ends with exit code 0.
//
// The first instance accepts a hand-over only from a peer of the same user (SO_PEERCRED)
// and reads at most kMaxHandOver bytes; the content itself is not interpreted.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace lumora::platform {

inline constexpr std::size_t kMaxHandOver = 64 * 1024;

struct HandOver {
    std::vector<std::string> args;
    std::string cwd;
};

class InstanceServer {
public:
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Starts accepting hand-overs on a thread of its own; `on_hand_over` runs there.
    void start(std::function<void(HandOver)> on_hand_over);
    // Stops accepting and removes the socket (the lock goes with the object).
    void stop();

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    friend struct InstanceClaim;
    InstanceServer(int lock_fd, int listen_fd, std::filesystem::path socket_path);
    void accept_loop();

    int lock_fd_;
    int listen_fd_;
    int wake_fd_;
    std::filesystem::path socket_path_;
    std::function<void(HandOver)> callback_;
    std::thread thread_;
    std::atomic<bool> stopped_{false};
};

struct InstanceClaim {
    // Set for the first instance; null when this start handed over to a running one.
    std::unique_ptr<InstanceServer> server;

    // `dir` must be an existing private folder (ensure_private_dir). Tries for at most
    // `patience` to reach a running instance that holds the lock but has not bound yet.
    // Errors: the folder, lock or socket cannot be used, or the running instance never answered.
    static Result<InstanceClaim, std::string> claim(
        const std::filesystem::path& dir, const HandOver& self,
        std::chrono::milliseconds patience = std::chrono::milliseconds(2000));
};

// The wire form of a hand-over: the working directory, then each argument, each ended by NUL.
std::string encode_hand_over(const HandOver& h);
HandOver decode_hand_over(std::string_view bytes);

}  // namespace lumora::platform
