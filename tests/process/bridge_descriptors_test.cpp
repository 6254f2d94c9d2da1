// The loopback bridge out of file descriptors (idle connections from anyone on this machine
// under a low descriptor limit): it waits instead of spinning on the failing accept, drops the
// idle connections that never showed a credential, and serves pages again afterwards. The
// extension's upload server, reached at the same time, does not spin either.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "shell/bridge/client.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// User plus system CPU time in clock ticks, from a /proc stat file (a process or one thread).
long cpu_ticks(const fs::path& stat_file) {
    std::ifstream in(stat_file);
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    if (stat.empty()) return 0;
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

long cpu_ticks(pid_t pid) { return cpu_ticks("/proc/" + std::to_string(pid) + "/stat"); }

// Each thread's name and CPU ticks so far, by thread id.
std::map<std::string, std::pair<std::string, long>> thread_ticks(pid_t pid) {
    std::map<std::string, std::pair<std::string, long>> out;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        out[t.path().filename()] = {name, cpu_ticks(t.path() / "stat")};
    }
    return out;
}

// The threads that used CPU between two readings, for a failure message.
std::string busy_threads(const std::map<std::string, std::pair<std::string, long>>& before,
                         const std::map<std::string, std::pair<std::string, long>>& after) {
    std::string text;
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        const long used = now.second - (was == before.end() ? 0 : was->second.second);
        if (used > 0) text += " " + now.first + "[" + tid + "]=" + std::to_string(used);
    }
    return text;
}

std::size_t open_descriptors(pid_t pid) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(BridgeDescriptorsProcessTest, OutOfDescriptorsItWaitsDropsIdleStrangersAndRecovers) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    std::smatch m;
    const std::string out = p.child().out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")));
    const auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
    std::uint16_t upload_port = 0;
    for (int i = 0; i < 300 && !upload_port; ++i) {
        // Reads what arrived within 100 ms (the text asked for never comes).
        const std::string err = p.child().read_err_until("\x01", 100ms);
        if (std::regex_search(err, m, std::regex(R"(Upload server listening on 127\.0\.0\.1:(\d+)\n)")))
            upload_port = static_cast<std::uint16_t>(std::stoi(m[1]));
    }
    ASSERT_NE(upload_port, 0) << p.child().err();

    // Room for a few more descriptors only, then many more connections than that.
    rlimit limit{};
    ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    rlimit low = limit;
    low.rlim_cur = open_descriptors(p.pid()) + 20;
    ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<int> idle;
    for (int i = 0; i < 80; ++i) {
        const int fd = connect_to(port);
        if (fd >= 0) idle.push_back(fd);
    }
    ASSERT_GT(idle.size(), 40u);
    // The upload server's accept fails the same way.
    std::vector<int> uploads;
    for (int i = 0; i < 5; ++i) {
        const int fd = connect_to(upload_port);
        if (fd >= 0) uploads.push_back(fd);
    }
    ASSERT_FALSE(uploads.empty());

    // While the accept fails, the program does not spin on it.
    std::this_thread::sleep_for(300ms);
    const auto threads_before = thread_ticks(p.pid());
    const long before = cpu_ticks(p.pid());
    std::this_thread::sleep_for(2s);
    const long used = cpu_ticks(p.pid()) - before;
    EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 4)
        << "CPU ticks in 2 s, by thread:" << busy_threads(threads_before, thread_ticks(p.pid()));

    // The idle connections that never showed a credential are closed after a short while.
    std::size_t dropped = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (dropped == 0 && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (int fd : idle) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        char c;
        for (const auto& f : fds)
            if ((f.revents & (POLLIN | POLLHUP)) && ::recv(f.fd, &c, 1, MSG_DONTWAIT) == 0) ++dropped;
    }
    EXPECT_GT(dropped, 0u);
    for (int fd : idle) ::close(fd);
    for (int fd : uploads) ::close(fd);

    // And pages are served again.
    std::string health;
    for (int i = 0; i < 50 && health.rfind("{\"ok\":true,", 0) != 0; ++i) {
        health = p.invoke("db_health_check").out;
        if (health.empty()) std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(health.rfind("{\"ok\":true,", 0), 0u) << health;
    const std::string upload_host = "127.0.0.1:" + std::to_string(upload_port);
    auto upload_health = bridge::http_request(upload_port, "GET", "/health", {{"Host", upload_host}});
    ASSERT_TRUE(upload_health.ok()) << upload_health.error();
    EXPECT_EQ(upload_health->status, 200);
    ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace lumora
