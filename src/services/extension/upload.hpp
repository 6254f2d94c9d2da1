// Raw recordings uploaded over the HTTP server's POST /upload: the body replaces the session's
// file in the bridge's temporary folder (<default root>/Data/temp/{session}.webm, or
// transcript/{session}.webm when the type is exactly "transcript"), the same files that the
// extension's CHUNK_READY messages fill.
//
// The body goes to a temporary file beside the target, which is then renamed over it, so a
// reader (the end-of-recording pipeline) sees the old file or the whole new one. Blocking file
// work: call from the blocking pool.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace lumora::extension {

inline constexpr std::string_view kUploadTaken =
    "Failed to create file: the recording of this session was already finished";

struct UploadAnswer {
    int status = 200;
    std::string body;  // text/plain; empty on success
};

// 400 "Invalid sessionId: it must be a single file name" when the id breaks the session-id rule
// (ids::is_valid_session_id), nothing written or logged. 500 with "Failed to create temp
// directory: {error}", "Failed to create file: {error}", "Failed to write to file: {error}" or
// "Failed to flush file: {error}" ({error} the OS text, "… (os error N)"), or kUploadTaken
// once the end-of-recording pipeline has taken the session's file (session_files.hpp). `log` receives the
// lines "Received upload for session: …" and "Successfully saved upload to {path}".
UploadAnswer save_upload(const std::filesystem::path& default_root, std::string_view session_id,
                         std::string_view type, std::string_view body,
                         const std::function<void(std::string_view)>& log);

}  // namespace lumora::extension
