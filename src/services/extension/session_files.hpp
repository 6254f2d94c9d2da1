// The recording files of one extension session and who may touch them: chunk appends (inline
// on the receiving channel), uploads over the HTTP server and the end-of-recording pipeline all
// go through here, under one lock per session.
//
//   <temp>/{session}.webm             the video, appended by CHUNK_READY or replaced by /upload
//   <temp>/transcript/{session}.webm  the separate audio track, filled the same way
//
// A folder per track, so that no session id can name another session's file (the video of a
// session "x_transcript" is not the audio of "x").
//
// When the pipeline moves a file away it marks it "taken" under the same lock. A chunk or an
// upload that arrives later is counted and refused instead of starting a new file that no
// pipeline would ever read; a new SESSION_START for the id clears the marks. The table is
// process-wide and keyed by the temp folder and the session id; an entry stays for the life of
// the process (a few bytes per recording).
//
// One pipeline per session at a time: begin_pipeline answers false while another run holds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace lumora::extension {

enum class RecordingFile { Video, Transcript };

// <temp>/{session}.webm or <temp>/transcript/{session}.webm.
std::filesystem::path recording_file(const std::filesystem::path& temp_dir, std::string_view session_id,
                                     RecordingFile which);

enum class AppendOutcome { Written, Taken, Failed };

struct LateWrite {
    AppendOutcome outcome = AppendOutcome::Written;
    std::uint64_t late_count = 0;  // refused writes of the session so far (Taken only)
    int error = 0;                 // the errno of a Failed append
};

// Appends `bytes` to the session's file (created 0600) under the session's lock, or refuses
// them when the pipeline has taken that file. The chunk lands whole or not at all: a write
// that fails part-way (disk full, I/O error) is cut back to the file's size before it, so the
// file always ends on a chunk boundary. Only a regular file is written: a FIFO, a device or a
// link planted at the name is refused without blocking (Failed).
LateWrite append_recording_chunk(const std::filesystem::path& temp_dir, const std::string& session_id,
                                 RecordingFile which, std::string_view bytes);

// Runs `work` under the session's lock unless the file was taken; Taken (with the count) when
// it was, else Written (whatever `work` did).
LateWrite with_recording_file(const std::filesystem::path& temp_dir, const std::string& session_id,
                              RecordingFile which, const std::function<void()>& work);

// Runs `take` under the session's lock and marks `which` taken, whatever `take` did.
void take_recording_file(const std::filesystem::path& temp_dir, const std::string& session_id, RecordingFile which,
                         const std::function<void()>& take);

// A new recording under the id: both marks cleared.
void reopen_session_files(const std::filesystem::path& temp_dir, const std::string& session_id);

// Claims the session for one pipeline run; false while another run holds it.
bool begin_pipeline(const std::filesystem::path& temp_dir, const std::string& session_id);
void end_pipeline(const std::filesystem::path& temp_dir, const std::string& session_id);

}  // namespace lumora::extension
