// One running program per user: the lock, the hand-over and who may hand over.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/known_folders.hpp"
#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::HandOver;
using platform::InstanceClaim;

// Exercises the rule that one program runs per runtime folder, using a lock file and a Unix socket
// in a private temporary folder. The first claim returns a server; a later claim sends its
// arguments and folder to that server and returns without one. Received hand-overs go through the
// server's callback into this inbox, whose mutex and condition variable let the test wait for
// them. The server has to be started with the callback before a test can expect anything to
// arrive. Other tests cover leftovers of a dead instance, a holder that stays silent, and
// hand-overs that must be dropped.
struct Inbox {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<HandOver> got;
    void put(HandOver h) {
        std::lock_guard lock(mu);
        got.push_back(std::move(h));
        cv.notify_all();
    }
    // The predicate is checked before sleeping, so a hand-over that came earlier is not missed.
    // The result is false on timeout, and true means at least n, so a test for an exact number
    // must check the size itself.
    bool wait_for_count(std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
    }
};

fs::path private_dir(const test::TempDir& dir) {
    const auto p = dir / "rt";
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a path.
    EXPECT_TRUE(platform::ensure_private_dir(p).ok());
    return p;
}

TEST(SingleInstanceTest, TheSecondStartHandsOverItsArguments) {
    test::TempDir dir;
    const auto rt = private_dir(dir);
    auto first = InstanceClaim::claim(rt, {});
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first->server);
    Inbox inbox;
    first->server->start([&](HandOver h) { inbox.put(std::move(h)); });

    // The blank inside one argument and the empty last one show that argument boundaries survive
    // the transfer.
    HandOver mine{{"/usr/bin/lumora", "--minimized", "lumora://x y", ""}, "/home/u/work dir"};
    auto second = InstanceClaim::claim(rt, mine);
    ASSERT_TRUE(second.ok()) << second.error();
    // Success without a server is how a claim reports that another instance took the arguments.
    EXPECT_FALSE(second->server);
    ASSERT_TRUE(inbox.wait_for_count(1, 5s));
    EXPECT_EQ(inbox.got[0].args, mine.args);
    EXPECT_EQ(inbox.got[0].cwd, mine.cwd);
}

TEST(SingleInstanceTest, AStaleSocketOfADeadInstanceIsReplaced) {
    test::TempDir dir;
    const auto rt = private_dir(dir);
    // A socket file nobody listens on, and a lock file nobody holds.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (rt / "instance.sock").string();
    std::strcpy(addr.sun_path, path.c_str());
    // Binding creates the socket file, and closing the descriptor does not remove it. A new bind
    // to the same path would fail until the file is gone.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
    // Holding the lock is what counts, not the existence of the file.
    std::ofstream(rt / "instance.lock") << "";

    auto claim = InstanceClaim::claim(rt, {});
    ASSERT_TRUE(claim.ok()) << claim.error();
    EXPECT_TRUE(claim->server);
}

TEST(SingleInstanceTest, AHolderThatNeverListensIsWaitedForBriefly) {
    test::TempDir dir;
    const auto rt = private_dir(dir);
    const int lock = ::open((rt / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    // A flock lock belongs to the open file description, so this descriptor blocks another open of
    // the same file even within one process. That lets the test play the other instance.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const auto started = std::chrono::steady_clock::now();
    auto claim = InstanceClaim::claim(rt, {}, 200ms);
    EXPECT_FALSE(claim.ok());
    // Only a lower bound is checked: the claim must use up its 200 ms before giving up, while a
    // slow machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    // Once the holder is gone, the next start is the first.
    ::close(lock);
    // Closing the descriptor released the lock although the lock file is still there.
    auto again = InstanceClaim::claim(rt, {}, 200ms);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->server);
}

TEST(SingleInstanceTest, OversizedOrForeignHandOversAreDropped) {
    test::TempDir dir;
    const auto rt = private_dir(dir);
    auto first = InstanceClaim::claim(rt, {});
    ASSERT_TRUE(first.ok() && first->server);
    Inbox inbox;
    first->server->start([&](HandOver h) { inbox.put(std::move(h)); });

    // More than the cap: dropped.
    HandOver big{{std::string(platform::kMaxHandOver + 10, 'x')}, "/"};
    // The single argument is already 10 bytes over the cap. The claim still succeeds, so the
    // sender does not learn that its hand-over was dropped.
    ASSERT_TRUE(InstanceClaim::claim(rt, big).ok());
    // Another user (needs root to become one): dropped by the peer check.
    if (::getuid() == 0) {
        // The private folder alone keeps other users out; open it up to reach the peer check.
        ::chmod(dir.path().c_str(), 0711);
        ::chmod(rt.c_str(), 0711);
        ::chmod((rt / "instance.sock").c_str(), 0777);
        // The child leaves through _exit on each path, so it never runs the parent's destructors,
        // which would include the temporary folder's, or goes on with the tests.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group goes first, because after giving up root the process could no longer
            // change it. Exit codes 3 and 4 tell a failed switch from a failed connect.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strcpy(addr.sun_path, (rt / "instance.sock").c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
            // sizeof counts the closing NUL too, so 9 bytes are sent.
            const char msg[] = "/\0--evil";
            // The server may already have hung up on us: no SIGPIPE for that.
            (void)::send(fd, msg, sizeof msg, MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            // The read blocks until the server answers or hangs up, so the child does not exit
            // before its connection was dealt with.
            char c;
            (void)::read(fd, &c, 1);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ::chmod(rt.c_str(), 0700);
    }
    // A proper one afterwards still arrives, and it is the only one.
    ASSERT_TRUE(InstanceClaim::claim(rt, HandOver{{"ok"}, "/"}).ok());
    ASSERT_TRUE(inbox.wait_for_count(1, 5s));
    // The wait above ends at the first arrival; this pause gives a wrongly accepted hand-over time
    // to show up before the count is checked.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(inbox.mu);
    ASSERT_EQ(inbox.got.size(), 1u);
    EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"ok"});
}

TEST(SingleInstanceTest, WireFormRoundTrip) {
    // An empty argument and a byte that is not valid UTF-8 must both come back, so arguments are
    // treated as bytes, not as text.
    HandOver h{{"a", "", "b c", "\xff"}, "/w"};
    auto back = platform::decode_hand_over(platform::encode_hand_over(h));
    EXPECT_EQ(back.args, h.args);
    EXPECT_EQ(back.cwd, h.cwd);
}

}  // namespace
}  // namespace lumora
