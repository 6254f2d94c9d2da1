/*
 * Decodes Base64 media and stores it below the Data folder, either appended to a lecture's video
 * file or as a separate image with a database row. Both commands first go through prepare, which
 * yields the target folder and the decoded bytes, so bad input ends a command before its media
 * file is opened. The video path uses system calls directly to append, while the image path
 * replaces the file atomically and then records it.
 */
#include "services/capture/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base64.hpp"
#include "core/ids.hpp"
#include "services/storage/files.hpp"
#include "services/storage/layout.hpp"

namespace lumora::capture {
namespace {

namespace fs = std::filesystem;

AppError os_error(int err) { return as_internal(AppError::io_errno(err)); }

// Steps 1 to 4 of both commands: the checked id, the layout, the command's folder, the bytes.
struct Prepared {
    fs::path folder;
    std::string bytes;
};
// The id becomes part of a file name, so it is checked before anything else. The Base64 alphabet
// has no comma, so cutting at the first one leaves bare Base64 text whole.
AppResult<Prepared> prepare(const fs::path& default_root, const std::string& lecture_id, const char* folder,
                            std::string_view text) {
    if (!ids::is_valid_session_id(lecture_id)) return Err{AppError::internal("Invalid lecture id")};
    LUMORA_TRY(auto layout, storage::ensure_storage_layout(default_root));
    Prepared p;
    p.folder = fs::path(layout.data) / folder;
    (void)storage::make_private_dirs(p.folder);
    if (const auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    auto bytes = base64::decode_strict(text);
    if (!bytes.ok()) return Err{AppError::internal(std::move(bytes).error())};
    p.bytes = std::move(bytes).value();
    return p;
}

}  // namespace

AppResult<void> save_video_chunk(const fs::path& default_root, const std::string& lecture_id,
                                 std::string_view chunk_base64) {
    LUMORA_TRY(auto p, prepare(default_root, lecture_id, "videos", chunk_base64));
    const fs::path file = p.folder / (lecture_id + ".webm");
    int fd;
    do {
        // O_APPEND places each write at the current end of the file, and O_NOFOLLOW covers only
        // the last path component, not the folders above it.
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err{os_error(errno)};
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop goes on from `done`. With no bytes it
    // does not run, and the file is still created.
    while (done < p.bytes.size()) {
        const ssize_t n = ::write(fd, p.bytes.data() + done, p.bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close can overwrite errno.
            const int err = errno;
            ::close(fd);
            return Err{os_error(err)};
        }
        done += static_cast<std::size_t>(n);
    }
    // An interrupted close is not repeated: the descriptor may already be released and its number
    // reused by another thread.
    if (::close(fd) != 0 && errno != EINTR) return Err{os_error(errno)};
    return {};
}

AppResult<std::string> save_keyframe(db::Pool& pool, const fs::path& default_root, const std::string& lecture_id,
                                     std::uint64_t timestamp_ms, std::string_view image_base64) {
    LUMORA_TRY(auto p, prepare(default_root, lecture_id, "keyframes", image_base64));
    const std::string name = lecture_id + "_" + std::to_string(timestamp_ms) + ".jpg";
    // The file comes before the row, so a failed write leaves no row pointing to a missing image.
    if (auto written = storage::write_file_atomic(p.folder / name, p.bytes); !written.ok())
        return Err{as_internal(written.error())};
    std::string relative = "keyframes/" + name;
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame)\n"
        "         VALUES (?, ?, ?, ?, ?)");
    st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, relative).bind(4, timestamp_ms).bind(5, true);
    LUMORA_CHECK(st.execute());
    return relative;
}

}  // namespace lumora::capture
