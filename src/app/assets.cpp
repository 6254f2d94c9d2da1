/*
 * Looks up packaged files by binary search in a sorted table and unpacks their Brotli blocks from
 * one shared blob. Serving a request tries several keys in turn, and a failed lookup or a failed
 * decompression both move on to the next.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace lumora::app {

const PackagedFile* EmbeddedAssetTable::find(std::string_view path) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), path,
                               [](const PackagedFile& f, std::string_view p) { return f.path < p; });
    // The search yields the first path not less than the wanted one, so equality must still be
    // checked.
    if (it == files_.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> EmbeddedAssetTable::decompress(const PackagedFile& file) const {
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (file.offset > blob_.size() || file.compressed_size > blob_.size() - file.offset) return std::nullopt;
    std::string out(file.raw_size, '\0');
    std::size_t size = out.size();
    const auto rc = BrotliDecoderDecompress(file.compressed_size, blob_.data() + file.offset, &size,
                                            reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != file.raw_size) return std::nullopt;
    return out;
}

std::optional<ServedAsset> EmbeddedAssetTable::serve(std::string_view request_path) const {
    const auto cut = request_path.find_first_of("?#");
    std::string_view path = request_path.substr(0, cut);

    auto attempt = [&](const std::string& key) -> std::optional<ServedAsset> {
        const PackagedFile* f = find(key);
        if (!f) return std::nullopt;
        auto body = decompress(*f);
        if (!body) return std::nullopt;
        return ServedAsset{std::string(f->path), std::string(f->content_type), std::move(*body)};
    };

    if (!path.empty()) {
        const std::string p(path);
        // For "/copilot" the keys are "/copilot", "/copilot.html" and "/copilot/index.html".
        for (const std::string& key : {p, p + ".html", p + "/index.html"}) {
            if (auto a = attempt(key)) return a;
        }
    }
    return attempt("/index.html");
}

}  // namespace lumora::app
