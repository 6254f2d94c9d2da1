#include "services/extension/snapshots.hpp"

#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdio>

#include "core/base64.hpp"
#include "core/ids.hpp"
#include "core/image_header.hpp"
#include "core/time.hpp"
#include "database/pool.hpp"
#include "services/storage/files.hpp"

namespace lumora::extension {
namespace fs = std::filesystem;

namespace {

constexpr int kKeyFrameBits = 11;
constexpr const char* kSlideChange = "slide_change";

void stderr_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Marks the key frame and starts its OCR task.
void make_key_frame(BridgeHost& host, db::Pool& pool, const fs::path& file, const std::string& session_id,
                    const std::string& id, std::uint64_t hash) {
    if (!host.frames().mark_key_frame(pool, id, hash, kSlideChange).ok()) return;
    auto shared = host.pool();
    host.post([&host, shared, file, session_id, id] {
        if (shared) classify_live_key_frame(host, *shared, file, session_id, id);
    });
}

}  // namespace

std::string phash_text(std::uint64_t hash) {
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(hash));
    return buf;
}

std::uint64_t read_phash(std::string_view text) {
    while (text.starts_with("0x")) text.remove_prefix(2);
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return v;
}

bool is_new_key_frame(std::uint64_t previous, std::uint64_t hash) {
    return std::popcount(previous ^ hash) >= kKeyFrameBits;
}

void save_extension_snapshot(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                             const json::Value& payload) {
    if (!payload.is_object()) return;
    const auto it = payload.find("imageBase64");
    if (it == payload.end() || !it->is_string()) return;
    auto bytes = base64::decode_strict(it->get_ref<const std::string&>());
    if (!bytes.ok()) return;
    const fs::path root = host.default_root();
    if (root.empty() || !ids::is_valid_session_id(session_id)) return;
    const fs::path folder = root / "Data" / "screenshots" / session_id;
    (void)storage::make_private_dirs(folder);
    const std::string id = ids::new_uuid_v4();
    const fs::path file = folder / (id + ".png");
    if (!write_private_file(file, *bytes)) return;
    {
        auto conn = pool.acquire();
        if (!conn.ok()) return;
        auto inserted =
            (*conn)
                ->prepare("INSERT OR IGNORE INTO screenshots (id, lecture_id, file_path, captured_at) VALUES (?, ?, ?, ?)")
                .bind(1, id)
                .bind(2, session_id)
                .bind(3, file.string())
                .bind(4, timeutil::now_epoch_ms())
                .execute();
        if (!inserted.ok()) return;
    }
    // The size an image announces is checked before anything decodes it.
    auto hash = image::acceptable_for_decoding(*bytes)
                    ? host.frames().average_hash_image(file)
                    : AppResult<std::uint64_t>(Err{AppError::internal(
                          "Failed to open image for hashing: not a PNG or JPEG image of an acceptable size")});
    if (!hash.ok()) {
        stderr_line("[FrameSelector] hash failed for " + file.string() + ": " + hash.error().display());
        make_key_frame(host, pool, file, session_id, id, 0);
        return;
    }
    std::optional<std::string> previous;
    {
        auto conn = pool.acquire();
        if (!conn.ok()) return;
        auto row = (*conn)
                       ->prepare("SELECT phash FROM screenshots WHERE lecture_id = ? AND is_key_frame = 1 AND phash IS "
                                 "NOT NULL ORDER BY captured_at DESC LIMIT 1")
                       .bind(1, session_id)
                       .first_row<std::string>();
        if (!row.ok()) return;
        previous = std::move(*row);
    }
    if (!previous || is_new_key_frame(read_phash(*previous), *hash)) {
        make_key_frame(host, pool, file, session_id, id, *hash);
        return;
    }
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    (void)(*conn)
        ->prepare("UPDATE screenshots SET phash = ?, is_key_frame = 0 WHERE id = ?")
        .bind(1, phash_text(*hash))
        .bind(2, id)
        .execute();
}

void classify_live_key_frame(BridgeHost& host, db::Pool& pool, const fs::path& image, const std::string& session_id,
                             const std::string& screenshot_id) {
    if (!host.frames().run_screenshot_ocr(pool, session_id, image).ok()) return;
    std::optional<std::string> text;
    {
        auto conn = pool.acquire();
        if (!conn.ok()) return;
        auto row = (*conn)
                       ->prepare("SELECT ocr_text FROM screenshots WHERE id = ?")
                       .bind(1, screenshot_id)
                       .first_row<std::optional<std::string>>();
        if (!row.ok() || !*row || !**row) return;
        text = std::move(**row);
    }
    (void)host.frames().update_change_reason(pool, screenshot_id, *text);
}

}  // namespace lumora::extension
