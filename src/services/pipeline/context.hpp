// The material every lecture-level AI feature works from: the lecture's title, course and
// length, its transcripts, its key frames (or a sample of its screenshots) with their OCR
// text and, for the twelve most telling frames, the image bytes, and the live scratchpad.
// Rendered as one Markdown text, the lecture text payload.
//
//   LUMORA_TRY(auto files, pipeline::frame_files(app.ctx(), pool));
//   LUMORA_TRY(auto materials, pipeline::load_lecture_context(pool, files, lecture_id));
//   std::string payload = pipeline::build_lecture_text_payload(materials);
//
// Frame files: the stored `file_path` is read only inside the storage roots' media folders
// (storage/media_scope.hpp), at most 20 MiB a file. A relative path ("keyframes/…", as the
// page's key frames are stored) is found under <default root>/Data, where such files are
// written, or under the current root's Data when it differs and only holds the file there. A
// frame whose file cannot be read keeps its place without an image; the reason goes to
// standard error as "[ContextBuilder] Failed to read frame {path}: {why}".
//
// Statements run one after another on one borrowed connection; nothing is written.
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
#include "services/storage/paths.hpp"
#include "types/records/search.hpp"

namespace lumora::pipeline {

struct ContextTranscript {
    std::string content;
    std::optional<std::string> model_used;
};

struct ContextFrame {
    std::string id;  // "" when the column is NULL
    std::int64_t captured_at = 0;
    std::optional<std::string> change_reason;
    std::optional<std::string> ocr_text;
    std::optional<std::string> image_base64;  // standard alphabet, padded; at most 12 frames carry one
};

struct LectureMaterials {
    std::string lecture_id;
    std::string title;
    std::optional<std::string> course;
    std::int64_t duration_ms = 0;
    std::vector<ContextTranscript> transcripts;  // oldest first
    std::vector<ContextFrame> frames;            // earliest capture first
    std::optional<std::string> live_scratchpad;  // the artifact's content_json as stored
    bool include_transcript = false;
    bool include_visual = false;
};

inline constexpr std::size_t kMaxImageFrames = 12;
inline constexpr std::size_t kMaxSampledScreenshots = 15;
inline constexpr std::uint64_t kMaxFrameFileBytes = 20u << 20;

// Where frame image files may be read.
struct FrameFiles {
    storage::MediaScope scope;
    std::filesystem::path default_data;  // <default root>/Data
    std::filesystem::path current_data;  // <root in use>/Data
};
// The running program's: its roots and, through `pool`, the open database's and the one the
// settings name (when that query fails, the program's roots alone). Never fails.
FrameFiles frame_files(const storage::StorageHost& host, db::Pool& pool);
// For given roots (tests, benchmarks): the first is the default root, the second the one in use.
FrameFiles frame_files_of(const std::filesystem::path& default_root, const std::filesystem::path& root,
                          const std::optional<std::filesystem::path>& database);

// Reads the lecture's material. Errors (Internal): "Lecture {id} not found"; the database's
// text when the lecture row or the transcripts cannot be read. Failing screenshot queries
// count as no frames, a failing scratchpad read as no scratchpad, an unreadable file as no image.
AppResult<LectureMaterials> load_lecture_context(db::Pool& pool, const FrameFiles& files,
                                                 const std::string& lecture_id);

// The lecture text payload: "# Lecture: …", "Course: …", "Duration: ~N minutes", an empty
// line, then the scratchpad, transcript and visual sections, joined by "\n".
std::string build_lecture_text_payload(const LectureMaterials& materials);

// Copies of the frames whose OCR text does not nearly repeat (word-set Jaccard above 0.85)
// the last kept frame that had text; frames without text are always kept.
std::vector<ContextFrame> select_distinct_frames(const std::vector<ContextFrame>& frames);

// The payload with its frame count and content flags (markers looked for in the lower-cased
// payload).
records::LectureContext lecture_context_of(const LectureMaterials& materials);

// One question over the lecture: `prompt`, "\n\nMeeting Content:\n", the transcripts and the
// slide text, with every loaded image as "image/png"; answered by the multimodal fallback chain.
AppResult<std::string> multimodal_summary(db::Pool& pool, const FrameFiles& files, const std::string& lecture_id,
                                          const std::string& prompt, const std::string& system_instruction);

}  // namespace lumora::pipeline
