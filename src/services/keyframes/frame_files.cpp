/*
 * Turns the path text of a stored frame into a file, checks that file against the media scope and
 * reads or hashes it within a size cap. The two frame_files() functions gather the roots and the
 * scope; after that hash() goes through read(), and read() through locate(). locate() only picks a
 * candidate path and grants nothing: admission is decided in read(), on the resolved path.
 */
#include "services/keyframes/frame_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/known_folders.hpp"
#include "services/keyframes/hash.hpp"

namespace lumora::keyframes {
namespace fs = std::filesystem;

namespace {

// Presents a fixed set of paths as a storage host, for a caller that has only a database. Setting
// a root is ignored and there is no capture state.
class FixedHost final : public storage::StorageHost {
public:
    explicit FixedHost(storage::StoragePaths paths) : paths_(std::move(paths)) {}
    storage::StoragePaths paths() const override { return paths_; }
    void set_storage_root(fs::path) override {}
    std::shared_ptr<CaptureState> capture() const override { return nullptr; }

private:
    storage::StoragePaths paths_;
};

}  // namespace

fs::path FrameFiles::locate(const std::string& stored) const {
    const fs::path p(stored);
    if (stored.empty() || p.is_absolute()) return p;
    // With "keyframes/a.png" the candidates are <default root>/Data/keyframes/a.png, then the same
    // below the root in use. When neither exists the default one is returned, and the failure
    // surfaces in read().
    const fs::path in_default = default_root / "Data" / p;
    if (root.empty() || root == default_root) return in_default;
    // The error_code overloads do not throw; a path that cannot be examined counts as absent.
    std::error_code ec;
    if (fs::exists(in_default, ec)) return in_default;
    const fs::path in_root = root / "Data" / p;
    if (fs::exists(in_root, ec)) return in_root;
    return in_default;
}

AppResult<std::string> FrameFiles::read(const std::string& stored, std::uint64_t cap) const {
    auto os_error = [](int err) { return AppError::internal(AppError::io_errno(err).message()); };
    // The system call would take a NUL byte for the end of the name and open another file.
    if (stored.find('\0') != std::string::npos) return Err{os_error(ENOENT)};
    // Links are resolved before the scope is asked, and the path that was admitted is the one
    // opened below.
    const auto where = storage::resolved(locate(stored));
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
    const auto too_large = [&] {
        return AppError::internal("the file is larger than " + std::to_string(cap) + " bytes");
    };
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (static_cast<std::uint64_t>(st.st_size) > cap) return Err{too_large()};
    // One byte more than the size, to see a file that grew past the cap while being read.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t held = 0;
    while (true) {
        // A full buffer does not yet mean the end of the file. A file of 100 bytes starts with
        // 101; if it grows and fills them, the buffer becomes 203, but never more than cap + 1.
        // That one extra byte is enough to prove the cap was passed.
        if (held == bytes.size()) {
            if (held > cap) return Err{too_large()};
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(2 * held + 1, cap + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{os_error(errno)};
        }
        if (n == 0) break;
        held += static_cast<std::size_t>(n);
    }
    if (held > cap) return Err{too_large()};
    bytes.resize(held);
    return bytes;
}

AppResult<std::uint64_t> FrameFiles::hash(const std::string& stored) const {
    auto bytes = read(stored, kMaxImageFileBytes);
    if (!bytes.ok()) {
        // The cap's text of the hash itself, so both ways of reading say the same.
        if (bytes.error().message().starts_with("the file is larger than"))
            return Err{AppError::internal(std::string(kHashFailedPrefix) + "the file is larger than 20 MiB")};
        return Err{AppError::internal(std::string(kHashFailedPrefix) + bytes.error().message())};
    }
    // The stored text, not the resolved path, is passed as the name, because the hash judges the
    // image format by the name's extension.
    return average_hash_bytes(*bytes, stored);
}

std::optional<std::uint64_t> stored_hash(const db::Statement& row, int column) {
    if (row.column_type(column) != SQLITE_TEXT) return std::nullopt;
    return read_hash_text(row.text_view(column));
}

AppResult<FrameFiles> frame_files(const storage::StorageHost& host, db::Pool& pool) {
    FrameFiles files;
    const auto paths = host.paths();
    files.default_root = paths.default_root;
    files.root = paths.root;
    LUMORA_TRY(files.scope, storage::media_scope(host, &pool));
    return files;
}

AppResult<FrameFiles> frame_files(db::Pool& pool) {
    storage::StoragePaths paths;
    paths.root = pool.path().parent_path().parent_path();  // <root>/Data/lumora.sqlite
    if (auto docs = platform::documents_dir(platform::XdgEnv::from_process())) paths.default_root = *docs / "LUMORA";
    // Without a Documents folder both roots are equal, so locate() looks in one place only.
    if (paths.default_root.empty()) paths.default_root = paths.root;
    return frame_files(FixedHost(paths), pool);
}

}  // namespace lumora::keyframes
