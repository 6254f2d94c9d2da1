#include "services/extension/session_end.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <functional>
#include <thread>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/white_space.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "services/export/meeting_export.hpp"
#include "services/extension/recording_stages.hpp"
#include "services/extension/session_files.hpp"
#include "services/gemini/recording.hpp"
#include "services/gemini/service.hpp"
#include "services/storage/files.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::extension {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kShortRecordingMs = 1000;

fs::path videos_dir(const fs::path& temp_dir) { return temp_dir.parent_path() / "videos"; }
fs::path marker_file(const fs::path& temp_dir, const std::string& session_id) {
    return temp_dir / (session_id + ".pipeline");
}

// The mark of a run between its start and the moment its lecture names the saved video: a
// file holding durationMs, locked (flock) while the run lives, so that a start-up in another
// process passes over a run that is still going.
class RunMarker {
public:
    RunMarker(const fs::path& file, std::uint32_t duration_ms) : file_(file) {
        fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        (void)::flock(fd_, LOCK_EX | LOCK_NB);
        (void)storage::write_all(fd_, std::to_string(duration_ms));
    }
    ~RunMarker() { remove(); }
    void remove() {
        if (fd_ < 0) return;
        ::unlink(file_.c_str());
        ::close(fd_);
        fd_ = -1;
    }

private:
    fs::path file_;
    int fd_ = -1;
};

// The content of a marker that no live run holds; none while a run holds it.
std::optional<std::string> read_abandoned_marker(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        text.emplace();
        char buffer[32];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text->size() < 64) text->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

void emit_progress(BridgeHost& host, const std::string& session_id, std::string_view status, std::string_view text) {
    host.events().emit("pipeline_progress", pipeline_progress_json(session_id, status, text));
}

// Copies `from` to a new file `to` (0600) and flushes it; false on any error (the copy removed).
bool copy_flushed(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::string buffer(1 << 20, '\0');
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = storage::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))) == 0;
    }
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// Moves `from` to `to`, replacing it: one rename, or across file systems a flushed copy under
// a temporary name beside `to`, renamed into place before `from` is unlinked. On failure
// `from` is untouched.
bool move_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        (void)storage::fsync_parent(to);
        return true;
    }
    if (errno != EXDEV) return false;
    const fs::path part = to.parent_path() / ("." + to.filename().string() + "." + ids::new_uuid_v4() + ".part");
    if (!copy_flushed(from, part)) return false;
    if (::rename(part.c_str(), to.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    (void)storage::fsync_parent(to);
    ::unlink(from.c_str());
    return true;
}

void run_statement(db::Pool& pool, const char* sql, const std::function<void(db::Statement&)>& bind) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(sql);
    bind(st);
    (void)st.execute();
}

void set_video_path(db::Pool& pool, const std::string& session_id, const fs::path& video) {
    run_statement(pool, "UPDATE lectures SET video_path = ? WHERE id = ?",
                  [&](db::Statement& st) { st.bind(1, video.string()).bind(2, session_id); });
}

void set_duration(db::Pool& pool, const std::string& session_id, std::uint32_t duration_ms) {
    run_statement(pool, "UPDATE lectures SET duration_ms = ?, updated_at = ? WHERE id = ?", [&](db::Statement& st) {
        st.bind(1, static_cast<std::int64_t>(duration_ms)).bind(2, timeutil::rfc3339_utc_now()).bind(3, session_id);
    });
}

// Waits until the video temp file exists with a size above zero, at most timing.polls checks.
bool await_recording(const fs::path& video, const PipelineTiming& timing) {
    for (int i = 0; i < timing.polls; ++i) {
        std::error_code ec;
        const auto size = fs::file_size(video, ec);
        if (!ec && size > 0) break;
        std::this_thread::sleep_for(timing.poll_interval);
    }
    std::error_code ec;
    return fs::exists(video, ec);
}

