// The packaged front end: every file of the front end's dist/ folder, Brotli-compressed at
// build time (cmake/embed.cmake, tools/embed_assets.cpp) and linked into the program.
// Lookups take the path part of a request as it stands (no decoding) and fall back to the
// entry page, so every client-side route loads index.html.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumora::app {

struct PackagedFile {
    std::string_view path;  // "/index.html", "/assets/index-1a2b3c4d.js", …
    std::uint64_t offset;   // of the compressed block in the blob (identical files share one)
    std::uint64_t compressed_size;
    std::uint64_t raw_size;
    std::string_view content_type;
};

struct ServedAsset {
    std::string path;  // the entry that answered
    std::string content_type;
    std::string body;
};

class EmbeddedAssetTable {
public:
    // `files` sorted by path (byte order).
    EmbeddedAssetTable(std::span<const PackagedFile> files, std::span<const unsigned char> blob)
        : files_(files), blob_(blob) {}

    std::span<const PackagedFile> files() const { return files_; }
    const PackagedFile* find(std::string_view path) const;
    // The file's bytes, decompressed afresh; nothing when the block is damaged or its size
    // differs from the recorded one.
    std::optional<std::string> decompress(const PackagedFile& file) const;

    // Answers a request path (query and fragment are cut off here): the empty path is
    // "/index.html"; otherwise the path, the path + ".html", the path + "/index.html", then
    // "/index.html". A damaged entry counts as missing. Nothing only without an entry page.
    std::optional<ServedAsset> serve(std::string_view request_path) const;

private:
    std::span<const PackagedFile> files_;
    std::span<const unsigned char> blob_;
};

// The table linked into the program (generated at build time).
const EmbeddedAssetTable& embedded_assets();

}  // namespace lumora::app
