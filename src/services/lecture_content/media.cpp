#include "services/lecture_content/media.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/ids.hpp"

namespace lumora::lecture_content {

namespace {

// Appends the base64 form of `n` bytes (a multiple of 3 unless it is the last piece).
void encode_into(std::string& out, const unsigned char* data, std::size_t n) {
    // EVP_EncodeBlock takes an int length: encode in pieces of at most 3 MiB (a multiple of 3,
    // so no padding appears in the middle).
    constexpr std::size_t kPiece = 3u << 20;
    while (n > 0) {
        const std::size_t take = n < kPiece ? n : kPiece;
        const std::size_t at = out.size();
        out.resize(at + 4 * ((take + 2) / 3) + 1);  // EVP_EncodeBlock writes a NUL too
        const int written =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), data, static_cast<int>(take));
        out.resize(at + static_cast<std::size_t>(written));
        data += take;
        n -= take;
    }
}

}  // namespace

AppResult<std::vector<records::Screenshot>> list_screenshots(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT id, file_path, captured_at, is_key_frame, change_reason FROM screenshots "
        "WHERE lecture_id = ?1 ORDER BY captured_at ASC, rowid ASC");
    st.bind(1, lecture_id);
    LUMORA_TRY(
        auto rows,
        (st.rows<std::string, std::string, std::int64_t, std::optional<std::int64_t>, std::optional<std::string>>()));
    std::vector<records::Screenshot> out;
    out.reserve(rows.size());
    for (auto& [id, file_path, captured_at, key_frame, change_reason] : rows) {
        // NULL and 0 are not key frames.
        out.push_back(records::Screenshot{std::move(id), std::move(file_path), captured_at, key_frame.value_or(0) != 0,
                                          std::move(change_reason)});
    }
    return out;
}

AppResult<std::vector<records::TimelineEvent>> list_timeline(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    auto st = conn->prepare(
        "SELECT id, lecture_id, event_type, timestamp_ms, label, screenshot_id FROM timeline_events "
        "WHERE lecture_id = ?1 ORDER BY timestamp_ms ASC, rowid ASC");
    st.bind(1, lecture_id);
    LUMORA_TRY(
        auto rows,
        internal_on_error(
            st.rows<std::string, std::string, std::string, std::int64_t, std::string, std::optional<std::string>>()));
    std::vector<records::TimelineEvent> out;
    out.reserve(rows.size());
    for (auto& [id, lecture, type, at, label, screenshot] : rows) {
        out.push_back(records::TimelineEvent{std::move(id), std::move(lecture), std::move(type), at, std::move(label),
                                             std::move(screenshot)});
    }
    return out;
}

AppResult<std::string> insert_timeline_event(db::Pool& pool, const std::string& lecture_id,
                                             const std::string& event_type, std::int64_t timestamp_ms,
                                             const std::string& label,
                                             const std::optional<std::string>& screenshot_id) {
    return internal_on_error([&]() -> AppResult<std::string> {
        LUMORA_TRY(auto conn, pool.acquire());
        std::string id = ids::new_uuid_v4();
        auto st = conn->prepare(
            "INSERT INTO timeline_events (id, lecture_id, event_type, timestamp_ms, label, screenshot_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        st.bind(1, id)
            .bind(2, lecture_id)
            .bind(3, event_type)
            .bind(4, timestamp_ms)
            .bind(5, label)
            .bind(6, screenshot_id);
        LUMORA_CHECK(st.execute());
        return id;
    }());
}

AppResult<std::string> add_bookmark(db::Pool& pool, const std::string& lecture_id, std::int64_t timestamp_ms,
                                    const std::string& label) {
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("INSERT INTO bookmarks (id, lecture_id, timestamp_ms, label) VALUES (?1, ?2, ?3, ?4)");
        st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, timestamp_ms).bind(4, label);
        LUMORA_CHECK(st.execute());
    }
    // A failure here keeps the bookmark without its event.
    return insert_timeline_event(pool, lecture_id, "bookmark", timestamp_ms, label, std::nullopt);
}

AppResult<std::string> read_file_base64(const storage::MediaScope& scope, const std::string& path,
                                        std::uint64_t max_bytes) {
    const auto too_large = [max_bytes] {
        return AppError::internal("the file is larger than " + std::to_string(max_bytes >> 20) + " MiB");
    };
    auto os_error = [](int err) { return AppError::internal(AppError::io_errno(err).message()); };
    // The system call would read a NUL byte as the end of the name and open another file.
    if (path.find('\0') != std::string::npos)
        return Err{AppError::internal("file name contained an unexpected NUL byte")};
    const auto where = storage::resolved(path);
    if (!where) return Err{os_error(errno)};
    if (!scope.admits(*where)) return Err{AppError::internal("refusing to read a file outside the storage folders")};
    // The name is resolved: a link put in its place since is not followed, and a FIFO or a
    // device never blocks the open.
    const int fd = ::open(where->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Err{os_error(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return Err{os_error(errno)};
    if (S_ISDIR(st.st_mode)) return Err{os_error(EISDIR)};
    if (!S_ISREG(st.st_mode)) return Err{AppError::internal("not a regular file")};
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return Err{too_large()};
    std::string out;
    if (st.st_size > 0) out.reserve(4 * ((static_cast<std::size_t>(st.st_size) + 2) / 3));

    // Read and encode in blocks; the bytes left over from a block that is not a multiple of 3
    // are carried into the next one, so the text equals that of the whole file at once.
    constexpr std::size_t kBlock = 3u << 18;  // 768 KiB
    std::string buf(kBlock + 2, '\0');
    std::size_t held = 0;
    std::uint64_t total = 0;
    while (true) {
        const ssize_t n = ::read(fd, buf.data() + held, kBlock);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{os_error(errno)};
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > max_bytes) return Err{too_large()};  // it grew
        held += static_cast<std::size_t>(n);
        const std::size_t whole = held - held % 3;
        encode_into(out, reinterpret_cast<const unsigned char*>(buf.data()), whole);
        for (std::size_t i = 0; i < held - whole; ++i) buf[i] = buf[whole + i];
        held -= whole;
    }
    encode_into(out, reinterpret_cast<const unsigned char*>(buf.data()), held);
    return out;
}

}  // namespace lumora::lecture_content
