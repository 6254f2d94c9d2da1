// The end-of-recording pipeline on a real database with the Gemini fakes: what a stopped
// recording becomes (video, duration, transcript, timeline, vectors), the events and debug
// lines on each road, and the file rules around it (late chunks, a second stop).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base64.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "services/extension/recording_stages.hpp"
#include "services/extension/router.hpp"
#include "services/extension/session_end.hpp"
#include "services/extension/session_files.hpp"
#include "services/extension/upload.hpp"
#include "support/bridge_host.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fake::Route;
namespace reply = fake::reply;

// Runs the end-of-recording pipeline against a temporary library, with scripted Gemini answers in
// place of the service. A test puts recording files into Data/temp, scripts the replies, runs the
// pipeline, then reads what it left: database rows, files, host events and debug.log. Most tests
// call the pipeline or one late stage directly; the router test sends native messages, so its
// pipeline runs in the background and the test has to wait for it. Scripted replies are used up in
// order, so their number also fixes how many requests may succeed.
constexpr extension::PipelineTiming kQuick{1ms, 5};

std::string progress(std::string_view sid, std::string_view status, std::string_view text) {
    // Built with the program's own JSON function, so these expectations check the order and the
    // texts of the events, not the JSON layout.
    return "pipeline_progress " + extension::pipeline_progress_json(sid, status, text);
}

// One library with its bridge host; a table case starts from a fresh one.
struct World {
    World() : pool(test::migrated_pool(dir.path())), host(dir.path(), pool) {
        // The recording files live here; the videos folder is left for the pipeline to create.
        fs::create_directories(dir.path() / "Data" / "temp");
    }
    // The order of these members matters: the pool opens its database inside dir, and the host
    // uses both. They are destroyed in reverse, so the folder goes last.
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool;
    test::BridgeTestHost host;
};

class PipelineTest : public ::testing::Test {
protected:
    // Background work uses the world, so it has to end before the members are destroyed.
    ~PipelineTest() override { w_->host.wait_idle(); }
    void fresh() {
        // The old world must be idle before it is replaced. The reset then drops unused replies
        // and recorded requests, so scripts have to be set after this call.
        w_->host.wait_idle();
        w_ = std::make_unique<World>();
        ai_.fake.reset();
    }

