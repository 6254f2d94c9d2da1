// Snapshots of the recorded tab (METADATA_READY) and the live key-frame choice.
//
// save_extension_snapshot: payload.imageBase64 (a string, strict Base64) is written as
// <root>/Data/screenshots/{session}/{uuid}.png (0600, folders 0700), then a screenshots row
// (INSERT OR IGNORE; a failed insert leaves the file). Its average hash decides the key frame:
// 11 or more of 64 bits different from the lecture's latest key frame that has a hash (never
// the latest snapshot), or no such key frame, make it a key frame ("slide_change"), and its
// text is then read by OCR in a task of its own (classify_live_key_frame). A hash failure
// writes "[FrameSelector] hash failed for {path}: {error}" to standard error and still makes
// the snapshot a key frame with the hash 0; so does an image that is not a PNG or JPEG whose
// header announces an acceptable size (core/image_header.hpp), which is never decoded. Nothing
// is reported to anyone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "services/extension/host.hpp"

namespace lumora::extension {

// The intelligence pipeline's image services used here.
class FrameServices {
public:
    // The 64-bit average hash of an image file.
    virtual AppResult<std::uint64_t> average_hash_image(const std::filesystem::path& image) = 0;
    // Makes a screenshot a key frame with its hash and change reason.
    virtual AppResult<void> mark_key_frame(db::Pool& pool, const std::string& screenshot_id, std::uint64_t hash,
                                           const std::string& change_reason) = 0;
    // Reads the text of the screenshot stored at `image` and stores it on its row.
    virtual AppResult<void> run_screenshot_ocr(db::Pool& pool, const std::string& lecture_id,
                                               const std::filesystem::path& image) = 0;
    // Classifies `text` and stores the key frame's change reason.
    virtual AppResult<void> update_change_reason(db::Pool& pool, const std::string& screenshot_id,
                                                 const std::string& text) = 0;

protected:
    ~FrameServices() = default;
};

// "0x" and 16 lower-case hexadecimal digits.
std::string phash_text(std::uint64_t hash);
// A stored hash: every leading "0x" removed, the rest read as hexadecimal; 0 when unreadable.
std::uint64_t read_phash(std::string_view text);
// Whether `hash` differs from `previous` in 11 or more bits.
bool is_new_key_frame(std::uint64_t previous, std::uint64_t hash);

void save_extension_snapshot(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                             const json::Value& payload);
void classify_live_key_frame(BridgeHost& host, db::Pool& pool, const std::filesystem::path& image,
                             const std::string& session_id, const std::string& screenshot_id);

}  // namespace lumora::extension
