/*
 * Checks the id, prepares the folders, then replaces the session's recording with the body while
 * holding that session's lock. Two results come back: written tells whether the callback was
 * allowed to run, and replaced tells how the file work went. The step variable, advanced inside
 * the fill callback, picks the message for a failure.
 */
#include "services/extension/upload.hpp"

#include "core/ids.hpp"
#include "services/extension/host.hpp"
#include "services/extension/session_files.hpp"
#include "services/storage/files.hpp"

namespace lumora::extension {

UploadAnswer save_upload(const std::filesystem::path& default_root, std::string_view session_id,
                         std::string_view type, std::string_view body,
                         const std::function<void(std::string_view)>& log) {
    if (!ids::is_valid_session_id(session_id)) return {400, "Invalid sessionId: it must be a single file name"};
    log("Received upload for session: " + std::string(session_id) + ", type: " + std::string(type) +
        ", bytes: " + std::to_string(body.size()));

    const std::filesystem::path dir = bridge_temp_dir(default_root);
    if (dir.empty()) return {500, "Failed to create temp directory: the Documents folder could not be found"};
    if (auto made = storage::make_private_dirs(dir); !made.ok())
        return {500, "Failed to create temp directory: " + made.error().message()};

    const std::string sid(session_id);
    // The comparison is exact, so "Transcript" or an empty type goes to the video file.
    const auto which = type == "transcript" ? RecordingFile::Transcript : RecordingFile::Video;
    const std::filesystem::path target = recording_file(dir, sid, which);
    // For a transcript the parent is a subfolder that the call above did not create; for a video
    // it is the same folder again.
    if (auto made = storage::make_private_dirs(target.parent_path()); !made.ok())
        return {500, "Failed to create temp directory: " + made.error().message()};
    // Which step failed: creating the temporary file happens before `fill` runs; after it,
    // only the flush and the rename remain.
    enum class Step { Create, Write, Flush } step = Step::Create;
    AppResult<void> replaced;
    const auto written = with_recording_file(dir, sid, which, [&] {
        replaced = storage::replace_file(target, storage::NewFileMode::Private, [&](int fd) -> int {
            step = Step::Write;
            if (const int err = storage::write_all(fd, body); err != 0) return err;
            // Reached only when the whole body was written, so an error returned above is still
            // reported as a write failure.
            step = Step::Flush;
            return 0;
        });
    });
    // A refusal means that the callback never ran and replaced holds no result of it, so this test
    // must come before the one on replaced.
    if (written.outcome == AppendOutcome::Taken) {
        log("Refused upload for session: " + sid + ", the recording was already taken (late writes: " +
            std::to_string(written.late_count) + ")");
        return {500, std::string(kUploadTaken)};
    }
    if (!replaced.ok()) {
        const std::string error = replaced.error().message();
        switch (step) {
            case Step::Create: return {500, "Failed to create file: " + error};
            case Step::Write: return {500, "Failed to write to file: " + error};
            case Step::Flush: return {500, "Failed to flush file: " + error};
        }
    }
    log("Successfully saved upload to " + target.string());
    return {200, {}};
}

}  // namespace lumora::extension