    fs::path temp() const { return w_->dir.path() / "Data" / "temp"; }
    fs::path videos() const { return w_->dir.path() / "Data" / "videos"; }
    std::string debug_log() const { return test::read_file(w_->dir.path() / "Data" / "debug.log"); }
    std::vector<std::string> rows(std::string_view sql) {
        // The connection is held just for this call and goes back to the pool on return.
        auto conn = w_->pool->acquire();
        return test::query_rows(**conn, sql);
    }
    void sql(std::string_view batch) {
        auto conn = w_->pool->acquire();
        test::exec(**conn, batch);
    }
    void lecture(const std::string& id) {
        sql("INSERT INTO lectures (id, title, duration_ms, created_at, updated_at) VALUES ('" + id +
            "', 'T', 0, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
    }
    void write(const fs::path& p, std::string_view bytes) {
        fs::create_directories(p.parent_path());
        ASSERT_TRUE(extension::write_private_file(p, bytes));
    }
    void with_key() { (void)ai_.store->set("gemini_api_key", "k-test"); }
    // Upload accepted, file active at once.
    void upload_ok() {
        ai_.fake.script(Route::GeminiUpload, reply::gemini_upload("files/rec", "https://files.example/rec"));
        ai_.fake.script(Route::GeminiFile, reply::gemini_file_state("ACTIVE"));
    }
    void run(const std::string& sid, std::uint32_t duration_ms) {
        // Runs on the calling thread, so the results can be read as soon as it returns. kQuick
        // keeps the waits in the pipeline short.
        extension::run_session_end_pipeline(w_->host, *w_->pool, sid, temp(), duration_ms, kQuick);
    }
    // The files below `dir`, as paths relative to it.
    std::vector<std::string> files_in(const fs::path& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code a missing folder gives an empty list instead of an exception, so "no
        // files" and "no folder" look the same here.
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (!e.is_directory()) names.push_back(e.path().lexically_relative(dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before w_ and therefore destroyed after it: the host goes away while the fake
    // services still exist.
    fake::FakeAi ai_;
    std::unique_ptr<World> w_ = std::make_unique<World>();
};

TEST_F(PipelineTest, FullRunMovesTranscribesAndIndexesTheRecording) {
    lecture("s1");
    // The two files differ so that the saved video and the uploaded audio can be told apart later.
    write(temp() / "s1.webm", "VIDEO");
    write(temp() / "transcript" / "s1.webm", "AUDIO");
    // The five frames vary in order, flag and reason: k2 was captured before k1, k3 has capitals
    // in its reason, k4 is no key frame and k5 has no reason.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame, change_reason) VALUES "
        "('k1', 's1', '/x/1.png', 2000, 1, 'slide_change'), ('k2', 's1', '/x/2.png', 1000, 1, 'formula_appeared'), "
        "('k3', 's1', '/x/3.png', 3000, 1, 'Code_Appeared'), ('k4', 's1', '/x/4.png', 4000, 0, 'code_appeared'), "
        "('k5', 's1', '/x/5.png', 5000, 1, NULL)");
    with_key();
    upload_ok();
    // The stored model is asked first, then the listed ones. The listing does not contain
    // first-model, so the order of requests shows where each name came from.
    fake::FakeAi::set_setting(*w_->pool, "gemini_model", "first-model");
    ai_.fake.script(Route::GeminiModels, reply::gemini_models({{"models/second-model"}, {"models/third-model"}}));
    // Three answers for three models: the first is unknown, the second gives white space, which
    // counts as no transcript, and the third gives the text. The blanks around it must be trimmed.
    ai_.fake.script(Route::GeminiGenerate, {reply::gemini_not_found("first-model"), reply::gemini_text(" \n\t "),
                                            reply::gemini_text("\n  Hello class.\tToday: limits.  \n")});
    // Chosen for the number format: -2 is stored as -2.0, and the small value keeps its exponent.
    ai_.fake.always(Route::GeminiEmbed, reply::gemini_embedding({0.1, -2, 1e-7}));

    run("s1", 1000);  // exactly one second is kept

    const std::string saved = (videos() / "s1.webm").string();
    EXPECT_EQ(test::read_file(videos() / "s1.webm"), "VIDEO");
    EXPECT_EQ(files_in(temp()), std::vector<std::string>{});  // both temp files and the work file gone
    EXPECT_EQ(test::mode_of(videos()), 0700u);
    // The third column is 1 when updated_at was changed.
    auto lec = rows("SELECT video_path, duration_ms, updated_at != '2024-01-01T00:00:00+00:00' FROM lectures");
    EXPECT_EQ(lec, std::vector<std::string>{saved + "|1000|1"});
    EXPECT_EQ(rows("SELECT content, model_used FROM transcripts"),
              std::vector<std::string>{"Hello class.\tToday: limits.|gemini-3.5-flash-lite"});

    // The upload and the three model requests.
    const auto uploads = ai_.fake.requests(Route::GeminiUpload);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("Content-Type"), "audio/webm");
    // The hash shows that the separate audio file was sent, not the video.
    EXPECT_EQ(uploads[0].body_sha256, fake::sha256_hex("AUDIO"));
    const auto asked = ai_.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].model, "first-model");
    EXPECT_EQ(asked[2].model, "third-model");
    // The key travels in the header and must not appear in the address.
    EXPECT_EQ(asked[0].header("x-goog-api-key"), "k-test");
    EXPECT_EQ(asked[0].query.find("key="), std::string::npos);
    EXPECT_EQ(asked[0].body,
              R"({"contents":[{"parts":[{"fileData":{"fileUri":"https://files.example/rec","mimeType":"audio/webm"}},)"
              R"({"text":"Please provide a complete, detailed, word-for-word transcript of the entire audio in this )"
              R"(file. Transcribe all spoken dialogue and speech in full in its native script without summarizing )"
              R"(or omitting anything."}]}]})");

    // Key frames in capture order; the non-key frame and the one without a reason get nothing.
    EXPECT_EQ(rows("SELECT screenshot_id, event_type, timestamp_ms, label FROM timeline_events ORDER BY timestamp_ms"),
              (std::vector<std::string>{"k2|formula_appeared|1000|Formula on screen", "k1|slide_change|2000|Slide change",
                                        "k3|Code_Appeared|3000|Slide change"}));
    // The chunk has a space where the stored transcript has a tab, because chunks are rebuilt from
    // words joined by single spaces.
    EXPECT_EQ(rows("SELECT lecture_id, chunk_text, embedding_json FROM vector_chunks"),
              std::vector<std::string>{"s1|Hello class. Today: limits.|[0.1,-2.0,1e-7]"});

    const std::string transcript_update =
        R"(transcript_update {"content":"Hello class.\tToday: limits.","lectureId":"s1"})";
    // The order is the contract with the page: the transcript is announced before the list is
    // refreshed, and "complete" comes ahead of the last refresh.
    EXPECT_EQ(w_->host.events_seen(),
              (std::vector<std::string>{"refresh_lectures null", progress("s1", "uploading", "Uploading video to AI..."),
                                        progress("s1", "transcribing", "Transcribing audio..."), transcript_update,
                                        "refresh_lectures null",
                                        progress("s1", "summarizing", "Generating intelligence..."),
                                        progress("s1", "embedding", "Generating semantic vectors..."),
                                        progress("s1", "complete", "Pipeline complete!"), "refresh_lectures null"}));
    EXPECT_EQ(w_->host.presents(), 1);
    EXPECT_EQ(w_->host.routes(), std::vector<std::string>{"/lectures/s1"});
    EXPECT_EQ(w_->host.enqueued(), std::vector<std::string>{"s1"});
    // The length is that of the trimmed text: "Hello class." has 12 characters, the tab 1, "Today:
    // limits." 14, together 27.
    EXPECT_EQ(debug_log(), "Starting AI Pipeline for session s1\n"
                           "Successfully saved video to " + saved + "\n"
                           "Upload successful: https://files.example/rec\n"
                           "Transcription successful, length: 27\n"
                           "Triggering intelligence engine...\n"
                           "Pipeline complete!\n");
    EXPECT_EQ(test::mode_of(w_->dir.path() / "Data" / "debug.log"), 0600u);

    // A new recording under the same id: the second run over the same key frames adds no event
    // (the vectors come again, as stored twice).
    write(temp() / "s1.webm", "VIDEO2");
    write(temp() / "transcript" / "s1.webm", "AUDIO");
    upload_ok();
    // An empty model list and a single reply: the first model asked has to succeed.
    ai_.fake.script(Route::GeminiModels, reply::gemini_models({}));
    ai_.fake.script(Route::GeminiGenerate, reply::gemini_text("Hello class. Today: limits."));
    // The first run left the files of this id marked as taken. Reopening clears that mark, as a
    // new recording would.
    extension::reopen_session_files(temp(), "s1");
    run("s1", 2000);
    EXPECT_EQ(rows("SELECT count(*) FROM timeline_events"), std::vector<std::string>{"3"});
    EXPECT_EQ(rows("SELECT count(*) FROM vector_chunks"), std::vector<std::string>{"2"});
    EXPECT_EQ(test::read_file(videos() / "s1.webm"), "VIDEO2");
    // The path stays the same, while the file behind it and the duration are replaced.
    EXPECT_EQ(rows("SELECT video_path, duration_ms FROM lectures"), std::vector<std::string>{saved + "|2000"});
}

