/*
 * Serialises access to the recording files of a session within this process. Each pair of temp
 * directory and session id maps to one lasting entry with a mutex, a taken flag for each of the
 * two files and a flag for a running pipeline. Chunks are appended under that mutex until a take
 * sets the file's flag; later ones are refused and counted until a reopen clears both flags.
 * Callbacks run with the mutex held, so they must not call back in here for the same session.
 */
#include "services/extension/session_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "services/extension/host.hpp"
#include "services/storage/files.hpp"

namespace lumora::extension {
namespace fs = std::filesystem;
namespace {

struct SessionEntry {
    std::mutex mu;  // the files' lock
    bool video_taken = false;
    bool transcript_taken = false;
    bool pipeline_running = false;
    std::uint64_t late = 0;

    bool& taken(RecordingFile which) { return which == RecordingFile::Video ? video_taken : transcript_taken; }
};

class SessionTable {
public:
    SessionEntry& entry(const fs::path& temp_dir, const std::string& session_id) {
        std::string key = temp_dir.native();
        // A NUL cannot occur in a path, so "/tmp/a" with "b1" and "/tmp/ab" with "1" get different
        // keys.
        key.push_back('\0');
        key += session_id;
        // Held for the lookup only; callers lock the entry afterwards, so a slow move in one
        // session does not stall the others. Entries are never erased, which keeps the returned
        // reference valid.
        std::lock_guard lock(mu_);
        auto& e = entries_[key];
        if (!e) e = std::make_unique<SessionEntry>();
        return *e;
    }

private:
    std::mutex mu_;
    std::unordered_map<std::string, std::unique_ptr<SessionEntry>> entries_;
};

// One chunk appended whole or not at all; 0 or the errno.
int append_whole(const fs::path& file, std::string_view bytes) {
    // O_NOFOLLOW refuses a symlink as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO before the file type is checked.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return errno;
    struct stat st{};
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(st.st_mode)) err = EINVAL;
    if (err == 0) {
        err = storage::write_all(fd, bytes);
        // Cut back a partial write so the next chunk does not follow a torn one.
        if (err != 0) (void)::ftruncate(fd, st.st_size);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

SessionTable& table() {
    static auto* t = new SessionTable();  // never destroyed: detached tasks may outlive main
    return *t;
}

}  // namespace

fs::path recording_file(const fs::path& temp_dir, std::string_view session_id, RecordingFile which) {
    const std::string name = std::string(session_id) + ".webm";
    return which == RecordingFile::Video ? temp_dir / name : temp_dir / "transcript" / name;
}

LateWrite with_recording_file(const fs::path& temp_dir, const std::string& session_id, RecordingFile which,
                              const std::function<void()>& work) {
    auto& e = table().entry(temp_dir, session_id);
    std::lock_guard lock(e.mu);
    if (e.taken(which)) return {AppendOutcome::Taken, ++e.late};
    work();
    return {AppendOutcome::Written, 0};
}

LateWrite append_recording_chunk(const fs::path& temp_dir, const std::string& session_id, RecordingFile which,
                                 std::string_view bytes) {
    int err = 0;
    const fs::path file = recording_file(temp_dir, session_id, which);
    // The result is dropped because a missing directory shows up as the errno of the open.
    if (which == RecordingFile::Transcript) (void)storage::make_private_dirs(file.parent_path());
    auto r = with_recording_file(temp_dir, session_id, which, [&] { err = append_whole(file, bytes); });
    if (r.outcome == AppendOutcome::Written && err != 0) {
        r.outcome = AppendOutcome::Failed;
        r.error = err;
    }
    return r;
}

void take_recording_file(const fs::path& temp_dir, const std::string& session_id, RecordingFile which,
                         const std::function<void()>& take) {
    auto& e = table().entry(temp_dir, session_id);
    std::lock_guard lock(e.mu);
    // Runs before the flag is set: if it throws, the file stays open to further chunks.
    take();
    e.taken(which) = true;
}

void reopen_session_files(const fs::path& temp_dir, const std::string& session_id) {
    auto& e = table().entry(temp_dir, session_id);
    std::lock_guard lock(e.mu);
    e.video_taken = e.transcript_taken = false;
}

bool begin_pipeline(const fs::path& temp_dir, const std::string& session_id) {
    auto& e = table().entry(temp_dir, session_id);
    std::lock_guard lock(e.mu);
    // A caller that gets false must not call end_pipeline, which would clear the flag of the run
    // in progress.
    if (e.pipeline_running) return false;
    e.pipeline_running = true;
    return true;
}

void end_pipeline(const fs::path& temp_dir, const std::string& session_id) {
    auto& e = table().entry(temp_dir, session_id);
    std::lock_guard lock(e.mu);
    e.pipeline_running = false;
}

}  // namespace lumora::extension
