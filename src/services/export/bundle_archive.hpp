// The folder bundle's archive: a ZIP file with the one Deflate entry "manifest.json", and the
// manifest's text. No database and no destination rules here (bundle.hpp has the commands), so
// the reader is fuzzed on its own. Every error is Internal with the error's own text.
//
// manifest.json, pretty-printed with keys in byte order at every level:
//   { "folder": {"color", "description", "icon", "name"}, "lectures_count": N,
//     "type": "folder_bundle", "version": 1 }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

// What a bundle reader accepts. A breach is refused before the manifest is parsed, each with
// its own text (in brackets).
struct BundleLimits {
    std::size_t max_entries = 10'000;               // ["Bundle has too many entries"]
    std::uint64_t max_total_bytes = 100'000'000;    // declared uncompressed sizes, summed
                                                    // ["Bundle is too large when unpacked"]
    std::uint64_t max_manifest_bytes = 10'000'000;  // counted on the bytes inflated
                                                    // ["Bundle manifest is too large"]
};
// Entry names are refused when they could leave a folder they were unpacked into: absolute
// ["Bundle entry has an absolute path"], a ".." component ["Bundle entry leaves its folder"],
// a backslash ["Bundle entry name holds a backslash"], a NUL ["Bundle entry name holds a NUL"]
// or a symbolic link ["Bundle entry is a symbolic link"] (libzip 1.7 already turns a NUL in a
// name into a blank). Two entries of one name are refused too ["Bundle holds two entries of
// the same name"].

// The manifest text of a folder.
struct BundleFolder {
    std::string name;
    std::optional<std::string> description, color, icon;
};
std::string folder_bundle_manifest(const BundleFolder& folder, std::int64_t lectures_count);

// The ZIP archive's bytes: the one entry "manifest.json" (UTF-8 name, Deflate level 6), built
// in memory. Error: the archive writer's text.
AppResult<std::string> folder_bundle_zip(std::string_view manifest);

// The parsed manifest.json of the archive `bytes`: libzip's texts for what is not a consistent
// ZIP archive ("Not a zip archive", …) or has no "manifest.json" ("No such file"), the limit
// texts above, then the JSON parser's text with line and column.
AppResult<json::Value> parse_folder_bundle(std::string_view bytes, const BundleLimits& limits = {});

// The same for the file `src`, read through its own descriptor: "path contains NUL", the OS
// text when it cannot be opened ("Is a directory (os error 21)" for a folder; anything else
// that is not a regular file reads as "Not a zip archive"). A database file of `scope`, by any
// name, is refused before it is opened ("refusing to read the program's database"): closing a
// descriptor of it would drop the process's locks on it.
AppResult<json::Value> read_folder_bundle_zip(std::string_view src, const storage::MediaScope& scope,
                                              const BundleLimits& limits = {});

}  // namespace lumora::exports
