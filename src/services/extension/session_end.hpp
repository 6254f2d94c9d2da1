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
// so a chunk that arrives afterwards is refused instead of filling a new temp file.
//
// Nothing a run has been told is lost on a crash or a busy database: a marker
// <temp>/{id}.pipeline (holding durationMs, locked while the run lives) stays from the start
// of the run until it has ended, and the lecture row is made if SESSION_START never stored
// one; the video and the duration are written by one statement, retried while the database is
// busy, and a run that still cannot write them stops there and leaves its marker. A video
// already in <Data>/videos/{id}.webm (moved by a run that died) is taken as it is.
//
// Late stops: a SESSION_STOP for a session whose lecture already names its video, with no
// new recording in temp, is ignored and logged, whatever its duration; the "under one second"
// deletion applies only to a lecture without a video, notes, transcripts, screenshots or
// artifacts of its own.
//
// Recovery (recover_interrupted_recordings, run at start-up and then every minute): the run of
// every abandoned marker is finished, and a recording that no stop ever came for (its video
// temp file silent for RecoveryOptions::silence, 10 minutes, and its session quiet) goes
// through the same pipeline with the duration ffprobe reads from the file. The window is not
// brought forward for these, and nothing is deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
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

// Who ended the recording: the extension's SESSION_STOP, or the recovery of a run or a
// recording that no stop will finish.
enum class StopOrigin { Extension, Recovery };

void run_session_end_pipeline(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                              const std::filesystem::path& temp_dir, std::uint32_t duration_ms,
                              const PipelineTiming& timing = {}, StopOrigin origin = StopOrigin::Extension);

// Step 9. The audio: the transcript temp file (renamed to the work file
// <temp>/work/{id}.webm under the session's lock), else the saved video
// (copied there); neither: nothing happens. Emits "transcribing", uploads the work file (only
// a file inside the storage roots' media folders is sent), asks the models
// (gemini::transcribe_uploaded_recording with the candidates, else the six defaults) and
// stores the transcript (model_used 'gemini-3.5-flash-lite'), emitting `transcript_update`
// and `refresh_lectures`. A failure emits the "error" status ("Upload failed: {debug form}",
// "Transcription failed: {debug form}") and sets `state.aborted`. The work file is deleted
// after every upload attempt.
void transcribe_recording(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                          const std::filesystem::path& temp_dir, PipelineState& state, const PipelineLog& log);

// The length of a recording file in milliseconds as ffprobe reads it (the container's
// duration, else the end of its last packet); nothing when it cannot tell.
std::optional<std::uint32_t> probe_duration_ms(const std::filesystem::path& file);

struct RecoveryOptions {
    // How long a recording file must have been silent before it counts as interrupted.
    std::chrono::seconds silence{600};
    // Whether the session's extension was heard from lately (a chunk or a heartbeat naming it).
    std::function<bool(const std::string&)> active;
    PipelineTiming timing;
};

// Finishes, one after the other on the calling thread, what no stop will: the run of each
// abandoned marker, and each video temp file silent for `options.silence` (see above).
// Answers the sessions whose recording is now in its lecture.
std::vector<std::string> recover_interrupted_recordings(BridgeHost& host, db::Pool& pool,
                                                        const std::filesystem::path& default_root,
                                                        const RecoveryOptions& options = {});

}  // namespace lumora::extension
