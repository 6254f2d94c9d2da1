/*
 * Holds the bridge's file paths, its small file writes and the ACK it replies with. The append and
 * replace functions all go through write_with_flags and differ only in the open flag, so they
 * share its rules on permissions and links.
 */
#include "services/extension/host.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/time.hpp"
#include "services/storage/files.hpp"

namespace lumora::extension {
namespace fs = std::filesystem;
namespace {

// An empty path, as the path functions below give for an empty root, fails before anything is
// opened. O_NOFOLLOW refuses a file that is itself a symbolic link. The mode 0600 applies only on
// creation; an existing file keeps its own.
bool write_with_flags(const fs::path& file, std::string_view bytes, int flags) {
    if (file.empty()) return false;
    const int fd = ::open(file.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool ok = storage::write_all(fd, bytes) == 0;
    // close stands first so that it runs even after a failed write; the descriptor would leak
    // otherwise.
    return ::close(fd) == 0 && ok;
}

}  // namespace

fs::path bridge_temp_dir(const fs::path& default_root) {
    return default_root.empty() ? fs::path() : default_root / "Data" / "temp";
}

fs::path bridge_debug_log(const fs::path& default_root) {
    return default_root.empty() ? fs::path() : default_root / "Data" / "debug.log";
}

void append_debug_line(const fs::path& log, std::string_view line) { (void)append_debug_line_checked(log, line); }

bool append_debug_line_checked(const fs::path& log, std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    return write_with_flags(log, text, O_APPEND);
}

bool append_private_file(const fs::path& file, std::string_view bytes) {
    return write_with_flags(file, bytes, O_APPEND);
}

bool write_private_file(const fs::path& file, std::string_view bytes) {
    return write_with_flags(file, bytes, O_TRUNC);
}

records::NativeMessage make_ack(const records::NativeMessage& request, std::string_view status) {
    records::NativeMessage ack;
    ack.version = request.version;
    ack.type = records::NativeMessageType::Ack;
    ack.payload = json::Value::object();
    ack.payload["status"] = std::string(status);
    // The time is that of the reply, not copied from the request.
    ack.timestamp = timeutil::now_epoch_ms();
    ack.sessionId = request.sessionId;
    return ack;
}

}  // namespace lumora::extension