TEST_F(PipelineTest, ShortRecordingDeletesTheLectureAndItsFiles) {
    lecture("s1");
    write(temp() / "s1.webm", "V");
    write(temp() / "transcript" / "s1.webm", "A");
    // One millisecond under the limit; the full run above uses 1000 and is kept.
    run("s1", 999);
    EXPECT_EQ(rows("SELECT count(*) FROM lectures"), std::vector<std::string>{"0"});
    EXPECT_EQ(files_in(temp()), std::vector<std::string>{});
    // The video is deleted where it lies, so the videos folder is not even created.
    EXPECT_FALSE(fs::exists(videos()));
    EXPECT_EQ(w_->host.events_seen(), std::vector<std::string>{"refresh_lectures null"});
    EXPECT_EQ(w_->host.routes(), std::vector<std::string>{"/lectures/s1"});  // still brought forward
    EXPECT_EQ(debug_log(), "Ignoring session s1 because duration is < 1s\n");
    EXPECT_TRUE(ai_.fake.requests().empty());

    // A chunk after that is refused, not written into a new orphan file.
    const auto late = extension::append_recording_chunk(temp(), "s1", extension::RecordingFile::Video, "late");
    EXPECT_EQ(late.outcome, extension::AppendOutcome::Taken);
    EXPECT_FALSE(fs::exists(temp() / "s1.webm"));
}

