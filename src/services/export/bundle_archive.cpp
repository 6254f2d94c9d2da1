/*
 * Writes a folder's manifest into a one-entry zip archive in memory, and reads such an archive
 * back from bytes or from a file. Both readers open it with libzip's consistency check and then
 * share one routine, which examines every entry before it inflates the manifest. Nothing is
 * unpacked to disk. Much of the care here goes into libzip ownership: who frees a source, archive
 * or descriptor depends on whether the call that takes it succeeded.
 */
#include "services/export/bundle_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/error.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"

namespace lumora::exports {
namespace {

constexpr const char* kManifest = "manifest.json";

// Discarding closes the archive without writing, which suits the readers; the writer must call
// zip_close itself and so holds a plain pointer.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Pairs the init and fini that libzip requires, so early returns release the error. text() copies
// the message, which otherwise belongs to the error object.
struct ZipError {
    zip_error_t e;
    ZipError() { zip_error_init(&e); }
    ~ZipError() { zip_error_fini(&e); }
    std::string text() { return zip_error_strerror(&e); }
};

// The open's error text; two entries of one name (refused by the consistency check) get a
// text of their own.
std::string open_error_text(zip_error_t* error) {
    if (zip_error_code_zip(error) == ZIP_ER_EXISTS) return "Bundle holds two entries of the same name";
    return zip_error_strerror(error);
}

std::string zip_code_text(int code) {
    ZipError err;
    // Only the read, seek and open codes are paired with errno; for the others a system error
    // number would be meaningless, so 0 is stored.
    zip_error_set(&err.e, code, code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_OPEN ? errno : 0);
    return open_error_text(&err.e);
}

// The refusal text of an entry name that could leave the folder it is unpacked into, if any.
std::optional<std::string> unsafe_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return "Bundle entry name holds a NUL";
    if (name.find('\\') != std::string_view::npos) return "Bundle entry name holds a backslash";
    if (!name.empty() && name.front() == '/') return "Bundle entry has an absolute path";
    std::size_t start = 0;
    // Whole path parts are compared, so "a/../b" is refused at its second part while "a..b"
    // passes. The <= lets a name ending in a slash finish on an empty part.
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") return "Bundle entry leaves its folder";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

bool is_symlink_entry(zip_t* z, zip_uint64_t i) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, i, 0, &system, &attributes) != 0) return false;
    // Unix archivers keep the file mode in the upper 16 bits. Attributes of 0xA1FF0000 shift to
    // 0xA1FF, and the mask leaves 0xA000, the symbolic link type. Other systems give these bits
    // another meaning, hence the test on `system`.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Checks every entry against the limits, then inflates and parses manifest.json.
AppResult<json::Value> parse_archive(zip_t* z, const BundleLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(z, 0);
    // The negative error value must be handled before the cast below, which would turn it into a
    // huge count.
    if (count < 0) return Err{AppError::internal(zip_strerror(z))};
    if (static_cast<std::uint64_t>(count) > limits.max_entries)
        return Err{AppError::internal("Bundle has too many entries")};
    std::uint64_t total = 0;
    std::optional<zip_uint64_t> manifest;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The raw flag gives the name as its stored bytes, without a character set conversion, so
        // the checks see what the archive holds.
        if (zip_stat_index(z, i, ZIP_FL_ENC_RAW, &st) != 0) return Err{AppError::internal(zip_strerror(z))};
        const std::string_view name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
        if (auto refused = unsafe_name(name)) return Err{AppError::internal(std::move(*refused))};
        if (is_symlink_entry(z, i)) return Err{AppError::internal("Bundle entry is a symbolic link")};
        if (st.valid & ZIP_STAT_SIZE) {
            total += st.size;
            // The single size is tested as well because the sum can wrap: 10 plus 2^64 - 5 gives
            // 5, which would pass the second test alone.
            if (st.size > limits.max_total_bytes || total > limits.max_total_bytes)
                return Err{AppError::internal("Bundle is too large when unpacked")};
        }
        // Only an exact match counts, so a manifest.json inside a folder is not taken. The loop
        // goes on, since later entries must pass the checks too.
        if (name == kManifest) manifest = i;
    }
    // Uses libzip's own text for a missing entry, though no libzip call has failed here.
    if (!manifest) return Err{AppError::internal(zip_code_text(ZIP_ER_NOENT))};

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(z, *manifest, 0));
    if (!file) return Err{AppError::internal(zip_strerror(z))};
    // The sizes in the headers are claims: count what actually comes out.
    std::string text;
    char buf[1 << 16];
    while (true) {
        const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
        if (n < 0) return Err{AppError::internal(zip_file_strerror(file.get()))};
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Checked after each block, so the text outgrows the limit by at most one buffer, 65,536
        // bytes, before reading stops.
        if (text.size() > limits.max_manifest_bytes) return Err{AppError::internal("Bundle manifest is too large")};
    }
    auto parsed = json::parse(text);
    if (!parsed.ok()) return Err{AppError::internal(std::move(parsed).error())};
    return std::move(parsed).value();
}

}  // namespace

