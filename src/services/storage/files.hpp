// File-system helpers of the storage code: private folders, durable writes, path
// comparison and the folder-size walk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::storage {

// Creates `dir` and its missing ancestors, each new folder with mode 0700 (umask applies);
// existing folders are used as they are and never chmod-ed. Io error (the OS text) on
// failure, also when a file stands where a folder should be.
AppResult<void> make_private_dirs(const std::filesystem::path& dir);

// Flushes a file or folder to disk (fsync); Io error on failure.
AppResult<void> fsync_path(const std::filesystem::path& p);
// fsync of the folder that holds `p` (makes a rename or a new entry durable).
AppResult<void> fsync_parent(const std::filesystem::path& p);

// The permission bits of a file that replace_file creates.
enum class NewFileMode {
    Private,  // 0600
    Shared,   // 0666 under the umask; the bits of the regular file it replaces, if any
};

// Replaces `target` so that a reader sees the old or the new file, never a torn one (also when
// the process is killed half-way): `fill` writes the new content into the open descriptor of a
// temporary file ".lumora-<uuid>.tmp" in the target's folder and answers 0 or an errno; the
// file is then fsynced, renamed over the target and the folder fsynced. A symbolic link at
// `target` is itself replaced, never written through. The temporary file is removed on
// failure. Io error (the OS text) on failure, also when `target` is a folder.
AppResult<void> replace_file(const std::filesystem::path& target, NewFileMode mode,
                             const std::function<int(int fd)>& fill);

// replace_file with `content` as the new bytes.
AppResult<void> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                  NewFileMode mode = NewFileMode::Private);
// Writes all of `content` to `fd` (retrying short writes); 0 or the errno.
int write_all(int fd, std::string_view content);

// `p` without trailing separators ("/a/b/" -> "/a/b"; "/" stays "/").
std::filesystem::path strip_trailing_separators(const std::filesystem::path& p);
// Equality of two roots as the user means it: component by component after stripping
// trailing separators (case-sensitive, no file-system access).
bool same_root(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `inner` lies inside `outer` or equals it, whole components compared (so "/x/ab" is
// not inside "/x/a"). Both should be absolute and normalised.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);
// weakly_canonical without exceptions (falls back to the lexically normal absolute form).
std::filesystem::path canonical_form(const std::filesystem::path& p);

// Total size in bytes of all files below `dir` (sizes of the entries themselves: a symbolic
// link counts its own size and is never followed; folders add nothing of their own). A folder
// that cannot be listed counts 0; entries that cannot be examined are skipped.
std::uint64_t dir_size(const std::filesystem::path& dir);

// a - b, stopping at 0.
constexpr std::uint64_t sub_floor(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace lumora::storage