TEST_F(PipelineTest, NothingToTranscribeStillCompletes) {
    lecture("s1");
    w_->host.window_exists = false;
    // With a key present, the lack of requests below can only come from the missing recording.
    with_key();
    run("s1", 4321);
    // The duration is stored even though there is no video path.
    EXPECT_EQ(rows("SELECT video_path IS NULL, duration_ms FROM lectures"), std::vector<std::string>{"1|4321"});
    // "uploading" is sent before the files are looked for, so it appears here too. The steps that
    // need a transcript send nothing.
    EXPECT_EQ(w_->host.events_seen(),
              (std::vector<std::string>{"refresh_lectures null", progress("s1", "uploading", "Uploading video to AI..."),
                                        progress("s1", "complete", "Pipeline complete!"), "refresh_lectures null"}));
    EXPECT_TRUE(w_->host.routes().empty());
    EXPECT_TRUE(w_->host.enqueued().empty());  // no transcript, no job
    EXPECT_EQ(debug_log(), "Starting AI Pipeline for session s1\n"
                           "No video file found in temp for session s1\n"
                           "Pipeline complete!\n");
    EXPECT_TRUE(ai_.fake.requests().empty());
    EXPECT_EQ(rows("SELECT count(*) FROM vector_chunks"), std::vector<std::string>{"0"});
}

TEST_F(PipelineTest, EmptyVideoIsStillSavedAndTranscribedFromTheCopy) {
    lecture("s1");
    // A file of zero bytes still counts as a recording; only a missing one is skipped.
    write(temp() / "s1.webm", "");
    with_key();
    upload_ok();
    // The model list fails, and transcription must still go on with a model it knows without the
    // list.
    ai_.fake.always(Route::GeminiModels, reply::status(500, "{}"));
    ai_.fake.script(Route::GeminiGenerate, reply::gemini_text("words"));
    run("s1", 1500);
    EXPECT_TRUE(fs::exists(videos() / "s1.webm"));  // the saved video stays; its copy was uploaded and deleted
    EXPECT_EQ(files_in(temp()), std::vector<std::string>{});
    const auto uploads = ai_.fake.requests(Route::GeminiUpload);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("Content-Type"), "audio/webm");
    // There was no separate audio file, so the copy of the empty video was sent, under the audio
    // type.
    EXPECT_EQ(uploads[0].body_size, 0u);
}

TEST_F(PipelineTest, FailuresAbortAfterTheStoredTranscriptFallback) {
    struct Case {
        const char* name;
        // Kept as a function because it has to run after fresh(), which clears the scripts.
        std::function<void()> script;
        std::string error;
        std::size_t model_requests;
    };
    // The upload failure ends the run before a model is asked, hence 0. With two listed models
    // that both answer 429 there are 2 requests, so no model is asked twice. A body that is not
    // JSON leaves the last error empty.
    const Case cases[] = {
        {"upload refused",
         [this] { ai_.fake.script(Route::GeminiUpload, reply::status(400, "{}")); },
         R"(Upload failed: Internal("Upload API Error: 400 Bad Request"))", 0},
        {"every model rate-limited",
         [this] {
             upload_ok();
             ai_.fake.always(Route::GeminiModels, reply::gemini_models({{"models/a"}, {"models/b"}}));
             ai_.fake.always(Route::GeminiGenerate, reply::status(429, "{}"));
         },
         R"(Transcription failed: Internal("Audio transcription failed across all Gemini models. Last error: )"
         R"(Status 429 Too Many Requests"))",
         2},
        {"bodies that are not JSON",
         [this] {
             upload_ok();
             ai_.fake.always(Route::GeminiModels, reply::gemini_models({{"models/a"}}));
             ai_.fake.always(Route::GeminiGenerate, reply::text("not json"));
         },
         R"(Transcription failed: Internal("Audio transcription failed across all Gemini models. Last error: "))", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        lecture("s1");
        // Three older transcripts, the middle one blank. The fallback joins "a" and "b", each
        // followed by a blank line, and leaves the blank one out.
        sql("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES "
            "('t1', 's1', 'a', '2024-01-01 00:00:01'), ('t2', 's1', '  ', '2024-01-01 00:00:02'), "
            "('t3', 's1', 'b', '2024-01-01 00:00:03')");
        write(temp() / "transcript" / "s1.webm", "AUDIO");
        with_key();
        c.script();
        run("s1", 2000);
        const std::string e = c.error;
        // The error event comes first, then the stored text is sent, so the page still has a
        // transcript to show. Neither "complete" nor the later steps appear.
        EXPECT_EQ(w_->host.events_seen(),
                  (std::vector<std::string>{"refresh_lectures null",
                                            progress("s1", "uploading", "Uploading video to AI..."),
                                            progress("s1", "transcribing", "Transcribing audio..."),
                                            progress("s1", "error", e),
                                            R"(transcript_update {"content":"a\n\nb\n\n","lectureId":"s1"})",
                                            "refresh_lectures null"}));
        EXPECT_NE(debug_log().find(e + "\nPipeline aborted due to error.\n"), std::string::npos) << debug_log();
        EXPECT_EQ(debug_log().find("Pipeline complete!"), std::string::npos);
        EXPECT_EQ(ai_.fake.requests(Route::GeminiGenerate).size(), c.model_requests);
        EXPECT_EQ(files_in(temp()), std::vector<std::string>{});  // the work file is deleted after every attempt
        // The three rows from before and no more: a failed run stores nothing.
        EXPECT_EQ(rows("SELECT count(*) FROM transcripts"), std::vector<std::string>{"3"});
        EXPECT_TRUE(w_->host.enqueued().empty());
    }
}

