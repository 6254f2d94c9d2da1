#include "services/extension/session_end.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <sstream>
#include <thread>

#include "core/ids.hpp"
#include "database/busy_retry.hpp"
#include "platform/process.hpp"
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

// The mark of a run from its start until it has ended (complete or aborted): a file holding
// durationMs, locked (flock) while the run lives, so that the recovery of this or another
// process passes over a run that is still going. A run that is killed, or that cannot record
// its video in the lecture, leaves it behind unlocked for the recovery.
class RunMarker {
public:
    RunMarker(const fs::path& file, std::uint32_t duration_ms) : file_(file) {
        fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd_ < 0) return;
        struct stat st{};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        (void)::ftruncate(fd_, 0);
        (void)storage::write_all(fd_, std::to_string(duration_ms));
        (void)::fsync(fd_);
    }
    ~RunMarker() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock; the file stays for the recovery
    }
    RunMarker(const RunMarker&) = delete;
    RunMarker& operator=(const RunMarker&) = delete;
    // The run ended: nothing left to recover.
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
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
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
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

// One statement, repeated while the database is busy (busy_retry.hpp).
AppResult<std::int64_t> run_statement(db::Pool& pool, const char* sql, const std::function<void(db::Statement&)>& bind) {
    return db::retry_while_busy([&]() -> AppResult<std::int64_t> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(sql);
        bind(st);
        return st.execute();
    });
}

// What the pipeline needs to know of the session's lecture before it starts.
struct LectureState {
    bool exists = false;
    bool has_video = false;    // video_path names a file
    bool has_content = false;  // notes, transcripts, screenshots or artifacts of its own
};

AppResult<LectureState> lecture_state(db::Pool& pool, const std::string& session_id) {
    return db::retry_while_busy([&]() -> AppResult<LectureState> {
        LUMORA_TRY(auto conn, pool.acquire());
        LectureState state;
        LUMORA_TRY(auto row, conn->prepare("SELECT video_path FROM lectures WHERE id = ?")
                                 .bind(1, session_id)
                                 .first_row<std::optional<std::string>>());
        if (!row) return state;
        state.exists = true;
        state.has_video = *row && !(*row)->empty();
        LUMORA_TRY(auto content, conn->prepare("SELECT EXISTS (SELECT 1 FROM notes WHERE lecture_id = ?1) "
                                               "OR EXISTS (SELECT 1 FROM transcripts WHERE lecture_id = ?1) "
                                               "OR EXISTS (SELECT 1 FROM screenshots WHERE lecture_id = ?1) "
                                               "OR EXISTS (SELECT 1 FROM lecture_artifacts WHERE lecture_id = ?1)")
                                     .bind(1, session_id)
                                     .first_row<std::int64_t>());
        state.has_content = content && *content != 0;
        return state;
    });
}

// The lecture of a recording whose SESSION_START never stored one (lost, or the process died
// first): made here so that no saved video is without its lecture. An existing row is kept.
AppResult<std::int64_t> ensure_lecture(db::Pool& pool, const std::string& session_id) {
    const std::string now = timeutil::rfc3339_utc_now();
    const std::string title = "Recording " + now.substr(0, 10) + " " + now.substr(11, 5) + " UTC";
    return run_statement(pool,
                         "INSERT INTO lectures (id, title, duration_ms, source, created_at, updated_at) "
                         "VALUES (?, ?, 0, 'extension', ?, ?) ON CONFLICT(id) DO NOTHING",
                         [&](db::Statement& st) { st.bind(1, session_id).bind(2, title).bind(3, now).bind(4, now); });
}

// Video (when saved) and duration in one statement, so the row never names one without the
// other.
AppResult<std::int64_t> link_recording(db::Pool& pool, const std::string& session_id, const fs::path* saved,
                                       std::uint32_t duration_ms) {
    const std::string now = timeutil::rfc3339_utc_now();
    if (saved)
        return run_statement(pool, "UPDATE lectures SET video_path = ?, duration_ms = ?, updated_at = ? WHERE id = ?",
                             [&](db::Statement& st) {
                                 st.bind(1, saved->string())
                                     .bind(2, static_cast<std::int64_t>(duration_ms))
                                     .bind(3, now)
                                     .bind(4, session_id);
                             });
    return run_statement(pool, "UPDATE lectures SET duration_ms = ?, updated_at = ? WHERE id = ?", [&](db::Statement& st) {
        st.bind(1, static_cast<std::int64_t>(duration_ms)).bind(2, now).bind(3, session_id);
    });
}

