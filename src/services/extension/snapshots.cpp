/*
 * Turns one snapshot payload into a private PNG file, a screenshots row and, when the frame
 * selection keeps it, a queued OCR job. The steps run in this order because the later ones refer
 * to the id and path made earlier. A failed step from the file write on ends the call silently and
 * leaves what was already stored.
 */
#include "services/extension/snapshots.hpp"

#include "core/base64.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/busy_retry.hpp"
#include "database/pool.hpp"
#include "services/keyframes/frame_selector.hpp"
#include "services/ocr/queue.hpp"
#include "services/storage/files.hpp"

namespace lumora::extension {
namespace fs = std::filesystem;

void save_extension_snapshot(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                             const json::Value& payload) {
    if (!payload.is_object()) return;
    const auto it = payload.find("imageBase64");
    if (it == payload.end() || !it->is_string()) return;
    auto bytes = base64::decode_strict(it->get_ref<const std::string&>());
    if (!bytes.ok()) return;
    const fs::path root = host.default_root();
    // The id becomes a folder name below, so it is checked before it joins a path.
    if (root.empty() || !ids::is_valid_session_id(session_id)) return;
    const fs::path folder = root / "Data" / "screenshots" / session_id;
    (void)storage::make_private_dirs(folder);
    const std::string id = ids::new_uuid_v4();
    const fs::path file = folder / (id + ".png");
    // A folder that could not be created is noticed here, when the write fails.
    if (!write_private_file(file, *bytes)) return;
    const auto captured_at = timeutil::now_epoch_ms();
    // The id and the time are fixed outside the lambda, so a retry inserts the same row; the
    // connection is acquired inside it, anew for each attempt.
    auto inserted = db::retry_while_busy([&]() -> AppResult<std::int64_t> {
        LUMORA_TRY(auto conn, pool.acquire());
        return conn->prepare("INSERT OR IGNORE INTO screenshots (id, lecture_id, file_path, captured_at) VALUES (?, ?, ?, ?)")
            .bind(1, id)
            .bind(2, session_id)
            .bind(3, file.string())
            .bind(4, captured_at)
            .execute();
    });
    if (!inserted.ok()) return;
    // The files are read only inside the storage roots' media folders, the image's header
    // checked before anything decodes it.
    auto files = host.frame_files(pool);
    if (!files.ok()) return;
    auto key_frame = keyframes::process_new_frame(pool, *files, session_id, id, file.string());
    if (!key_frame.ok() || !*key_frame) return;
    auto shared = host.pool();
    if (!shared) return;
    // The lambda holds host by reference, so host must outlive its last call.
    ocr::enqueue_key_frame_ocr([&host](UniqueTask task) { host.post(std::move(task)); }, std::move(shared),
                               std::move(*files), session_id, id, file.string());
}

}  // namespace lumora::extension