// Step 6: the move into the videos folder under the session's lock. Answers whether it moved.
bool save_video(const fs::path& temp_dir, const std::string& session_id, const fs::path& saved, bool present) {
    bool moved = false;
    take_recording_file(temp_dir, session_id, RecordingFile::Video, [&] {
        if (present) moved = move_file(recording_file(temp_dir, session_id, RecordingFile::Video), saved);
    });
    return moved;
}

// Step 10: the stored transcript rows, each non-blank one as stored followed by two line feeds.
std::string stored_transcript(db::Pool& pool, const std::string& session_id) {
    auto conn = pool.acquire();
    if (!conn.ok()) return {};
    auto st = (*conn)->prepare("SELECT content FROM transcripts WHERE lecture_id = ? ORDER BY generated_at ASC");
    st.bind(1, session_id);
    auto rows = st.rows<std::optional<std::string>>();
    if (!rows.ok()) return {};
    std::string text;
    for (const auto& row : *rows) {
        if (!row || text::is_blank(*row)) continue;
        text += *row;
        text += "\n\n";
    }
    return text;
}

std::string transcript_update_json(const std::string& session_id, const std::string& content) {
    json::Value payload = json::Value::object();  // keys written in byte order: content, lectureId
    payload["lectureId"] = session_id;
    payload["content"] = content;
    return json::to_compact(payload);
}

void delete_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

std::string pipeline_progress_json(std::string_view session_id, std::string_view status, std::string_view text) {
    std::string out = "{\"sessionId\":";
    json::append_quoted(out, session_id);
    out += ",\"status\":";
    json::append_quoted(out, status);
    out += status == "error" ? ",\"error\":" : ",\"message\":";
    json::append_quoted(out, text);
    out.push_back('}');
    return out;
}

