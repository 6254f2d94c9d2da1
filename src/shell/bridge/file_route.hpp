// The bridge's file route: lecture media (videos, screenshots, key frames) read by the pages
// from the storage folders. A desktop window cannot play a <video> from its custom scheme,
// so both front ends load media from the loopback bridge:
//
//   GET|HEAD /file?path=<percent-encoded path>[&key=<file key>]
//
// Checked in this order: Host (403); Origin, when present, is the bridge's own or the
// desktop pages' origin (403); the credential, either the per-launch file key in the query
// (the desktop pages: cookies for 127.0.0.1 are not sent from a custom-scheme page) or the
// session cookie (the bridge's own pages) (401); the method (405); then the path:
//   - a relative path is taken from the storage root's Data folder;
//   - the path is resolved (realpath: every symbolic link followed) and must lie strictly
//     inside one of the scope's folders (the program gives the storage roots' media folders),
//     compared on whole components, so a sibling such as ".../videos2" or a link that leads
//     outside is refused (403);
//   - only media types are served (by extension: webm, png, jpg/jpeg, webp), with
//     "X-Content-Type-Options: nosniff" and a sandboxing content-security policy, so nothing
//     served here can run script on the bridge's origin (403 for any other file);
//   - a file that does not exist is 404.
// One byte range ("Range: bytes=…") answers 206 with Content-Range; a range that cannot be
// satisfied answers 416 with "Content-Range: bytes */SIZE"; anything else (no range, a
// malformed or multiple one) answers the whole file with 200. Request addresses are never
// logged: they carry the key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace lumora::bridge {

inline constexpr std::string_view kFileRoute = "/file";

// Where the pages may read files.
struct FileScope {
    std::vector<std::filesystem::path> roots;  // the folders pages may read from (need not exist)
    std::filesystem::path relative_base;       // a relative path is taken from here (<root>/Data)
};
using FileScopeSource = std::function<FileScope()>;

// The media type served for a file name, by its extension (letter case ignored); nothing for
// a kind the route does not serve.
std::optional<std::string_view> media_type_for(std::string_view path);

// "%2F" -> "/"; nothing for a broken escape or a NUL byte ("+" stays "+").
std::optional<std::string> percent_decode(std::string_view text);

enum class FileRefusal { BadRequest /*400*/, Forbidden /*403*/, NotFound /*404*/ };

// The file a page names, resolved (see above): the canonical path of a regular media file
// inside a root, or why not.
Result<std::filesystem::path, FileRefusal> resolve_media_file(std::string_view requested, const FileScope& scope);

struct RangeAnswer {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;  // Partial: the first and the last byte, both inclusive
    std::uint64_t last = 0;
};
// The answer to a Range header (nothing: no header) for a file of `size` bytes.
RangeAnswer parse_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace lumora::bridge
