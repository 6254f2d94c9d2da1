#include "services/lecture_content/video.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "platform/process.hpp"
#include "services/storage/files.hpp"
#include "services/storage/layout.hpp"
#include "services/storage/media_scope.hpp"
#include "services/storage/scratch.hpp"

namespace lumora::lecture_content {

namespace fs = std::filesystem;

namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes `text` into the file we just made at `path` (never through a link put there since).
bool write_list(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write_all(fd, text);
    return ::close(fd) == 0 && ok;
}

AppError trim_failed() { return AppError::internal(kTrimFailed); }

}  // namespace

std::vector<KeptStretch> kept_stretches(std::vector<args::TrimSegment> segments, std::int64_t duration_ms) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const args::TrimSegment& a, const args::TrimSegment& b) { return a.start_ms < b.start_ms; });
    std::vector<KeptStretch> kept;
    std::int64_t cursor = 0;
    for (const auto& s : segments) {
        if (s.start_ms > cursor) kept.push_back({cursor, s.start_ms});
        cursor = std::max(cursor, s.end_ms);
    }
    if (cursor < duration_ms) kept.push_back({cursor, duration_ms});
    return kept;
}

std::string seconds_text(std::int64_t ms) {
    char frac[4] = {static_cast<char>('0' + ms % 1000 / 100), static_cast<char>('0' + ms % 100 / 10),
                    static_cast<char>('0' + ms % 10), '\0'};
    return std::to_string(ms / 1000) + "." + frac;
}

std::optional<std::string> concat_list(const fs::path& video, const std::vector<KeptStretch>& stretches) {
    const std::string& raw = video.native();
    if (raw.find_first_of("\n\r") != std::string::npos) return std::nullopt;
    // Inside single quotes the demuxer takes every character as it stands, so a quote closes
    // the quoted part, is written escaped, and a new quoted part begins.
    std::string quoted = "'";
    for (char c : raw) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    std::string text;
    for (const auto& s : stretches) {
        text += "file " + quoted + "\n";
        text += "inpoint " + seconds_text(s.start_ms) + "\n";
        text += "outpoint " + seconds_text(s.end_ms) + "\n";
    }
    return text;
}

AppResult<void> delete_lecture_video(db::Pool& pool, const storage::MediaScope& scope, const std::string& id) {
    std::optional<std::string> path;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT video_path FROM lectures WHERE id = ?1");
        st.bind(1, id);
        LUMORA_TRY(auto row, st.first_row<std::optional<std::string>>());
        if (!row) return {};
        path = std::move(*row);
    }
    if (!path) return {};

    struct stat st {};
    // A path holding a NUL byte names no file (the system call would see a shorter one).
    if (path->find('\0') == std::string::npos && ::lstat(path->c_str(), &st) == 0) {
        // Only a file or link inside the media folders is removed; the row is cleared anyway.
        if (auto why = storage::refuse_delete(*path, scope)) {
            std::fprintf(stderr, "[LectureVideo] kept %s: %s\n", path->c_str(), why->c_str());
        } else if (::unlink(path->c_str()) != 0) {
            std::fprintf(stderr, "[LectureVideo] could not delete %s: %s\n", path->c_str(),
                         AppError::io_errno(errno).message().c_str());
        }
    }

    LUMORA_TRY(auto conn, pool.acquire());
    auto upd = conn->prepare("UPDATE lectures SET video_path = NULL, updated_at = ?1 WHERE id = ?2");
    upd.bind(1, timeutil::rfc3339_utc_now()).bind(2, id);
    LUMORA_CHECK(upd.execute());
    return {};
}

AppResult<fs::path> trim_video(db::Pool& pool, const storage::MediaScope& scope, const fs::path& config_dir,
                               const std::string& lecture_id, std::vector<args::TrimSegment> segments) {
    std::optional<std::string> stored;
    std::int64_t duration_ms = 0;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT video_path, duration_ms FROM lectures WHERE id = ?1");
        st.bind(1, lecture_id);
        LUMORA_TRY(auto row, (st.first_row<std::optional<std::string>, std::int64_t>()));
        if (!row) return Err{trim_failed()};
        std::tie(stored, duration_ms) = std::move(*row);
    }
    if (!stored) return Err{trim_failed()};
    const fs::path video(*stored);
    // The source, and the folder the output goes to, must lie in the media folders: a trim
    // reads and writes nothing anywhere else.
    const auto source = storage::resolved(video);
    if (!source || !scope.admits(*source)) return Err{AppError::internal(kVideoNotFound)};

    // A segment that ends before it starts would let the kept stretches overlap and repeat
    // footage. The id becomes part of a file name.
    for (const auto& s : segments)
        if (s.end_ms < s.start_ms) return Err{trim_failed()};
    if (!ids::is_safe_path_component(lecture_id)) return Err{trim_failed()};

    const auto stretches = kept_stretches(std::move(segments), duration_ms);
    // Nothing left to keep: ffmpeg could only fail on the empty list.
    if (stretches.empty()) return Err{trim_failed()};

    const std::string name = lecture_id + "_trimmed.webm";
    const fs::path output = video.parent_path() / name;  // the path as the row and the answer give it
    const auto out_dir = storage::resolved(video.parent_path());
    if (!out_dir || !scope.admits(*out_dir / name)) return Err{trim_failed()};
    const auto root = scope.root_holding(*source);
    const auto temp = root ? storage::resolved(*root) : std::nullopt;
    if (!temp || !storage::make_private_dirs(storage::layout_of(*temp).temp).ok()) return Err{trim_failed()};

    // ffmpeg reads the list's "file" entries and its own arguments as given, so everything it
    // is handed is absolute and resolved: no name can be taken for an option or a protocol, and
    // it reads the very file that was checked.
    const auto list_text = concat_list(*source, stretches);
    if (!list_text) return Err{trim_failed()};
    storage::sweep_scratch(config_dir);
    // The list is a private file of our own; the output is written under a temporary name
    // (ending in .webm: ffmpeg picks the muxer by the extension) that differs from the output,
    // which a second trim reads as its input, and renamed into place once ffmpeg succeeded.
    const storage::ScratchFile list(config_dir,
                                    storage::layout_of(*temp).temp / ("trim-" + ids::new_uuid_v4() + ".txt"));
    storage::ScratchFile partial(config_dir,
                                 *out_dir / ("." + lecture_id + "_trimmed." + ids::new_uuid_v4() + ".webm"));
    if (!list.made() || !partial.made() || !write_list(list.path(), *list_text)) return Err{trim_failed()};
    const auto status = platform::spawn_and_wait({"ffmpeg", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i",
                                                  list.path().native(), "-c", "copy", partial.path().native()});
    if (status != 0) return Err{trim_failed()};
    if (::rename(partial.path().c_str(), (*out_dir / name).c_str()) != 0) return Err{trim_failed()};
    partial.keep();

    LUMORA_TRY(auto conn, pool.acquire());
    auto upd = conn->prepare("UPDATE lectures SET video_path = ?1 WHERE id = ?2");
    upd.bind(1, output.native()).bind(2, lecture_id);
    LUMORA_CHECK(upd.execute());
    return output;
}

}  // namespace lumora::lecture_content