TEST_F(PipelineTest, AnUnstorableTranscriptIsLoggedAndStillUsed) {
    // No lecture row: the transcript insert fails on its foreign key.
    write(temp() / "transcript" / "s9.webm", "AUDIO");
    with_key();
    upload_ok();
    ai_.fake.always(Route::GeminiModels, reply::gemini_models({{"models/a"}}));
    ai_.fake.script(Route::GeminiGenerate, reply::gemini_text("spoken"));
    run("s9", 2000);
    // Only the start of the line is checked, since the rest is the database's own error text.
    EXPECT_NE(debug_log().find("Failed to store transcript for session s9: "), std::string::npos) << debug_log();
    EXPECT_EQ(rows("SELECT count(*) FROM transcripts"), std::vector<std::string>{"0"});
    const auto events = w_->host.events_seen();
    // The text is sent to the page although it could not be stored.
    EXPECT_NE(std::find(events.begin(), events.end(), R"(transcript_update {"content":"spoken","lectureId":"s9"})"),
              events.end());
    // Guards the index below, which counts back two from the end.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "refresh_lectures null");
    EXPECT_EQ(events[events.size() - 2], progress("s9", "complete", "Pipeline complete!"));
}

TEST_F(PipelineTest, WorkFileOutsideTheMediaFoldersIsNeverUploaded) {
    // The transcript temp file is a link to a file outside every storage root.
    test::TempDir outside;
    write(outside.path() / "secret.txt", "SECRET");
    fs::create_directories(temp() / "transcript");
    // The name is the one the pipeline looks for; what it leads to lies in another temporary
    // folder.
    fs::create_symlink(outside.path() / "secret.txt", temp() / "transcript" / "s1.webm");
    lecture("s1");
    with_key();
    // The upload would be accepted if it were tried, so the empty request list below is due to the
    // refusal.
    upload_ok();
    run("s1", 2000);
    EXPECT_TRUE(ai_.fake.requests(Route::GeminiUpload).empty());
    EXPECT_NE(debug_log().find(R"(Upload failed: Internal("refusing to upload a file outside the storage folders"))"),
              std::string::npos)
        << debug_log();
    // Cleaning up removes the link and must leave its target alone.
    EXPECT_EQ(test::read_file(outside.path() / "secret.txt"), "SECRET");
    EXPECT_EQ(files_in(temp()), std::vector<std::string>{});
}

// --- the late stages -----------------------------------------------------------------------------

