// Key frames over a whole lecture: the batch selection behind extract_keyframes and the scene
// count behind analyze_video_scenes. Both compare the hashes stored in `phash` (hash.hpp).
//
// Batch selection (select_key_frames), frames in captured_at order:
//   - each frame's distance is that to the reference R (absent at first): 100 when the
//     frame's stored hash or R is absent (NULL or a text that does not read), else the
//     Hamming distance; at 11 or more the frame is a candidate and R becomes its hash, even
//     an absent one (so the next hashed frame again gets 100);
//   - the budget: 80 key frames per hour between the first and the last capture, truncated,
//     never fewer than 30 nor more than 150;
//   - the candidates with the largest distances (ties in time order) within the budget become
//     the key frames: is_key_frame is written 1 or 0 on every frame read, in one BEGIN
//     IMMEDIATE transaction; a failing update is skipped. phash and change_reason stay, and
//     no image is decoded.
//   - the answer: the lecture's key frames as they now stand, in captured_at order.
//
// Scene count (count_scene_changes): the number of frames, and the number of scene changes
// walking them in captured_at order (the first frame with a hash counts as one). A frame
// without a stored hash is hashed now (its file read through FrameFiles) and the hash stored
// (a failing update is ignored); one whose image does not hash counts among the frames only.
// A stored text that does not read counts as the hash 0. is_key_frame and change_reason stay.
//
// Errors: the first and the last query fail as Database (shown as "Database error: …").
// Call from the blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/keyframes/frame_files.hpp"
#include "types/records/lecture_content.hpp"

namespace lumora::keyframes {

// The distance of a frame that has nothing to be compared with; above every real one (≤ 64).
inline constexpr unsigned kNoComparison = 100;

// The number of key frames a lecture whose captures span first..last (ms) may keep.
std::size_t key_frame_budget(std::int64_t first_ms, std::int64_t last_ms);

AppResult<std::vector<records::Screenshot>> select_key_frames(db::Pool& pool, const std::string& lecture_id);

struct SceneCount {
    std::uint64_t frames = 0;
    std::uint64_t changes = 0;
};
AppResult<SceneCount> count_scene_changes(db::Pool& pool, const FrameFiles& files, const std::string& lecture_id);

}  // namespace lumora::keyframes
