// The end of a recording: SESSION_STOP turns the session's files into a lecture.
//
//   run_session_end_pipeline(host, pool, session_id, temp_dir, duration_ms);   // blocking pool
//
// Order: the window "main" is brought forward on "/lectures/{id}"; a recording under 1000 ms
// ends there (lecture row deleted, both temp files deleted); otherwise the video temp file is
// awaited (50 checks, 100 ms apart), moved to <Data>/videos/{id}.webm (rename; copy, fsync and
// unlink only across file systems) and the lecture's video_path, duration_ms and updated_at
// set. Then "uploading", the transcription (transcribe_recording), the fallback to the stored
// transcript rows, and with a transcript the intelligence job, the key-frame timeline events
// and the transcript vectors (recording_stages.hpp); "complete" and the Markdown auto-export
// on every run that was not aborted.
//
// Events: `navigate_route` (through "main"), `refresh_lectures` (null), `pipeline_progress`
// ({sessionId, status, message} or {sessionId, status "error", error}), `transcript_update`
// ({content, lectureId}). Diagnostics go to <Data>/debug.log, opened once per run (append,
// 0600), one write per line; they name sessions, paths, sizes and error texts, never the
// transcript.
//
// Files: the moves run under the session's lock (session_files.hpp) and mark the file taken,
// so a chunk that arrives afterwards is counted and logged instead of filling a new temp file.
// A marker <temp>/{id}.pipeline (holding durationMs) lives from the start of the run until the
// lecture row names its video; recover_interrupted_recordings finishes what a killed process
// left behind. Every statement's failure is ignored but the transcript insert's, which is
// logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "database/pool.hpp"
#include "services/extension/host.hpp"

namespace lumora::extension {

struct PipelineTiming {
    std::chrono::milliseconds poll_interval{100};
    int polls = 50;
};

// The payload of `pipeline_progress`: sessionId, status, then message, or error alone for
// the status "error".
std::string pipeline_progress_json(std::string_view session_id, std::string_view status, std::string_view text);

// The pipeline's diagnostic log: <Data>/debug.log opened once for appending (created 0600);
// each line is one write of the text and a line feed. Unopenable: lines are dropped.
class PipelineLog {
public:
    explicit PipelineLog(const std::filesystem::path& file);
    ~PipelineLog();
    PipelineLog(const PipelineLog&) = delete;
    PipelineLog& operator=(const PipelineLog&) = delete;
    void line(std::string_view text) const;

private:
    int fd_ = -1;
};

// Pipeline state shared with the transcription.
struct PipelineState {
    std::string transcript;
    bool aborted = false;
};

void run_session_end_pipeline(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                              const std::filesystem::path& temp_dir, std::uint32_t duration_ms,
                              const PipelineTiming& timing = {});

// Step 9. The audio: the transcript temp file (renamed to the work file
// <temp>/{id}_transcript_proc_{ms}.webm under the session's lock), else the saved video
// (copied there); neither: nothing happens. Emits "transcribing", uploads the work file (only
// a file inside the storage roots' media folders is sent), asks the models
// (gemini::transcribe_uploaded_recording with the candidates, else the six defaults) and
// stores the transcript (model_used 'gemini-3.5-flash-lite'), emitting `transcript_update`
// and `refresh_lectures`. A failure emits the "error" status ("Upload failed: {debug form}",
// "Transcription failed: {debug form}") and sets `state.aborted`. The work file is deleted
// after every upload attempt.
void transcribe_recording(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                          const std::filesystem::path& temp_dir, PipelineState& state, const PipelineLog& log);

// Start-up: for each marker <temp>/{id}.pipeline left by a killed run whose lecture names no
// video yet, the video temp file is moved into place and video_path, duration_ms (from the
// marker) and updated_at are set; the marker is removed. Answers the sessions recovered.
std::vector<std::string> recover_interrupted_recordings(db::Pool& pool, const std::filesystem::path& default_root);

}  // namespace lumora::extension
