/*
 * With a configuration folder, a temporary file is announced on disk by a small record before it
 * is created, so a later run can find leftovers from the records alone. The constructor writes the
 * record and then creates the file; the destructor removes the file first and its record last,
 * sparing the file once keep() was called. sweep_scratch does the same cleanup for owners that
 * have ended.
 */
#include "services/storage/scratch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/file_text.hpp"
#include "core/ids.hpp"
#include "platform/process.hpp"
#include "services/storage/files.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

namespace {

fs::path scratch_dir(const fs::path& config_dir) { return config_dir / "scratch"; }

void remove_item(const fs::path& path) {
    ::unlink(path.c_str());
    fs::path journal = path;
    journal += "-journal";
    ::unlink(journal.c_str());
}

// "<owner>\n<path length>\n<path bytes>": written with O_EXCL and synced with its folder.
// The length tells a record cut short by a kill from a whole one.
fs::path write_record(const fs::path& config_dir, const fs::path& path) {
    const fs::path dir = scratch_dir(config_dir);
    if (!make_private_dirs(dir).ok()) return {};
    const fs::path record = dir / ids::new_uuid_v4();
    const std::string text =
        platform::this_process().text() + "\n" + std::to_string(path.native().size()) + "\n" + path.native();
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    // A short write counts as failure, since a partial record could not lead back to the file.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // Syncing the folder makes the new directory entry durable as well as the contents.
    if (!written || !fsync_path(dir).ok()) {
        ::unlink(record.c_str());
        return {};
    }
    return record;
}

}  // namespace

ScratchFile::ScratchFile(const fs::path& config_dir, fs::path path) : path_(std::move(path)) {
    if (!config_dir.empty()) record_ = write_record(config_dir, path_);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Saved because the unlink below can overwrite errno, which callers read after made()
        // returns false.
        const int err = errno;
        if (!record_.empty()) ::unlink(record_.c_str());
        record_.clear();
        errno = err;
        return;
    }
    ::close(fd);
    made_ = true;
}

ScratchFile::~ScratchFile() {
    if (made_ && !kept_) remove_item(path_);
    if (!record_.empty()) ::unlink(record_.c_str());
}

void ScratchFile::keep() { kept_ = true; }

void sweep_scratch(const fs::path& config_dir) {
    if (config_dir.empty()) return;
    std::error_code ec;
    // With ec passed, a folder that does not exist gives an empty range instead of an exception.
    for (const auto& entry : fs::directory_iterator(scratch_dir(config_dir), ec)) {
        const std::string text = read_file_text(entry.path()).value_or("");
        const auto nl = text.find('\n');
        const auto nl2 = nl == std::string::npos ? std::string::npos : text.find('\n', nl + 1);
        const auto owner = nl2 == std::string::npos ? std::nullopt : platform::ProcessStamp::parse(text.substr(0, nl));
        if (owner && platform::still_running(*owner)) continue;
        // A record cut short names nothing for certain: only the record goes.
        if (owner) {
            const std::string path = text.substr(nl2 + 1);
            // For "/a/b.tmp" the record stores 8; cut to "/a/b" it holds 4 bytes, so nothing but
            // the record is removed.
            if (text.substr(nl + 1, nl2 - nl - 1) == std::to_string(path.size()) && !path.empty()) remove_item(path);
        }
        ::unlink(entry.path().c_str());
    }
}

}  // namespace lumora::storage
