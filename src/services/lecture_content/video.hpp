// A lecture's video file: forgetting it (and removing it when it lies in the storage folders)
// and cutting segments out of it with ffmpeg's concat demuxer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"
#include "types/args/library.hpp"

namespace lumora::lecture_content {

inline constexpr const char* kTrimFailed = "Failed to trim video";
inline constexpr const char* kVideoNotFound = "Video file not found";

// A stretch of the recording to keep, in milliseconds.
struct KeptStretch {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    bool operator==(const KeptStretch&) const = default;
};

// The stretches left when `segments` are cut out of a recording of `duration_ms`: segments
// sorted by start (stable), a cursor from 0 that adds the gap before each segment and then
// moves to the larger of itself and the segment's end, and the rest up to the duration.
// Overlapping, touching and unordered segments merge; nothing is clamped.
std::vector<KeptStretch> kept_stretches(std::vector<args::TrimSegment> segments, std::int64_t duration_ms);

// Milliseconds as seconds with three decimals ("1.234", "0.005"); locale-free. `ms` >= 0.
std::string seconds_text(std::int64_t ms);

// The concat list naming `video` (an absolute path) once per stretch; none when the path
// holds a line break, which would end the directive early.
std::optional<std::string> concat_list(const std::filesystem::path& video, const std::vector<KeptStretch>& stretches);

// Removes the lecture's video file when the media scope admits it and clears `video_path`
// (with `updated_at`) whenever the row had a path. Nothing happens for an unknown lecture or
// one without video.
AppResult<void> delete_lecture_video(db::Pool& pool, const storage::MediaScope& scope, const std::string& id);

// Cuts `segments` out of the lecture's video into "<dir>/<id>_trimmed.webm" beside it, points
// the lecture at it and answers its path. The source and the output folder must lie in the
// media folders (a source elsewhere is "Video file not found"). The concat list is a private
// file in the root's Temp folder; the output is written under a temporary name and renamed into
// place only after ffmpeg succeeded (both recorded as scratch in `config_dir`, see
// storage/scratch.hpp). The source file is left as it is.
AppResult<std::filesystem::path> trim_video(db::Pool& pool, const storage::MediaScope& scope,
                                            const std::filesystem::path& config_dir, const std::string& lecture_id,
                                            std::vector<args::TrimSegment> segments);

}  // namespace lumora::lecture_content
