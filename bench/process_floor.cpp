// The floor of the process benchmark: the least a program can do to answer the health query
// over a local socket. Linked with SQLite and OpenSSL only (as the program is, among others),
// it opens the database in WAL mode with a busy timeout, draws a token, listens on
// 127.0.0.1 (an ephemeral port), publishes "PORT TOKEN" in a file (written under another
// name and renamed into place) and answers each connection's request line that carries the
// token with the latest migration version as JSON, until it is stopped.
//
//   bench_process_floor DATABASE PORT_FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "bench_process_floor: %s\n", what);
    return 1;
}

std::string hex(const unsigned char* p, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

bool write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: bench_process_floor DATABASE PORT_FILE");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return fail("cannot open the database");
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);

    unsigned char raw[32];
    if (RAND_bytes(raw, sizeof raw) != 1) return fail("no random bytes");
    const std::string token = hex(raw, sizeof raw);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail("cannot listen");

    const std::string port_file = argv[2];
    const std::string tmp = port_file + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%u %s\n", ntohs(addr.sin_port), token.c_str());
        std::fclose(f);
    }
    if (std::rename(tmp.c_str(), port_file.c_str()) != 0) return fail("cannot publish the port");

    for (;;) {
        const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return fail("accept failed");
        std::string request;
        char buf[256];
        ssize_t n = 1;
        while (n > 0 && request.find('\n') == std::string::npos) {
            n = ::read(conn, buf, sizeof buf);
            if (n > 0) request.append(buf, static_cast<std::size_t>(n));
        }
        std::string answer = "\"unauthorized\"\n";
        if (request.substr(0, request.find('\n')) == token) {
            sqlite3_stmt* st = nullptr;
            long long version = 0;
            if (sqlite3_prepare_v2(db, "SELECT version FROM schema_migrations ORDER BY version DESC LIMIT 1", -1, &st,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                version = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            answer = "{\"ok\":true,\"migrationVersion\":" + std::to_string(version) + "}\n";
        }
        write_all(conn, answer);
        ::close(conn);
    }
}