std::string folder_bundle_manifest(const BundleFolder& folder, std::int64_t lectures_count) {
    // Absent fields are written as null rather than left out, so the folder object has the same
    // four keys in every bundle.
    json::Value manifest = {
        {"folder",
         {{"color", folder.color ? json::Value(*folder.color) : json::Value()},
          {"description", folder.description ? json::Value(*folder.description) : json::Value()},
          {"icon", folder.icon ? json::Value(*folder.icon) : json::Value()},
          {"name", folder.name}}},
        {"lectures_count", lectures_count},
        {"type", "folder_bundle"},
        {"version", 1},
    };
    return json::to_pretty(manifest);
}

AppResult<std::string> folder_bundle_zip(std::string_view manifest) {
    ZipError err;
    // A null buffer of size 0 starts an empty memory source that grows as the archive is written
    // into it.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err.e);
    if (!target) return Err{AppError::internal(err.text())};
    zip_t* z = zip_open_from_source(target, ZIP_TRUNCATE, &err.e);
    if (!z) {
        // The archive takes over the source only when the open succeeds, so on failure it is still
        // ours to free.
        zip_source_free(target);
        return Err{AppError::internal(err.text())};
    }
    // The archive's own source is kept past zip_close, which writes into it.
    zip_source_keep(target);
    // Releases the archive and the extra reference kept above. It may be used only until zip_close
    // succeeds, because `z` is gone after that.
    auto fail = [&](std::string text) -> AppResult<std::string> {
        zip_discard(z);
        zip_source_free(target);
        return Err{AppError::internal(std::move(text))};
    };
    // The final 0 tells libzip not to free the data, and no copy is made. The manifest must stay
    // alive until zip_close, which is when it is read and compressed.
    zip_source_t* entry = zip_source_buffer(z, manifest.data(), manifest.size(), 0);
    if (!entry) return fail(zip_strerror(z));
    const zip_int64_t index = zip_file_add(z, kManifest, entry, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Adding passes the entry source to the archive only on success; after that, freeing it
        // here would release it twice.
        zip_source_free(entry);
        return fail(zip_strerror(z));
    }
    if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0)
        return fail(zip_strerror(z));
    // A failed close leaves the archive open, so `fail` can still discard it.
    if (zip_close(z) != 0) return fail(zip_strerror(z));

    std::string bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target, &st) != 0 || zip_source_open(target) != 0) {
        // The message belongs to the source, so it is copied before the source is freed.
        std::string text = zip_error_strerror(zip_source_error(target));
        zip_source_free(target);
        return Err{AppError::internal(std::move(text))};
    }
    bytes.resize(st.size);
    const zip_int64_t n = zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    // The source is already released, so both outcomes leave nothing behind. The sign is tested
    // before the cast, and a short read counts as a failure.
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
        return Err{AppError::internal("Failed to read the written archive")};
    return bytes;
}

AppResult<json::Value> parse_folder_bundle(std::string_view bytes, const BundleLimits& limits) {
    ZipError err;
    // The bytes are borrowed, not copied. That holds because the archive is closed before this
    // function returns, and the result is a parsed value of its own.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err.e);
    if (!src) return Err{AppError::internal(err.text())};
    ZipPtr z(zip_open_from_source(src, ZIP_CHECKCONS | ZIP_RDONLY, &err.e));
    if (!z) {
        zip_source_free(src);
        return Err{AppError::internal(open_error_text(&err.e))};
    }
    return parse_archive(z.get(), limits);
}

AppResult<json::Value> read_folder_bundle_zip(std::string_view src, const storage::MediaScope& scope,
                                              const BundleLimits& limits) {
    // c_str() ends at the first NUL for the system call, so a longer path would be checked under
    // one name and opened under another.
    if (src.find('\0') != std::string_view::npos) return Err{AppError::internal("path contains NUL")};
    const std::string path(src);
    if (storage::is_database_file(path, scope))
        return Err{AppError::internal("refusing to read the program's database")};
    // Opened here rather than by libzip, so a missing file is told apart from a missing entry;
    // non-blocking so that a FIFO cannot hang the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Err{as_internal(AppError::io_errno(errno))};
    struct stat st {};
    // The open descriptor is examined, not the path, so the answer concerns the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A directory can be opened for reading, so its error has to be made here. A failed fstat
        // leaves the zeroed `st`, which is no directory, and ends like a FIFO with the text for
        // something that is not a zip archive.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return Err{AppError::internal(err == EISDIR ? AppError::io_errno(err).message() : zip_code_text(ZIP_ER_NOZIP))};
    }
    int code = 0;
    ZipPtr z(zip_fdopen(fd, ZIP_CHECKCONS | ZIP_RDONLY, &code));
    // libzip owns the descriptor once the open succeeds and closes it itself; only after a failure
    // is closing it left to us.
    if (!z) {
        ::close(fd);
        return Err{AppError::internal(zip_code_text(code))};
    }
    return parse_archive(z.get(), limits);
}

}  // namespace lumora::exports