PipelineLog::PipelineLog(const fs::path& file) {
    if (!file.empty()) fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

PipelineLog::~PipelineLog() {
    if (fd_ >= 0) ::close(fd_);
}

void PipelineLog::line(std::string_view text) const {
    if (fd_ < 0) return;
    std::string out(text);
    out.push_back('\n');
    (void)storage::write_all(fd_, out);
}

void transcribe_recording(BridgeHost& host, db::Pool& pool, const std::string& session_id, const fs::path& temp_dir,
                          PipelineState& state, const PipelineLog& log) {
    const fs::path transcript_temp = recording_file(temp_dir, session_id, RecordingFile::Transcript);
    const fs::path saved = videos_dir(temp_dir) / (session_id + ".webm");
    const fs::path work =
        temp_dir / (session_id + "_transcript_proc_" + std::to_string(timeutil::now_epoch_ms()) + ".webm");

    // The source is fixed here; transcript chunks that come later are refused, not left behind.
    enum class Source { None, TranscriptTemp, SavedVideo } source = Source::None;
    take_recording_file(temp_dir, session_id, RecordingFile::Transcript, [&] {
        std::error_code ec;
        if (fs::exists(transcript_temp, ec)) {
            source = Source::TranscriptTemp;
            emit_progress(host, session_id, "transcribing", "Transcribing audio...");
            fs::rename(transcript_temp, work, ec);
        }
    });
    if (source == Source::None) {
        std::error_code ec;
        if (!fs::exists(saved, ec)) return;
        source = Source::SavedVideo;
        emit_progress(host, session_id, "transcribing", "Transcribing audio...");
        fs::copy_file(saved, work, fs::copy_options::overwrite_existing, ec);
    }

    auto fail = [&](std::string_view head, const AppError& error) {
        const std::string e = std::string(head) + error.debug();
        log.line(e);
        emit_progress(host, session_id, "error", e);
        state.aborted = true;
    };

    // Only a file inside the storage roots' media folders is sent anywhere.
    AppResult<std::string> uploaded = Err{AppError::internal("refusing to upload a file outside the storage folders")};
    {
        std::error_code ec;
        const bool present = fs::exists(work, ec);
        const auto real = storage::resolved(work);
        const auto scope = storage::media_scope_of({temp_dir.parent_path().parent_path()}, pool.path());
        if (!present || (real && scope.admits(*real) && !storage::is_database_file(*real, scope)))
            uploaded = gemini::upload_gemini_file(&pool, real.value_or(work), "audio/webm");
    }
    if (!uploaded.ok()) {
        fail("Upload failed: ", uploaded.error());
        delete_file(work);
        return;
    }
    log.line("Upload successful: " + *uploaded);

    AppResult<std::string> transcript = [&]() -> AppResult<std::string> {
        LUMORA_TRY(auto key, gemini::get_gemini_api_key(pool));
        std::vector<std::string> models;
        if (auto listed = gemini::list_gemini_model_candidates(pool); listed.ok()) models = std::move(*listed);
        if (models.empty())
            for (auto name : gemini::kRecordingTranscriptionModels) models.emplace_back(name);
        return gemini::transcribe_uploaded_recording(key, *uploaded, models);
    }();

    if (!transcript.ok()) {
        fail("Transcription failed: ", transcript.error());
    } else {
        log.line("Transcription successful, length: " + std::to_string(transcript->size()));
        auto conn = pool.acquire();
        AppResult<std::int64_t> stored = conn.ok() ? (*conn)
                                                         ->prepare("INSERT INTO transcripts (id, lecture_id, content, "
                                                                   "model_used) VALUES (?, ?, ?, 'gemini-3.5-flash-lite')")
                                                         .bind(1, ids::new_uuid_v4())
                                                         .bind(2, session_id)
                                                         .bind(3, *transcript)
                                                         .execute()
                                                   : AppResult<std::int64_t>(Err{conn.error()});
        if (!stored.ok()) log.line("Failed to store transcript for session " + session_id + ": " + stored.error().display());
        state.transcript = std::move(*transcript);
        host.events().emit("transcript_update", transcript_update_json(session_id, state.transcript));
        host.events().emit("refresh_lectures", "null");
    }
    delete_file(work);
}

void run_session_end_pipeline(BridgeHost& host, db::Pool& pool, const std::string& session_id, const fs::path& temp_dir,
                              std::uint32_t duration_ms, const PipelineTiming& timing) {
    if (temp_dir.empty()) return;  // never relative paths: without the default root there are no files

    // 1. The window "main" on the new lecture.
    if (host.present_main_window()) host.navigate_route("/lectures/" + session_id);

    const PipelineLog log(bridge_debug_log(temp_dir.parent_path().parent_path()));
    const fs::path video_temp = recording_file(temp_dir, session_id, RecordingFile::Video);

    // 2. Too short to keep: the lecture and both temp files go.
    if (duration_ms < kShortRecordingMs) {
        log.line("Ignoring session " + session_id + " because duration is < 1s");
        take_recording_file(temp_dir, session_id, RecordingFile::Video, [&] { delete_file(video_temp); });
        take_recording_file(temp_dir, session_id, RecordingFile::Transcript, [&] {
            delete_file(recording_file(temp_dir, session_id, RecordingFile::Transcript));
        });
        run_statement(pool, "DELETE FROM lectures WHERE id = ?", [&](db::Statement& st) { st.bind(1, session_id); });
        host.events().emit("refresh_lectures", "null");
        return;
    }

    // 3-4.
    log.line("Starting AI Pipeline for session " + session_id);
    RunMarker marker(marker_file(temp_dir, session_id), duration_ms);
    const fs::path videos = videos_dir(temp_dir);
    (void)storage::make_private_dirs(videos);
    const fs::path saved = videos / (session_id + ".webm");

    // 5-6. The recording, moved into the videos folder.
    const bool present = await_recording(video_temp, timing);
    if (!present) log.line("No video file found in temp for session " + session_id);
    const bool moved = save_video(temp_dir, session_id, saved, present);
    if (present && !moved) log.line("Failed to copy video to permanent directory");
    if (moved) {
        set_video_path(pool, session_id, saved);
        log.line("Successfully saved video to " + saved.string());
    }

    // 7.
    set_duration(pool, session_id, duration_ms);
    marker.remove();
    host.events().emit("refresh_lectures", "null");

    // 8-9.
    emit_progress(host, session_id, "uploading", "Uploading video to AI...");
    PipelineState state;
    transcribe_recording(host, pool, session_id, temp_dir, state, log);

    // 10. Without a transcription, the stored transcript rows (live captions) stand in.
    if (text::is_blank(state.transcript)) {
        std::string stored = stored_transcript(pool, session_id);
        if (!text::is_blank(stored)) {
            state.transcript = std::move(stored);
            host.events().emit("transcript_update", transcript_update_json(session_id, state.transcript));
            host.events().emit("refresh_lectures", "null");
        }
    }

    // 11.
    if (state.aborted) {
        log.line("Pipeline aborted due to error.");
        return;
    }

    // 12.
    if (!text::is_blank(state.transcript)) {
        emit_progress(host, session_id, "summarizing", "Generating intelligence...");
        log.line("Triggering intelligence engine...");
        host.enqueue_lecture_intelligence(session_id);
        add_key_frame_timeline_events(pool, session_id);
        emit_progress(host, session_id, "embedding", "Generating semantic vectors...");
        store_transcript_vectors(host, session_id, state.transcript);
    }

    // 13-15.
    emit_progress(host, session_id, "complete", "Pipeline complete!");
    host.events().emit("refresh_lectures", "null");
    const auto scope = storage::media_scope_of({temp_dir.parent_path().parent_path()}, pool.path());
    (void)exports::auto_export_meeting_markdown(pool, scope, session_id);
    log.line("Pipeline complete!");
}

std::vector<std::string> recover_interrupted_recordings(db::Pool& pool, const fs::path& default_root) {
    std::vector<std::string> recovered;
    const fs::path temp_dir = bridge_temp_dir(default_root);
    if (temp_dir.empty()) return recovered;
    std::error_code ec;
    fs::directory_iterator it(temp_dir, ec), end;
    std::vector<fs::path> markers;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".pipeline") markers.push_back(it->path());

    const PipelineLog log(bridge_debug_log(default_root));
    for (const auto& marker : markers) {
        const std::string session_id = marker.stem().string();
        if (!ids::is_valid_session_id(session_id)) continue;
        const auto text = read_abandoned_marker(marker);
        if (!text) continue;  // its run is alive (in this or another process)
        std::optional<std::string> video_path;
        bool lecture = false;
        if (auto conn = pool.acquire(); conn.ok()) {
            auto st = (*conn)->prepare("SELECT video_path FROM lectures WHERE id = ?");
            st.bind(1, session_id);
            auto row = st.first_row<std::optional<std::string>>();
            if (!row.ok()) continue;  // try again at the next start
            lecture = row->has_value();
            if (lecture) video_path = **row;
        } else {
            continue;
        }
        std::uint32_t duration_ms = 0;
        const bool has_duration =
            std::from_chars(text->data(), text->data() + text->size(), duration_ms).ec == std::errc();

        bool keep_marker = false;
        if (lecture && (!video_path || video_path->empty())) {
            const fs::path videos = videos_dir(temp_dir);
            (void)storage::make_private_dirs(videos);
            const fs::path saved = videos / (session_id + ".webm");
            const fs::path video_temp = recording_file(temp_dir, session_id, RecordingFile::Video);
            bool moved = false;
            take_recording_file(temp_dir, session_id, RecordingFile::Video, [&] {
                std::error_code e;
                if (!fs::exists(video_temp, e)) return;
                moved = move_file(video_temp, saved);
                keep_marker = !moved;  // tried again at the next start
            });
            reopen_session_files(temp_dir, session_id);
            if (moved) {
                set_video_path(pool, session_id, saved);
                if (has_duration) set_duration(pool, session_id, duration_ms);
                log.line("Recovered the recording of session " + session_id + " into " + saved.string());
                recovered.push_back(session_id);
            }
        }
        if (!keep_marker) delete_file(marker);
    }
    return recovered;
}

}  // namespace lumora::extension
