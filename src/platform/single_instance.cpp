/*
 * Decides by a file lock whether this start is the first instance, and passes arguments between
 * instances over a Unix socket. In claim, the lock holder binds the socket and gets an
 * InstanceServer; a start that finds the lock taken connects and sends its encoded HandOver. After
 * start(), one thread runs accept_loop, which takes connections one at a time and gives decoded
 * messages to the callback. stop() wakes that thread through an eventfd, joins it and removes the
 * socket, while the lock is held until the server is destroyed.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumora::platform {
namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to be called before a close() or another call that may change it.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

bool make_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    // Equal length is refused too, since the terminating NUL needs a place.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Connects to a running instance's socket; the connection fd or -errno.
int connect_to(const fs::path& socket_path) {
    // Errors are negative, so 0 remains a valid descriptor and callers must test for >= 0.
    sockaddr_un addr{};
    if (!make_address(socket_path, addr)) return -ENAMETOOLONG;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        return -err;
    }
    return fd;
}

bool write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. A send may
        // take only part of the data, so the loop goes on from `done`.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the hand-over and waits (briefly) until the running instance has read it.
bool hand_over(int fd, const HandOver& self) {
    // Takes ownership of fd. The shutdown after sending marks the end of the message; without it
    // the receiver would wait for more until its time limit and then drop the message.
    const bool sent = write_all(fd, encode_hand_over(self));
    ::shutdown(fd, SHUT_WR);
    if (sent) {
        // The server sends no reply. Its closing of the connection makes this end readable, so
        // poll returns then, or after one second at the latest.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0) {
            char c;
            while (::read(fd, &c, 1) < 0 && errno == EINTR) {}
        }
    }
    ::close(fd);
    return sent;
}

}  // namespace

// The folder /w with the arguments "a" and "" becomes /w, NUL, a, NUL, NUL. Ending each part with
// NUL, rather than separating them, preserves empty arguments.
std::string encode_hand_over(const HandOver& h) {
    std::string out = h.cwd;
    out += '\0';
    for (const auto& a : h.args) {
        out += a;
        out += '\0';
    }
    return out;
}

// The first part is the folder and the others are arguments. The final NUL adds no extra argument
// because nothing is left after it. Empty input gives an empty HandOver.
HandOver decode_hand_over(std::string_view bytes) {
    HandOver h;
    bool first = true;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        const std::string_view part = bytes.substr(0, end);
        if (first)
            h.cwd = std::string(part);
        else
            h.args.emplace_back(part);
        first = false;
        // A last part without its NUL is still kept.
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return h;
}

Result<InstanceClaim, std::string> InstanceClaim::claim(const fs::path& dir, const HandOver& self,
                                                        std::chrono::milliseconds patience) {
    const fs::path lock_path = dir / "instance.lock";
    const fs::path socket_path = dir / "instance.sock";
    sockaddr_un addr{};
    if (!make_address(socket_path, addr)) return Err{std::string("socket path too long: ") + socket_path.string()};

    // Close-on-exec matters here: a child that inherited this descriptor would keep the lock alive
    // after this process ended. The lock file itself is never removed.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return Err{os_error("cannot open " + lock_path.string())};

    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Tried again in each round without blocking, so that this start becomes the first
        // instance if the other one ends meanwhile. Only the lock holder reaches the unlink, which
        // bind needs because it fails on an existing path.
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            // First instance: a socket file left by a dead one refuses connections; replace it.
            ::unlink(socket_path.c_str());
            const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listen_fd < 0) {
                const auto e = os_error("socket");
                ::close(lock_fd);
                return Err{e};
            }
            // From listen on, the kernel queues connections, so a later start can already connect
            // and send before start() has launched the accepting thread.
            if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                ::listen(listen_fd, 8) != 0) {
                const auto e = os_error("cannot listen on " + socket_path.string());
                ::close(listen_fd);
                ::close(lock_fd);
                return Err{e};
            }
            InstanceClaim c;
            // The constructor is private and open to InstanceClaim as a friend, which
            // std::make_unique is not. Both descriptors now belong to the server.
            c.server.reset(new InstanceServer(lock_fd, listen_fd, socket_path));
            return c;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const auto e = os_error("cannot lock " + lock_path.string());
            ::close(lock_fd);
            return Err{e};
        }
        // Another instance holds the lock: hand over once it listens.
        const int fd = connect_to(socket_path);
        if (fd >= 0) {
            ::close(lock_fd);
            hand_over(fd, self);
            return InstanceClaim{};
        }
        // Checked after an attempt, so even a patience of zero tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(lock_fd);
            return Err{std::string("the running instance does not answer")};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

InstanceServer::InstanceServer(int lock_fd, int listen_fd, fs::path socket_path)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC)),
      socket_path_(std::move(socket_path)) {}

// The lock is released last. Were it released before stop(), a new instance could bind its socket
// and the unlink in stop() would remove that one.
InstanceServer::~InstanceServer() {
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
    ::close(lock_fd_);
}

// Call at most once: assigning to a std::thread that is still joinable ends the program. The
// callback is stored before the thread starts, since accept_loop reads it without a lock.
void InstanceServer::start(std::function<void(HandOver)> on_hand_over) {
    callback_ = std::move(on_hand_over);
    thread_ = std::thread([this] { accept_loop(); });
}

void InstanceServer::stop() {
    // Only the first call does the work, so the destructor can follow an explicit stop() without
    // closing the listening socket twice. Must not be called from the hand-over callback, because
    // a thread cannot join itself.
    if (stopped_.exchange(true)) return;
    if (wake_fd_ >= 0) {
        // An eventfd takes an 8-byte integer. The loop never reads it back, so it stays readable
        // once written.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }
    // The thread must be gone before the listening socket is closed, or it could poll a descriptor
    // number already reused elsewhere. A server that was never started has nothing to join.
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
}

void InstanceServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listening socket, so that after stop() no waiting connection is
        // accepted.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;

        ucred cred{};
        socklen_t len = sizeof cred;
        // The kernel supplies the peer's user id, so it does not depend on anything the peer
        // sends.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        // Read until the peer is done, within the size cap and a short time.
        std::string message;
        bool ok = true;
        // One limit for the whole message: a peer that sends a byte at a time cannot extend it,
        // which matters because other connections wait meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                ok = false;
                break;
            }
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            // The peer's shutdown arrives as a read of 0 bytes. This is the one way out of the
            // loop that leaves `ok` true.
            if (n == 0) break;
            message.append(buf, static_cast<std::size_t>(n));
            // Checked after appending: exactly 65536 bytes pass, and at most 65536 + 4096 = 69632
            // are ever held.
            if (message.size() > kMaxHandOver) {
                ok = false;
                break;
            }
        }
        ::close(fd);
        // The connection is closed before the callback runs, so the sending process can end
        // without waiting for it. A slow callback does delay the next hand-over.
        if (ok && callback_) callback_(decode_hand_over(message));
    }
}

}  // namespace lumora::platform
