/*
 * Builds the text of two desktop entries and keeps them on disk: one makes the program the handler
 * of its URL scheme, the other starts it at log-on. Both texts take the program path through
 * exec_program(), and a path it refuses stops the operation before any file is touched. Files are
 * replaced through write_file_atomically(), so a reader sees the old entry or the new one, not
 * half of one. No state is kept between calls; whether start at log-on is enabled is read back
 * from the file each time.
 */
#include "platform/desktop_entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/utf8.hpp"

namespace lumora::platform {
namespace fs = std::filesystem;

// The two layers must run in this order, as a reader undoes them in reverse. A path /opt/50%/a$b
// is first quoted to "/opt/50%%/a\$b" and then stored as "/opt/50%%/a\\$b".
std::optional<std::string> exec_program(std::string_view path) {
    if (path.empty() || path.find('=') != std::string_view::npos) return std::nullopt;
    // Layer 1: the Exec quoting.
    std::string quoted = "\"";
    for (char c : path) {
        // The unsigned value keeps the bytes of non-ASCII UTF-8 text, 0x80 and up, from looking
        // like negative numbers and being refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
        if (u == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    // Layer 2: the string value's own escapes.
    std::string out;
    // Room for a few escapes; a path with more of them just makes the string grow.
    out.reserve(quoted.size() + 8);
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> url_scheme_entry(std::string_view exe_path) {
    auto program = exec_program(exe_path);
    if (!program) return std::nullopt;
    // The field code stands outside the quotes of the program, so the opened URL is passed as an
    // argument of its own.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=LUMORA\n"
           "Comment=URL:LUMORA Protocol\n"
           "Exec=" +
           *program +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=x-scheme-handler/lumora;\n";
}

std::optional<std::string> autostart_entry(std::string_view exe_path) {
    auto program = exec_program(exe_path);
    if (!program) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=LUMORA\n"
           "Exec=" +
           *program +
           " --minimized\n"
           "Terminal=false\n";
}

bool write_file_atomically(const fs::path& file, std::string_view content) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The temporary file lies in the same folder because rename() replaces a file in one step just
    // within one file system. The process id keeps two running instances apart.
    const fs::path tmp = file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()));
    ::unlink(tmp.c_str());
    // O_EXCL insists on a new file, so a leftover with the same name has to be unlinked first. If
    // the folder could not be created, this is where it shows.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // A signal before any byte was written is no failure. A short write is handled by the
        // loop, which goes on from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // close() can report a late write error, and in that case the rename is skipped and the old
    // file stays.
    if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> current_exe_path() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    // Characters that are not valid text become U+FFFD.
    return utf8::lossy(p.string());
}

void register_url_scheme(const fs::path& data_home, std::string_view exe_path, const RunProgram& run) {
    auto entry = url_scheme_entry(exe_path);
    if (!entry) return;
    const fs::path file = data_home / "applications" / std::string(kDesktopFileName);
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream current;
            current << in.rdbuf();
            // The whole text is compared byte by byte. An empty or unreadable file does not match
            // and is written anew.
            if (!in.bad() && current.str() == *entry) return;
        }
    }
    write_file_atomically(file, *entry);
    if (run) run({"xdg-mime", "default", std::string(kDesktopFileName), "x-scheme-handler/lumora"});
}

fs::path autostart_file(const fs::path& config_home) {
    return config_home / "autostart" / std::string(kDesktopFileName);
}

bool autostart_enable(const fs::path& config_home, std::string_view exe_path) {
    auto entry = autostart_entry(exe_path);
    if (!entry) return false;
    return write_file_atomically(autostart_file(config_home), *entry);
}

bool autostart_disable(const fs::path& config_home) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so disabling twice succeeds.
    fs::remove(autostart_file(config_home), ec);
    return !ec;
}

bool autostart_is_enabled(const fs::path& config_home) {
    std::ifstream in(autostart_file(config_home));
    if (!in) return false;
    std::string line;
    bool in_main_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Keys count just inside the main group; a Hidden line under another group, such as an
            // action, is passed over.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string s) {
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
            return s;
        };
        // Blanks around the equals sign are allowed, so "Hidden = true" disables the entry. A
        // comment line "#Hidden=true" has the key "#Hidden" and does not match.
        if (trim(line.substr(0, eq)) == "Hidden" && trim(line.substr(eq + 1)) == "true") return false;
    }
    return true;
}

}  // namespace lumora::platform