TEST(TranscriptWindowsTest, WindowsOf150WordsEvery120) {
    // Makes "w0 w1 …" with n numbered words, so each window shows where it starts and ends.
    auto words = [](int n, std::string_view sep = " ") {
        std::string t;
        for (int i = 0; i < n; ++i) t += (i ? std::string(sep) : "") + "w" + std::to_string(i);
        return t;
    };
    auto span = [](int first, int last) {  // "w{first} … w{last}"
        std::string t;
        for (int i = first; i <= last; ++i) t += (i != first ? " " : "") + ("w" + std::to_string(i));
        return t;
    };
    struct Case {
        int n;
        // First and last word of each window, both included.
        std::vector<std::pair<int, int>> windows;
    };
    // Windows start at 0, 120, 240 and so on, and stop once one reaches the last word. With 390
    // words the third covers 240 to 389 and is the last; one word more needs a fourth, from 360 to
    // 390. Neighbours share 30 words.
    for (const auto& c : std::vector<Case>{{1, {{0, 0}}},
                                           {150, {{0, 149}}},
                                           {151, {{0, 149}, {120, 150}}},
                                           {390, {{0, 149}, {120, 269}, {240, 389}}},
                                           {391, {{0, 149}, {120, 269}, {240, 389}, {360, 390}}}}) {
        SCOPED_TRACE(c.n);
        std::vector<std::string> expected;
        for (auto [a, b] : c.windows) expected.push_back(span(a, b));
        EXPECT_EQ(extension::chunk_transcript_words(words(c.n)), expected);
    }
    EXPECT_TRUE(extension::chunk_transcript_words(" \n\t\u3000 ").empty());
    // Runs of any Unicode white space are one break; no empty words at the ends.
    EXPECT_EQ(extension::chunk_transcript_words("\n a\tb\r\n\u00a0c\u2003\u3000d \xe2\x80\xa8"),
              std::vector<std::string>{"a b c d"});
    // An invalid byte becomes U+FFFD and stays a word of its own.
    EXPECT_EQ(extension::chunk_transcript_words("caf\xc3\xa9 \xff"), std::vector<std::string>{"caf\xc3\xa9 \xef\xbf\xbd"});
}

TEST_F(PipelineTest, VectorsNeedAKeyAndSkipFailedWindows) {
    lecture("s1");
    std::string transcript;
    // The windows are 0 to 149, 120 to 269 and 240 to 299. The trailing space adds no word.
    for (int i = 0; i < 300; ++i) transcript += "w" + std::to_string(i) + " ";  // three windows
    // Without a key the stage ends quietly, before any request.
    extension::store_transcript_vectors(w_->host, "s1", transcript);
    EXPECT_EQ(rows("SELECT count(*) FROM vector_chunks"), std::vector<std::string>{"0"});
    EXPECT_TRUE(ai_.fake.requests().empty());

    // No key is in the store, so the one from the environment has to be used.
    ai_.env->set("GEMINI_API_KEY", "k-env");
    // The middle window fails. It is left out, and the third is still asked for and stored.
    ai_.fake.script(Route::GeminiEmbed, {reply::gemini_embedding({1}), reply::status(500, "{}"),
                                         reply::gemini_embedding({0.5, 3})});
    extension::store_transcript_vectors(w_->host, "s1", transcript);
    const auto sent = ai_.fake.requests(Route::GeminiEmbed);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].header("x-goog-api-key"), "k-env");
    // Nine characters are enough to identify a window: "w0 w1 w2 " is the first and "w240 w241"
    // the third.
    auto stored = rows("SELECT substr(chunk_text, 1, 9), embedding_json FROM vector_chunks ORDER BY rowid");
    EXPECT_EQ(stored, (std::vector<std::string>{"w0 w1 w2 |[1.0]", "w240 w241|[0.5,3.0]"}));
}

// --- files: late chunks, second stop, upload, recovery ----------------------------------------

std::string envelope(std::string_view type, std::string_view payload, std::string_view session) {
    // The payload is pasted in as raw JSON, and the type and session are not escaped, so callers
    // pass plain text for those two.
    return R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" + std::string(payload) +
           R"(,"timestamp":1,"sessionId":")" + std::string(session) + "\"}";
}
std::string chunk(std::string_view bytes, bool transcript = false) {
    // The index and byteLength are the same for every chunk, whatever the bytes. The expected file
    // therefore depends on arrival order and on the decoded data.
    return R"({"chunkIndex":0,"mimeType":"video/webm","dataBase64":")" + base64::encode(bytes) +
           R"(","byteLength":1,"isTranscriptChunk":)" + (transcript ? "true" : "false") + "}";
}
constexpr std::string_view kStart =
    R"({"tabTitle":"Tab","tabUrl":"https://x.example","captureAudio":true,"captureVideo":true})";

class RouterPipelineTest : public PipelineTest {
protected:
    // The router is tied to the host of the first world, so a test of this class must not call
    // fresh().
    RouterPipelineTest() : router_(w_->host) { router_.set_pipeline_timing(kQuick); }
    // The base class waits too, but by then router_ is already destroyed while a pipeline might
    // still be using it.
    ~RouterPipelineTest() override { w_->host.wait_idle(); }
    void send(const std::string& text) {
        auto m = records::deserialize_native_message(text);
        // A message that cannot be parsed is a mistake in the test, so it stops here before the
        // router sees it.
        ASSERT_TRUE(m.ok()) << text;
        router_.handle_native_message(std::move(*m), {});
    }
    extension::Router router_;
};

