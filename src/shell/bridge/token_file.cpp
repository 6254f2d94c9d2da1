/*
 * Publishes a running bridge's port, token and pid as one line of JSON, and reads the port and
 * token back. The writer builds the whole text in memory, puts it in a temporary file and renames
 * that over the target, so a reader finds the old file or the new one, not a partial one. The
 * reader does not look at the pid.
 */
#include "shell/bridge/token_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "json/codec.hpp"

namespace lumora::bridge {

std::filesystem::path token_file_path(const std::filesystem::path& runtime_dir) { return runtime_dir / "bridge.json"; }

Result<void, std::string> write_token_file(const std::filesystem::path& file, const BridgeAddress& address) {
    std::string text;
    json::Writer w(text);
    w.begin_object();
    w.key("port");
    w.u64(address.port);
    w.key("token");
    w.string(address.token);
    w.key("pid");
    w.i64(::getpid());
    w.end_object();
    text += '\n';

    // Beside the target, because rename cannot cross filesystems; pid 412 writes bridge.json
    // through .bridge.json.412.
    const auto tmp = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()));
    ::unlink(tmp.c_str());
    // O_EXCL refuses an existing name, hence the unlink first. Mode 0600 applies from creation, so
    // group and others get no moment to read the token.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Err{"cannot create " + tmp.string() + ": " + std::strerror(errno)};
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, since close and unlink may overwrite errno.
            const std::string e = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return Err{"cannot write " + tmp.string() + ": " + e};
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a delayed write error; the rename then does not run and the old file stays.
    if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
        const std::string e = std::strerror(errno);
        ::unlink(tmp.c_str());
        return Err{"cannot write " + file.string() + ": " + e};
    }
    return {};
}

Result<BridgeAddress, std::string> read_token_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Err{"no bridge file at " + file.string() + " (is lumora --headless running?)"};
    std::ostringstream s;
    s << in.rdbuf();
    auto v = json::parse(s.str());
    if (!v.ok() || !v->is_object()) return Err{"the bridge file " + file.string() + " is damaged"};
    auto port = v->find("port");
    auto token = v->find("token");
    if (port == v->end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 ||
        port->get<std::uint64_t>() > 65535 || token == v->end() || !token->is_string())
        return Err{"the bridge file " + file.string() + " is damaged"};
    // The range was checked before this narrowing: 65616 would wrap to 80.
    return BridgeAddress{static_cast<std::uint16_t>(port->get<std::uint64_t>()), token->get<std::string>()};
}

}  // namespace lumora::bridge