bool on_disk(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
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
    // One run per session at a time, so one work file per session.
    const fs::path work = temp_dir / "work" / (session_id + ".webm");
    (void)storage::make_private_dirs(work.parent_path());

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
                              std::uint32_t duration_ms, const PipelineTiming& timing, StopOrigin origin) {
    if (temp_dir.empty()) return;  // never relative paths: without the default root there are no files

    const PipelineLog log(bridge_debug_log(temp_dir.parent_path().parent_path()));
    const fs::path video_temp = recording_file(temp_dir, session_id, RecordingFile::Video);
    const fs::path videos = videos_dir(temp_dir);
    const fs::path saved = videos / (session_id + ".webm");
    const bool recovering = origin == StopOrigin::Recovery;

    const auto lecture = lecture_state(pool, session_id);
    if (!lecture.ok()) {
        // Nothing is decided on a guess: the recording stays where it is, for the recovery.
        log.line("Could not read the lecture of session " + session_id + ": " + lecture.error().display());
        if (!recovering && duration_ms >= kShortRecordingMs) RunMarker(marker_file(temp_dir, session_id), duration_ms);
        return;
    }
    // A stop for a session that has nothing at all (no lecture, no recording on either track)
    // ends at once.
    if (!recovering && !lecture->exists && !on_disk(video_temp) && !on_disk(saved) &&
        !on_disk(recording_file(temp_dir, session_id, RecordingFile::Transcript))) {
        log.line("No recording for session " + session_id);
        return;
    }
    // A stop for a recording whose video is already in its lecture (a late or repeated stop)
    // changes nothing: the lecture stays as it was.
    if (!recovering && lecture->has_video && !on_disk(video_temp)) {
        log.line("Ignoring SESSION_STOP for session " + session_id + ": its recording was already saved");
        return;
    }

    // 1. The window "main" on the new lecture.
    if (!recovering && host.present_main_window()) host.navigate_route("/lectures/" + session_id);

    // 2. Too short to keep: the lecture and both temp files go, unless the lecture holds
    // something of its own (a video, notes, a transcript, screenshots, artifacts).
    if (!recovering && duration_ms < kShortRecordingMs) {
        if (lecture->has_video || lecture->has_content || on_disk(saved)) {
            log.line("Keeping session " + session_id + ": the stop said under 1s but the lecture has content");
            return;
        }
        log.line("Ignoring session " + session_id + " because duration is < 1s");
        take_recording_file(temp_dir, session_id, RecordingFile::Video, [&] { delete_file(video_temp); });
        take_recording_file(temp_dir, session_id, RecordingFile::Transcript, [&] {
            delete_file(recording_file(temp_dir, session_id, RecordingFile::Transcript));
        });
        const auto deleted =
            run_statement(pool, "DELETE FROM lectures WHERE id = ?", [&](db::Statement& st) { st.bind(1, session_id); });
        if (!deleted.ok()) log.line("Failed to delete the lecture of session " + session_id + ": " + deleted.error().display());
        host.events().emit("refresh_lectures", "null");
        return;
    }

    // 3-4.
    log.line((recovering ? "Recovering the recording of session " : "Starting AI Pipeline for session ") + session_id);
    RunMarker marker(marker_file(temp_dir, session_id), duration_ms);
    (void)storage::make_private_dirs(videos);

    // 5-6. The recording, moved into the videos folder; a video already there (moved by a run
    // that died before it was recorded in the lecture) is used as it is.
    bool in_place = false;
    bool present = on_disk(video_temp);
    if (!present && on_disk(saved)) {
        in_place = true;
        take_recording_file(temp_dir, session_id, RecordingFile::Video, [] {});
    } else {
        present = await_recording(video_temp, timing);
        if (!present) log.line("No video file found in temp for session " + session_id);
        in_place = save_video(temp_dir, session_id, saved, present);
        if (present && !in_place) log.line("Failed to copy video to permanent directory");
        if (in_place) log.line("Successfully saved video to " + saved.string());
    }

    // 7. The lecture names the video and its duration before anything else happens; until it
    // does, the marker stays for the recovery.
    AppResult<std::int64_t> linked = in_place ? ensure_lecture(pool, session_id) : AppResult<std::int64_t>(0);
    if (linked.ok()) linked = link_recording(pool, session_id, in_place ? &saved : nullptr, duration_ms);
    if (!linked.ok()) {
        log.line("Failed to record the video of session " + session_id + " in its lecture: " +
                 linked.error().display() + "; it is tried again later");
        return;
    }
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
        marker.remove();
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
    marker.remove();
    log.line("Pipeline complete!");
}