TEST_F(RouterPipelineTest, StartChunksStopMakeALectureAndLateChunksAreRefused) {
    with_key();
    // The upload waits until released, so the stop's pipeline is still running below.
    ai_.fake.script(Route::GeminiUpload, reply::gemini_upload("files/rec", "u").held("upload"));
    ai_.fake.script(Route::GeminiFile, reply::gemini_file_state("ACTIVE"));
    ai_.fake.always(Route::GeminiModels, reply::gemini_models({{"models/a"}}));
    ai_.fake.script(Route::GeminiGenerate, reply::gemini_text("said"));

    send(envelope("SESSION_START", kStart, "s1"));
    send(envelope("CHUNK_READY", chunk("ab"), "s1"));
    // Sent between the two video chunks, to show that the two files grow independently.
    send(envelope("CHUNK_READY", chunk("T1", true), "s1"));
    send(envelope("CHUNK_READY", chunk("cd"), "s1"));
    send(envelope("SESSION_STOP", R"({"durationMs":3000,"endedAt":"x"})", "s1"));
    // Once the upload request has arrived the pipeline has taken both files, so what follows is
    // certain to be late.
    ASSERT_TRUE(ai_.fake.wait_for(Route::GeminiUpload, 1, 10s));
    // Both files are taken now: later chunks are counted, never written; a second stop is dropped.
    send(envelope("CHUNK_READY", chunk("late"), "s1"));
    send(envelope("CHUNK_READY", chunk("T2", true), "s1"));
    send(envelope("SESSION_STOP", R"({"durationMs":3000,"endedAt":"x"})", "s1"));
    // The upload of a whole file goes by another road and must be refused for the same reason.
    const auto upload = extension::save_upload(w_->dir.path(), "s1", "video", "whole", [](std::string_view) {});
    EXPECT_EQ(upload.status, 500);
    EXPECT_EQ(upload.body, extension::kUploadTaken);
    // Has to come before wait_idle, which would otherwise wait for a pipeline that is itself held.
    ai_.fake.open_gate("upload");
    w_->host.wait_idle();

    // The video chunks in order of arrival, without "late" or the bytes of the whole upload.
    EXPECT_EQ(test::read_file(videos() / "s1.webm"), "abcd");
    EXPECT_EQ(files_in(temp()), std::vector<std::string>{});
    EXPECT_EQ(ai_.fake.requests(Route::GeminiUpload).size(), 1u);
    EXPECT_EQ(ai_.fake.requests(Route::GeminiUpload)[0].body_sha256, fake::sha256_hex("T1"));
    // The lecture was made by SESSION_START, with the tab title as its name; the stop added the
    // duration.
    EXPECT_EQ(rows("SELECT title, duration_ms, video_path FROM lectures"),
              std::vector<std::string>{"Tab|3000|" + (videos() / "s1.webm").string()});
    EXPECT_EQ(rows("SELECT content FROM transcripts"), std::vector<std::string>{"said"});
    const std::string log = debug_log();
    EXPECT_NE(log.find("Dropped a chunk that arrived after the recording was taken: session=\"s1\" late_chunks=1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("late_chunks=2\n"), std::string::npos) << log;  // the transcript's own count
    EXPECT_NE(log.find("Ignoring SESSION_STOP: the pipeline of session \"s1\" is still running\n"), std::string::npos);
    // First and last position agree when the line occurs once. They would also agree if it were
    // absent, which the next check rules out.
    EXPECT_EQ(log.find("Pipeline complete!"), log.rfind("Pipeline complete!"));  // one run
    EXPECT_NE(log.find("Pipeline complete!"), std::string::npos);

    // A new recording under the same id starts from fresh files and may be stopped again.
    send(envelope("SESSION_START", kStart, "s1"));
    // The file holds just "new": the start lifted the refusal, and nothing of the first recording
    // is left in front of it.
    send(envelope("CHUNK_READY", chunk("new"), "s1"));
    w_->host.wait_idle();
    EXPECT_EQ(test::read_file(temp() / "s1.webm"), "new");
}

// The recovery of abandoned runs: extension_recovery_test.cpp.

}  // namespace
}  // namespace lumora
