// Snapshots of the recorded tab (METADATA_READY) and the live key-frame choice.
//
// save_extension_snapshot: payload.imageBase64 (a string, strict Base64) is written as
// <root>/Data/screenshots/{session}/{uuid}.png (0600, folders 0700), then a screenshots row
// (INSERT OR IGNORE; a failed insert leaves the file). The key-frame selection decides
// whether it is a key frame (keyframes::process_new_frame, the one decision the commands use
// too: 11 or more of 64 bits different from the lecture's latest key frame with a hash, or no
// such key frame; an image that does not hash is a key frame with the hash 0). A new key
// frame's text is then read on the blocking pool through the OCR queue, and its change reason
// classified from that text (ocr::enqueue_key_frame_ocr). Nothing is reported to anyone.
#pragma once

#include <string>

#include "json/value.hpp"
#include "services/extension/host.hpp"

namespace lumora::extension {

void save_extension_snapshot(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                             const json::Value& payload);

}  // namespace lumora::extension