std::optional<std::uint32_t> probe_duration_ms(const fs::path& file) {
    // The container's duration; recordings streamed in pieces often carry none, so the last
    // packet's end stands in.
    auto seconds = [](std::string_view text) -> std::optional<double> {
        std::optional<double> best;
        while (!text.empty()) {
            const auto eol = text.find('\n');
            std::string line(text.substr(0, eol));
            text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
            std::replace(line.begin(), line.end(), ',', ' ');
            std::istringstream in(line);
            double a = 0, b = 0;
            if (!(in >> a)) continue;
            if (in >> b) a += b;  // pts_time, duration_time
            if (a >= 0 && a < 4.0e6 && (!best || a > *best)) best = a;
        }
        return best;
    };
    const std::string path = file.string();
    auto format = platform::spawn_and_read({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                            "default=noprint_wrappers=1:nokey=1", path},
                                           4096);
    std::optional<double> found = format && format->status == 0 ? seconds(format->text) : std::nullopt;
    if (!found) {
        auto packets = platform::spawn_and_read({"ffprobe", "-v", "error", "-show_entries", "packet=pts_time,duration_time",
                                                 "-of", "csv=p=0", path},
                                                64 << 20);
        if (packets && packets->status == 0) found = seconds(packets->text);
    }
    if (!found) return std::nullopt;
    return static_cast<std::uint32_t>(*found * 1000.0 + 0.5);
}

namespace {
// A regular file itself: never a link, a FIFO or a device.
bool is_plain_file(const fs::directory_entry& entry) {
    std::error_code ec;
    return fs::is_regular_file(entry.symlink_status(ec)) && !ec;
}
}  // namespace

std::vector<std::string> recover_interrupted_recordings(BridgeHost& host, db::Pool& pool,
                                                        const fs::path& default_root, const RecoveryOptions& options) {
    std::vector<std::string> recovered;
    const fs::path temp_dir = bridge_temp_dir(default_root);
    if (temp_dir.empty()) return recovered;
    struct Found {
        std::string session_id;
        std::optional<std::uint32_t> duration_ms;  // from the marker of a run that died
    };
    std::vector<Found> found;
    std::vector<std::string> marked;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    fs::directory_iterator it(temp_dir, ec), end;
    std::vector<fs::path> recordings;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string session_id = p.stem().string();
        if (!ids::is_valid_session_id(session_id)) continue;
        if (p.extension() == ".pipeline") {
            marked.push_back(session_id);
            const auto text = read_abandoned_marker(p);
            if (!text) continue;  // its run is alive (in this or another process)
            std::uint32_t duration_ms = 0;
            if (std::from_chars(text->data(), text->data() + text->size(), duration_ms).ec != std::errc())
                duration_ms = 0;
            found.push_back({session_id, duration_ms});
        } else if (p.extension() == ".webm" && p == recording_file(temp_dir, session_id, RecordingFile::Video) &&
                   is_plain_file(*it)) {
            recordings.push_back(p);
        }
    }
    // A recording that nothing stopped: silent for longer than the extension would stay quiet
    // while it still records, and no run of its own.
    for (const auto& p : recordings) {
        const std::string session_id = p.stem().string();
        if (std::find(marked.begin(), marked.end(), session_id) != marked.end()) continue;
        std::error_code e;
        const auto written = fs::last_write_time(p, e);
        if (e || now - written < options.silence) continue;
        if (options.active && options.active(session_id)) continue;
        found.push_back({session_id, std::nullopt});
    }

    for (const auto& f : found) {
        if (!begin_pipeline(temp_dir, f.session_id)) continue;  // a stop is handling it
        struct Release {
            const fs::path& temp;
            const std::string& sid;
            ~Release() { end_pipeline(temp, sid); }
        } release{temp_dir, f.session_id};
        std::uint32_t duration_ms = 0;
        if (f.duration_ms) {
            duration_ms = *f.duration_ms;
        } else {
            // A recording that is already in a lecture is not replaced by a stray file.
            const auto lecture = lecture_state(pool, f.session_id);
            if (!lecture.ok() || lecture->has_video) continue;
            duration_ms = probe_duration_ms(recording_file(temp_dir, f.session_id, RecordingFile::Video)).value_or(0);
        }
        run_session_end_pipeline(host, pool, f.session_id, temp_dir, duration_ms, options.timing, StopOrigin::Recovery);
        reopen_session_files(temp_dir, f.session_id);
        if (!on_disk(marker_file(temp_dir, f.session_id))) recovered.push_back(f.session_id);
    }
    return recovered;
}

}  // namespace lumora::extension
