// The extension router on a real database: each message type's rows, files, events, replies
// and debug lines, through the in-memory bridge host.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "core/base64.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "services/extension/captions.hpp"
#include "services/extension/router.hpp"
#include "support/bridge_host.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/files.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;


// The payload and session are pasted in as raw JSON, while version and type get their quotes here.
// A session id must therefore bring its own quotes: R"("s1")" gives "sessionId":"s1", and the
// default gives a JSON null, meaning no session. The timestamp is the same for all messages, so no
// test can rely on it for order.
std::string router_envelope(std::string_view type, std::string_view payload, std::string_view session = "null",
                     std::string_view version = "1.0") {
    return R"({"version":")" + std::string(version) + R"(","type":")" + std::string(type) + R"(","payload":)" +
           std::string(payload) + R"(,"timestamp":1,"sessionId":)" + std::string(session) + "}";
}

// The course argument lands right after the last field, so it has to start with a comma, as in
// ,"courseLabel":"Biology". Left empty, the key is absent from the payload altogether.
std::string session_start(std::string_view course = "") {
    return R"({"tabTitle":"Tab title","tabUrl":"https://meet.example/abc?x=1","captureAudio":true,"captureVideo":true)" +
           std::string(course) + "}";
}

class ExtensionRouterTest : public ::testing::Test {
protected:
    // Each member is built from the ones before it, so this relies on the order in which they are
    // declared below: folder, pool, host, router.
    ExtensionRouterTest() : pool_(test::migrated_pool(dir_.path())), host_(dir_.path(), pool_), router_(host_) {}
    ~ExtensionRouterTest() override { host_.wait_idle(); }  // tasks may still use the router

    // The envelope itself must decode, so tests of bad input put the fault in the payload or the
    // session id. A failed assertion here leaves only this helper and the calling test runs on. An
    // empty reply callback stands for a sender that cannot be answered.
    void send(const std::string& text, const extension::ReplyCallback& reply = {}) {
        auto m = records::deserialize_native_message(text);
        ASSERT_TRUE(m.ok()) << text;
        router_.handle_native_message(std::move(*m), reply);
    }
    // Messages other than the ones answered inline finish in background tasks, so a test calls
    // this before it looks at their rows, files or events.
    void settle() { host_.wait_idle(); }
    // Each row comes back as one string with its columns joined by "|" and a missing value written
    // as NULL, for example "0|1|NULL|pending|NULL".
    std::vector<std::string> rows(std::string_view sql) {
        auto conn = pool_->acquire();
        return test::query_rows(**conn, sql);
    }
    // Writes straight to the database past the router, so preparing data this way adds no events
    // or debug lines to what a test counts.
    void sql(std::string_view batch) {
        auto conn = pool_->acquire();
        test::exec(**conn, batch);
    }
    // The one date fills both created_at and updated_at, so it alone decides which lecture counts
    // as the newest. The id is pasted into the SQL unescaped and must not contain a quote.
    void lecture(const std::string& id, const std::string& created = "2024-01-01T00:00:00+00:00") {
        sql("INSERT INTO lectures (id, title, duration_ms, created_at, updated_at) VALUES ('" + id + "', 'T', 0, '" +
            created + "', '" + created + "')");
    }
    // Returns the whole log, and every test has a folder of its own, so comparing with == also
    // proves that no further line was written.
    std::string debug_log() { return test::read_file(dir_.path() / "Data" / "debug.log"); }
    fs::path temp() const { return dir_.path() / "Data" / "temp"; }

    // Declaration order matters in both directions: the folder must outlive the pool that has its
    // database there, and the router, declared last, is destroyed first. That is why the
    // destructor body waits for the host before any member goes.
    test::TempDir dir_;
    std::shared_ptr<db::Pool> pool_;
    test::BridgeTestHost host_;
    extension::Router router_;
};

TEST_F(ExtensionRouterTest, HeartbeatAndOpenAppAnswerInline) {
    test::ReplyLog replies;
    send(router_envelope("HEARTBEAT", "null", "null", "2.5"), replies.callback());
    ASSERT_EQ(replies.replies->size(), 1u);  // before the router returned
    const auto& ack = replies.replies->front();
    EXPECT_EQ(ack.type, records::NativeMessageType::Ack);
    // The acknowledgement repeats the version of the message it answers, here deliberately not the
    // default "1.0".
    EXPECT_EQ(ack.version, "2.5");
    EXPECT_FALSE(ack.sessionId);
    EXPECT_EQ(json::to_compact(ack.payload), R"({"status":"ok"})");
    const std::string beat = test::read_file(temp() / "extension_heartbeat.txt");
    // Parsing the number and printing it again must give the same text, so the file holds a plain
    // decimal number and nothing else. With "17\n" the right side would be "17" and the check
    // would fail.
    EXPECT_EQ(beat, std::to_string(std::stoll(beat)));
    EXPECT_EQ(test::mode_of(temp() / "extension_heartbeat.txt"), 0600u);
    EXPECT_EQ(test::mode_of(temp()), 0700u);

    send(router_envelope("OPEN_APP", R"({"route":"/live"})", R"("s9")"), replies.callback());
    // A route that is not a string is ignored, yet the window is still brought up and the sender
    // still gets its answer.
    send(router_envelope("OPEN_APP", R"({"route":5})"), replies.callback());
    // From here on there is no window, so the next OPEN_APP can neither reveal one nor pass its
    // route on.
    host_.window_exists = false;
    send(router_envelope("OPEN_APP", R"({"route":"/other"})"), replies.callback());
    ASSERT_EQ(replies.replies->size(), 4u);
    // The answer is the same for a good route, an unusable route and a missing window; the sender
    // cannot tell them apart.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(json::to_compact((*replies.replies)[i].payload), R"({"status":"app_opened"})");
    EXPECT_EQ((*replies.replies)[1].sessionId, "s9");
    // Three messages but two reveals, since the last one found no window. Of the three routes only
    // "/live" was both a string and deliverable.
    EXPECT_EQ(host_.reveals(), 2);
    EXPECT_EQ(host_.routes(), std::vector<std::string>{"/live"});

    // Without a reply path the work is still done.
    fs::remove(temp() / "extension_heartbeat.txt");
    send(router_envelope("HEARTBEAT", "null"));
    EXPECT_TRUE(fs::exists(temp() / "extension_heartbeat.txt"));
}

// A session's main track goes to temp/<id>.webm and its transcript track to
// temp/transcript/<id>.webm. The chunkIndex is 0 throughout, so the content can only follow
// arrival order: "abc", then "def", gives "abcdef", while the "TT" sent between them goes to the
// other file.
TEST_F(ExtensionRouterTest, ChunksAppendToTheSessionsTwoFiles) {
    // The announced byteLength is 1 whatever the data, which shows that the sizes in the debug log
    // come from the decoded bytes.
    auto chunk = [](std::string_view data, std::string_view extra = "") {
        return R"({"chunkIndex":0,"mimeType":"video/webm","dataBase64":")" + std::string(data) +
               R"(","byteLength":1)" + std::string(extra) + "}";
    };
    send(router_envelope("CHUNK_READY", chunk(base64::encode("abc")), R"("s1")"));
    send(router_envelope("CHUNK_READY", chunk(base64::encode("TT"), R"(,"isTranscriptChunk":true)"), R"("s1")"));
    send(router_envelope("CHUNK_READY", chunk(base64::encode("def")), R"("s1")"));
    // A session whose id ends like another's audio track keeps its own file.
    send(router_envelope("CHUNK_READY", chunk(base64::encode("own")), R"("s1_transcript")"));
    // An empty chunk is valid input: it creates an empty file and is logged with bytes=0.
    send(router_envelope("CHUNK_READY", chunk(""), R"("s2")"));
    // Dropped without a trace: no session, bad Base64, ids that would leave the folder.
    send(router_envelope("CHUNK_READY", chunk("Zg")));
    // "Zg" lacks the "==" padding that a complete encoding of one byte has. The session id is
    // acceptable here, so the encoding alone causes the refusal.
    send(router_envelope("CHUNK_READY", chunk("Zg"), R"("s3")"));
    // The data is valid this time, so only the id can be the reason for dropping the chunk. The
    // escapes are read by the JSON decoder: "a\\b" arrives with one backslash and "a\nb" with a
    // real line break.
    for (const char* bad : {R"("..")", R"("a\\b")", R"("../x")", R"("c:x")", R"("a\nb")"})
        send(router_envelope("CHUNK_READY", chunk("Zg=="), bad));
    settle();
    EXPECT_EQ(test::read_file(temp() / "s1.webm"), "abcdef");
    EXPECT_EQ(test::read_file(temp() / "transcript" / "s1.webm"), "TT");
    EXPECT_TRUE(fs::exists(temp() / "s2.webm"));
    EXPECT_EQ(fs::file_size(temp() / "s2.webm"), 0u);
    EXPECT_EQ(test::mode_of(temp() / "s1.webm"), 0600u);
    // Lists every regular file below the folder, so a file left by one of the dropped chunks would
    // show up as an extra name, whatever it was called.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(temp()))
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(temp()).string());
    // Directory iteration has no fixed order. After sorting, "s1.webm" precedes
    // "s1_transcript.webm" because "." sorts before "_".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test::read_file(temp() / "s1_transcript.webm"), "own");
    EXPECT_EQ(names, (std::vector<std::string>{"s1.webm", "s1_transcript.webm", "s2.webm", "transcript/s1.webm"}));
    EXPECT_FALSE(fs::exists(dir_.path() / "Data" / "x"));
    // Five chunks were accepted and five lines appear, in the order sent; the dropped ones add
    // none.
    EXPECT_EQ(debug_log(),
              "Received ChunkReady: is_transcript=false, bytes=3\n"
              "Received ChunkReady: is_transcript=true, bytes=2\n"
              "Received ChunkReady: is_transcript=false, bytes=3\n"
              "Received ChunkReady: is_transcript=false, bytes=3\n"
              "Received ChunkReady: is_transcript=false, bytes=0\n");
    EXPECT_EQ(test::mode_of(dir_.path() / "Data" / "debug.log"), 0600u);
}

// A chunk that is not stored is never followed by an "ok": the session's next HEARTBEAT (or
// one without a session) answers ERROR naming the failure and the chunks lost, once.
TEST_F(ExtensionRouterTest, UnstoredChunksTurnTheNextHeartbeatIntoAnError) {
    auto chunk = [](std::string_view data) {
        return R"({"chunkIndex":0,"mimeType":"video/webm","dataBase64":")" + base64::encode(data) +
               R"(","byteLength":1})";
    };
    // The temp folder normally appears with the first message that needs it; here it must exist
    // beforehand so that the obstacles can be placed in it.
    fs::create_directories(temp());
    ASSERT_EQ(::mkfifo((temp() / "fifo.webm").c_str(), 0600), 0);  // a planted FIFO: refused at open, never waited on
    fs::create_directories(temp() / "dir.webm");                   // the name taken by a folder
    test::ReplyLog replies;
    send(router_envelope("CHUNK_READY", chunk("abc"), R"("fifo")"));
    send(router_envelope("CHUNK_READY", chunk("def"), R"("fifo")"));
    send(router_envelope("CHUNK_READY", chunk("ghi"), R"("dir")"));
    send(router_envelope("CHUNK_READY", chunk("ok"), R"("good")"));

    // There is no settle() between the chunks and the heartbeats, so a heartbeat's answer must
    // already take into account the chunks sent before it. This first one belongs to a session
    // without losses and is acknowledged although two other sessions have failures waiting.
    send(router_envelope("HEARTBEAT", "null", R"("good")"), replies.callback());
    send(router_envelope("HEARTBEAT", "null", R"("fifo")", "3.0"), replies.callback());
    send(router_envelope("HEARTBEAT", "null", R"("fifo")"), replies.callback());
    // The failure of "fifo" has been reported by now, so the one left for a heartbeat without a
    // session is that of "dir". The next heartbeat finds nothing more to report.
    send(router_envelope("HEARTBEAT", "null"), replies.callback());  // any session's failure
    send(router_envelope("HEARTBEAT", "null"), replies.callback());
    ASSERT_EQ(replies.replies->size(), 5u);
    const auto& r = *replies.replies;
    EXPECT_EQ(r[0].type, records::NativeMessageType::Ack);
    EXPECT_EQ(r[1].type, records::NativeMessageType::Error);
    EXPECT_EQ(r[1].version, "3.0");
    EXPECT_EQ(r[1].sessionId, "fifo");
    // Both lost chunks, "abc" and "def", are counted in one message. The reason is the system's
    // text for ENXIO, which a non-blocking open for writing gives on a FIFO that has no reader.
    EXPECT_EQ(json::to_compact(r[1].payload),
              R"({"message":"2 chunks of the recording could not be stored: No such device or address","status":"error"})");
    EXPECT_EQ(r[2].type, records::NativeMessageType::Ack);  // told once
    EXPECT_EQ(r[3].type, records::NativeMessageType::Error);
    // The heartbeat named no session, so the answer carries the id of the session that lost data.
    EXPECT_EQ(r[3].sessionId, "dir");
    EXPECT_NE(json::to_compact(r[3].payload).find("1 chunk of the recording could not be stored: Is a directory"),
              std::string::npos);
    EXPECT_EQ(r[4].type, records::NativeMessageType::Ack);
    EXPECT_EQ(test::read_file(temp() / "good.webm"), "ok");
    // The log names the session, the decoded size and the reason, but not the data: "abc" is
    // reported as bytes=3.
    EXPECT_NE(debug_log().find("Failed to store a recording chunk: session=\"fifo\" bytes=3 error=No such device or address\n"),
              std::string::npos);
}

TEST_F(ExtensionRouterTest, SessionStartCreatesTheLectureOnce) {
    // A label of three blanks counts as given and is stored unchanged, as the row below shows.
    send(router_envelope("SESSION_START", session_start(R"(,"courseLabel":"   ")"), R"("s1")"));
    settle();
    // The event with the session id comes before the request to refresh the list. Each entry is
    // the event name, a space and the payload as JSON.
    EXPECT_EQ(host_.events_seen(), (std::vector<std::string>{R"(auto_wake_live "s1")", "refresh_lectures null"}));
    EXPECT_EQ(host_.reveals(), 1);
    // The last two columns are comparisons, which SQLite returns as 1 or 0: a new lecture has
    // equal times and no deletion mark.
    auto first = rows("SELECT title, course_label, duration_ms, source, created_at = updated_at, deleted_at IS NULL "
                      "FROM lectures");
    EXPECT_EQ(first, std::vector<std::string>{"Tab title|   |0|extension|1|1"});
    EXPECT_TRUE(fs::is_directory(temp()));
    const auto created = rows("SELECT created_at FROM lectures");
    EXPECT_TRUE(created[0].ends_with("+00:00")) << created[0];

    // Without this pause both starts could fall on the same instant, and the strict created_at <
    // updated_at further down would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    send(router_envelope("SESSION_START", session_start(R"(,"courseLabel":"Biology")"), R"("s1")"));
    settle();
    // The second start names another course, but the lecture already exists under this session id,
    // so its first label stays.
    EXPECT_EQ(rows("SELECT title, course_label FROM lectures"),
              std::vector<std::string>{"Tab title|   "});  // unchanged but for updated_at
    EXPECT_EQ(rows("SELECT count(*), created_at < updated_at FROM lectures"), std::vector<std::string>{"1|1"});

    // A payload that does not decode leaves one line without its content.
    send(router_envelope("SESSION_START", R"({"tabTitle":"private"})", R"("s2")"));
    settle();
    // The size is that of the raw payload, {"tabTitle":"private"}, which is 22 characters.
    // Comparing the whole log also shows that the two good starts wrote nothing to it.
    EXPECT_EQ(debug_log(), "Failed to parse SessionStartPayload: session=\"s2\" bytes=22\n");
    EXPECT_EQ(rows("SELECT count(*) FROM lectures"), std::vector<std::string>{"1"});
}

// Lecture Li gets a duration of i seconds and the update time 00:00:i, while created_at is the
// same for all. Only updated_at can then produce the order that the history is checked for.
TEST_F(ExtensionRouterTest, HistoryDeleteAndRename) {
    for (int i = 0; i < 25; ++i) {
        char when[64];
        // The seconds are padded to two digits so that the times sort correctly as text; unpadded,
        // "9" would sort after "10".
        std::snprintf(when, sizeof when, "2024-01-01T00:00:%02d+00:00", i);
        sql("INSERT INTO lectures (id, title, duration_ms, created_at, updated_at) VALUES ('L" + std::to_string(i) +
            "', 'T" + std::to_string(i) + "', " + std::to_string(i * 1000) + ", '2023-05-05 10:00:00', '" + when + "')");
    }
    test::ReplyLog replies;
    // The request carries a version and a session of its own to show that, unlike a heartbeat's
    // answer, HISTORY_DATA repeats neither.
    send(router_envelope("GET_HISTORY", "null", R"("x")", "9"), replies.callback());
    settle();
    ASSERT_EQ(replies.replies->size(), 1u);
    const auto& h = replies.replies->front();
    EXPECT_EQ(h.type, records::NativeMessageType::HistoryData);
    EXPECT_EQ(h.version, "1.0");
    EXPECT_FALSE(h.sessionId);
    const auto& list = h.payload["lectures"];
    // Ten of the 25 lectures are sent, the most recently updated first: L24 at index 0 down to L15
    // at index 9.
    ASSERT_EQ(list.size(), 10u);
    // The creation time is passed on exactly as stored, with its blank instead of a "T", and the
    // update time is not part of an entry.
    EXPECT_EQ(json::to_compact(list[0]),
              R"({"created_at":"2023-05-05 10:00:00","duration_ms":24000,"id":"L24","title":"T24"})");
    EXPECT_EQ(list[9]["id"], "L15");
    EXPECT_EQ(debug_log(),
              "Received GET_HISTORY request from extension\nGET_HISTORY: found 10 lectures, sending HISTORY_DATA\n");

    send(router_envelope("RENAME_LECTURE", R"({"lectureId":"L3","newTitle":"Renamed"})"));
    // Renaming an unknown lecture changes no row but still asks for a refresh, which is why three
    // events are expected for two real changes.
    send(router_envelope("RENAME_LECTURE", R"({"lectureId":"nobody","newTitle":"X"})"));
    send(router_envelope("DELETE_LECTURE", R"({"lectureId":"L4"})"));
    settle();
    // The update time is still second 3, so a rename does not move a lecture up in the history.
    EXPECT_EQ(rows("SELECT title, updated_at FROM lectures WHERE id = 'L3'"),
              std::vector<std::string>{"Renamed|2024-01-01T00:00:03+00:00"});
    EXPECT_EQ(rows("SELECT count(*) FROM lectures"), std::vector<std::string>{"24"});
    EXPECT_EQ(host_.event_names(),
              (std::vector<std::string>{"refresh_lectures", "refresh_lectures", "refresh_lectures"}));
}

TEST_F(ExtensionRouterTest, EmptyHistoryStillAnswers) {
    test::ReplyLog replies;
    send(router_envelope("GET_HISTORY", "null"), replies.callback());
    settle();
    ASSERT_EQ(replies.replies->size(), 1u);
    // With no lectures the key is still there and holds an empty array, not null, and the reply is
    // sent all the same.
    EXPECT_EQ(json::to_compact(replies.replies->front().payload), R"({"lectures":[]})");
    EXPECT_TRUE(debug_log().ends_with("GET_HISTORY: found 0 lectures, sending HISTORY_DATA\n"));
}

// The dates are a month apart, so "new" is the clear target when a note names no session. A note
// that names one goes to that lecture even if it is older.
TEST_F(ExtensionRouterTest, LiveNotesTargetAndShape) {
    lecture("old", "2024-01-01T00:00:00+00:00");
    lecture("new", "2024-02-01T00:00:00+00:00");
    send(router_envelope("LIVE_NOTE", R"({"text":"one\n\ntwo <b>"})"));  // no session: the newest lecture
    settle();
    // A blank line separates paragraphs, and plain text is escaped before it becomes HTML. The
    // event below carries the text as it was received instead.
    EXPECT_EQ(rows("SELECT lecture_id, content FROM notes"),
              std::vector<std::string>{"new|<p>one</p><p>two &lt;b&gt;</p>"});
    EXPECT_EQ(host_.events_seen(), std::vector<std::string>{R"(live_note {"lectureId":"new","text":"one\n\ntwo <b>"})"});

    // Text that already is HTML keeps its markup but loses the script element. It also replaces
    // the note stored before, so there is still just one row.
    send(router_envelope("LIVE_NOTE", R"({"text":"<p>x</p><script>alert(1)</script>"})", R"("new")"));
    settle();
    EXPECT_EQ(rows("SELECT content FROM notes"), std::vector<std::string>{"<p>x</p>"});

    // Unlike LIVE_NOTE, this message adds an unchecked task item. "old" has no note yet, so the
    // item also brings the list around it.
    send(router_envelope("APPEND_LIVE_NOTE", R"({"text":"task"})", R"("old")"));
    settle();
    EXPECT_EQ(rows("SELECT content FROM notes WHERE lecture_id = 'old'"),
              std::vector<std::string>{"<ul data-type=\"taskList\"><li data-type=\"taskItem\" data-checked=\"false\">"
                                       "<label><input type=\"checkbox\"><span></span></label><div><p>task</p></div>"
                                       "</li></ul>"});
}

TEST_F(ExtensionRouterTest, LiveNotesWithoutAnyLectureAreRefusedButAnnounced) {
    // A session id made only of blanks is treated like a missing one, so both messages look for
    // the newest lecture and find none. Their events then carry the placeholder id
    // "live_active_session".
    send(router_envelope("LIVE_NOTE", R"({"text":"x"})", R"("  ")"));
    send(router_envelope("APPEND_LIVE_NOTE", R"({"text":"y"})"));
    settle();
    EXPECT_EQ(rows("SELECT count(*) FROM notes"), std::vector<std::string>{"0"});
    auto seen = host_.events_seen();  // two queues: either may finish first
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{R"(live_note {"lectureId":"live_active_session","text":"x"})",
                                                             R"(live_note {"lectureId":"live_active_session","text":"y"})"}));
}

TEST_F(ExtensionRouterTest, TaskItemsSentTogetherAllLand) {
    lecture("L");
    // Different channels give different ordering keys; the transaction keeps them apart.
    std::vector<std::thread> threads;
    // Odd numbers name the lecture and even ones leave the session out. As "L" is the only
    // lecture, both kinds end up at the same note. Each thread needs its own copy of i, since the
    // loop goes on changing the original.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            send(router_envelope("APPEND_LIVE_NOTE", R"({"text":"item )" + std::to_string(i) + R"("})",
                          i % 2 ? R"("L")" : "null"));
        });
    // All threads must have finished sending before settle(), otherwise the host could be idle for
    // a moment while messages are still to come.
    for (auto& t : threads) t.join();
    settle();
    const auto notes = rows("SELECT content FROM notes");
    // All items share one row, so every append has to read the content and write it back. Two that
    // overlapped without protection would lose an item.
    ASSERT_EQ(notes.size(), 1u);
    // The closing tag is part of the search text; without it "item 1" would also be found inside
    // "item 12".
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(notes[0].find("<p>item " + std::to_string(i) + "</p>"), std::string::npos) << i;
}

TEST_F(ExtensionRouterTest, DecisionsGrowTheActionItemsAndNeverOverwriteOtherContent) {
    lecture("L");
    send(router_envelope("CONFIRM_DECISION", R"({"decisionText":"Ship it"})", R"("L")"));
    send(router_envelope("CONFIRM_DECISION", R"({"decisionText":"Test it"})", R"("L")"));
    settle();
    // The second decision is added to the array of the first, in the same row, and the version
    // stays at 1.
    EXPECT_EQ(rows("SELECT content_json, model_used, version, status FROM lecture_artifacts"),
              std::vector<std::string>{R"(["[Decision] Ship it","[Decision] Test it"]|live_decision|1|done)"});
    EXPECT_EQ(host_.event_names(), (std::vector<std::string>{"refresh_lectures", "refresh_lectures"}));

    lecture("M");
    // This artifact has the type that decisions are stored under, but its content is an object, so
    // there is no list to append to.
    sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
        "VALUES ('a', 'M', 'action_items', '{\"items\":[1]}', 5, 'ai')");
    send(router_envelope("CONFIRM_DECISION", R"({"decisionText":"secret plan"})", R"("M")"));
    settle();
    // The object stays as it was; the decision goes to a list of its own, like the co-pilot's.
    EXPECT_EQ(rows("SELECT content_json, model_used FROM lecture_artifacts WHERE lecture_id = 'M' ORDER BY rowid"),
              (std::vector<std::string>{R"({"items":[1]}|ai)", R"(["[Decision] secret plan"]|live_decision)"}));
    // Nothing about meeting content goes to the debug log.
    EXPECT_EQ(debug_log().find("secret"), std::string::npos);
}

// Snapshots: real images, hashed and decided by the key-frame selection, their text read by
// the fake vision model (Ollama) through the OCR queue.
class ExtensionSnapshotTest : public ExtensionRouterTest {
protected:
    // The settings are written before any message is sent, and the lecture must exist because a
    // screenshot row for an unknown lecture is refused.
    void SetUp() override {
        ai_.use_local_servers(*pool_);
        fake::FakeAi::set_setting(*pool_, "aiProvider", "lumora.ollama");
        lecture("L");
    }
    // Waiting after each image makes sure that the next one is compared with a finished row. The
    // extra key "other" shows that unknown fields do not spoil the payload.
    void snapshot(const std::string& bytes, std::string_view session = R"("L")") {
        send(router_envelope("METADATA_READY", R"({"imageBase64":")" + base64::encode(bytes) + R"(","other":1})", session));
        settle();
    }
    // Left half dark, right half light, with pixel (x, y) of the left half set to `dot`.
    static std::string halves(std::uint8_t dot = 20) {
        test::Pixels p(32, 32, 3, 20);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x) std::fill_n(p.at(x, y), 3, 230);
        // With the default 20 the pixel equals its surroundings and nothing changes; 40 alters one
        // pixel out of 1024.
        std::fill_n(p.at(3, 3), 3, dot);
        return test::png_bytes(p);
    }
    // Top half dark, bottom half light.
    static std::string stripes() {
        // The edge between dark and light runs across here, not down as in halves(), so the
        // picture as a whole differs and not just a detail.
        test::Pixels p(32, 32, 3, 230);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) std::fill_n(p.at(x, y), 3, 20);
        return test::png_bytes(p);
    }
    // Members of a derived fixture are destroyed before the base destructor waits for the host, so
    // a test has to settle before it ends, or tasks could still be using the fake.
    fake::FakeAi ai_;
};

TEST_F(ExtensionSnapshotTest, KeyFramesAreHashedDecidedReadAndClassified) {
    // The same answer serves every request, and its "def main()" is what leads to the reason
    // code_appeared.
    ai_.fake.always(fake::Route::OllamaGenerate, fake::reply::ollama_generate("[Extracted Text]\ndef main(): pass"));
    snapshot(halves());
    snapshot(halves(40));  // nearly the same picture
    snapshot(stripes());
    // Snapshots taken close together may share a capture time, so rowid breaks the tie and keeps
    // the order of insertion.
    const auto all = rows(
        "SELECT is_key_frame, phash != '0x0000000000000000', change_reason, ocr_status, ocr_text FROM screenshots "
        "ORDER BY captured_at, rowid");
    // The near copy still gets a row, but it is no key frame: it has no reason and no text, and
    // its OCR status stays pending because it is never read.
    EXPECT_EQ(all, (std::vector<std::string>{"1|1|code_appeared|done|[Extracted Text]\ndef main(): pass",
                                             "0|1|NULL|pending|NULL",
                                             "1|1|code_appeared|done|[Extracted Text]\ndef main(): pass"}));
    const auto hashes = rows("SELECT phash FROM screenshots ORDER BY captured_at, rowid");
    ASSERT_EQ(hashes.size(), 3u);
    // One changed pixel leaves the hash untouched, and that is why the second image was not taken
    // as a key frame.
    EXPECT_EQ(hashes[0], hashes[1]);
    // One model request per key frame, carrying the stored image; one search row each.
    const auto sent = ai_.fake.requests(fake::Route::OllamaGenerate);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json->at("images"), json::Value::array({base64::encode(halves())}));
    EXPECT_EQ(rows("SELECT count(*) FROM search_index WHERE source_type = 'ocr' AND lecture_id = 'L'"),
              std::vector<std::string>{"2"});
    const auto paths = rows("SELECT file_path FROM screenshots");
    for (const auto& p : paths) {
        EXPECT_EQ(fs::path(p).parent_path(), dir_.path() / "Data" / "screenshots" / "L");
        EXPECT_EQ(test::mode_of(p), 0600u);
    }
}

TEST_F(ExtensionSnapshotTest, UndecodableImagesAreZeroHashKeyFramesAndBadPayloadsNothing) {
    ai_.fake.always(fake::Route::OllamaGenerate, fake::reply::ollama_generate("x = 0"));
    // An image announcing too many pixels is never handed to the decoder.
    test::TempDir other;
    // The header announces 400 million pixels (20000 times 20000) with no image data behind it, so
    // the refusal has to rest on the announced size.
    test::write_png_header_only(other.path() / "huge.png", 20000, 20000);
    snapshot(test::read_file(other.path() / "huge.png"));
    // The image is kept even though it has no usable hash, and its text is read as usual: "x = 0"
    // gives formula_appeared.
    EXPECT_EQ(rows("SELECT is_key_frame, phash, change_reason FROM screenshots"),
              std::vector<std::string>{"1|0x0000000000000000|formula_appeared"});
    sql("DELETE FROM screenshots");
    // Valid Base64 that is not an image is the only one of these four to leave a row. The others
    // fail on the type of the field, the missing padding and the session id.
    send(router_envelope("METADATA_READY", R"({"imageBase64":")" + base64::encode("not an image") + R"("})", R"("L")"));
    send(router_envelope("METADATA_READY", R"({"imageBase64":5})", R"("L")"));
    send(router_envelope("METADATA_READY", R"({"imageBase64":"Zg"})", R"("L")"));
    send(router_envelope("METADATA_READY", R"({"imageBase64":"Zg=="})", R"("..")"));
    settle();
    EXPECT_EQ(rows("SELECT is_key_frame, phash FROM screenshots"),
              std::vector<std::string>{"1|0x0000000000000000"});
    // A decodable image after them is compared with the hash 0.
    snapshot(halves());
    // The real image's hash is far enough from 0 for it to become a key frame too.
    EXPECT_EQ(rows("SELECT is_key_frame FROM screenshots ORDER BY captured_at, rowid"),
              (std::vector<std::string>{"1", "1"}));
    // No lecture: the row is refused, the file stays.
    send(router_envelope("METADATA_READY", R"({"imageBase64":"Zg=="})", R"("ghost")"));
    settle();
    EXPECT_EQ(rows("SELECT count(*) FROM screenshots"), std::vector<std::string>{"2"});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "Data" / "screenshots" / "ghost"),
                            fs::directory_iterator()),
              1);
}

// Captions against the fake AI providers.
class ExtensionCaptionTest : public ExtensionRouterTest {
protected:
    // Provider and key are in place before the first caption, since each caption may lead to a
    // model request.
    void SetUp() override {
        ASSERT_TRUE(ai_.store->set("lumora.openai", "sk-test").ok());
        fake::FakeAi::set_setting(*pool_, "aiProvider", "lumora.openai");
        ai_.use_local_servers(*pool_);  // the fallback chain's local servers are the fake too
    }
    // Waiting after each caption keeps the events, broadcasts and model requests of one apart from
    // the next, so that the tests can address them by index.
    void caption(std::string_view payload, std::string_view session = R"("lec-1")") {
        send(router_envelope("LIVE_CAPTION", payload, session));
        settle();
    }
    fake::FakeAi ai_;
};

TEST_F(ExtensionCaptionTest, CaptionsAreStoredShownMirroredAndAnalysed) {
    lecture("lec-1");
    // Scripted answers are used up in order. The first finds nothing worth showing; the second is
    // wrapped in a Markdown code fence, which has to be removed before the JSON can be read.
    ai_.fake.script(fake::Route::OpenAiChat, fake::reply::openai_text(R"({"questionDetected":false,"keyTalkingPoints":[]})"));
    ai_.fake.script(
        fake::Route::OpenAiChat,
        fake::reply::openai_text("```json\n{\"questionDetected\":true,\"questionText\":\"Why?\",\"suggestedAnswer\":"
                                 "\"Because\",\"keyTalkingPoints\":[\"a\"]}\n```"));
    caption(R"({"text":"  Hello  ","speakerName":"Ann","timestamp":7,"platform":"meet"})");
    caption(R"({"text":"World","timestamp":8,"platform":"meet"})");

    // The blanks around "Hello" are gone in the stored transcript and the captions are joined by a
    // line break, whereas the events and broadcasts keep the text as received.
    EXPECT_EQ(rows("SELECT content FROM transcripts WHERE model_used = 'live_captions'"),
              std::vector<std::string>{"Hello\nWorld"});
    const auto events = host_.events_seen();
    // Each caption causes two events: the caption itself, then the transcript as it now stands, so
    // the second transcript_update holds both lines.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], R"(live_caption_received {"platform":"meet","sessionId":"lec-1","text":"  Hello  ","timestamp":7})");
    EXPECT_EQ(events[1], R"(transcript_update {"content":"Hello\n\n","lectureId":"lec-1"})");
    EXPECT_EQ(events[3], R"(transcript_update {"content":"Hello\nWorld\n\n","lectureId":"lec-1"})");
    const auto sent = host_.broadcasts();
    // Two captions make two segments, but just one insight follows, because the first answer held
    // neither a question nor a talking point.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], R"({"payload":{"text":"  Hello  ","timestamp":7},"type":"TRANSCRIPT_SEGMENT"})");
    // Fields that the model left out are filled in, so the receiver gets the full set of keys:
    // false for the flag and null for the texts.
    EXPECT_EQ(sent[2],
              R"({"payload":{"decisionDetected":false,"decisionReasoning":null,"decisionText":null,"keyTalkingPoints":["a"],)"
              R"("questionDetected":true,"questionText":"Why?","suggestedAnswer":"Because"},"type":"INTERVIEW_INSIGHT"})");
    const auto requests = ai_.fake.requests(fake::Route::OpenAiChat);
    ASSERT_EQ(requests.size(), 2u);
    // The prompt holds the conversation so far and not only the latest caption.
    EXPECT_EQ(requests[1].prompt,
              "Recent Conversation Context:\nHello\nWorld\n\n\n\nInterviewer just said something. Analyze the "
              "context and provide interview insights in JSON format.");
    EXPECT_EQ(requests[1].system, extension::kCopilotSystemPrompt);
    // The size counts the text before trimming: two blanks, "Hello" and two blanks make 9 bytes.
    EXPECT_EQ(debug_log(), "Received LiveCaption: session=\"lec-1\" bytes=9\nReceived LiveCaption: session=\"lec-1\" bytes=5\n");
}

TEST_F(ExtensionCaptionTest, OwnQuestionsAndFailingProvidersSendNoInsight) {
    lecture("lec-1");
    // The answer does report a question, so the speaker name "You" is the only thing that can hold
    // the insight back.
    ai_.fake.script(fake::Route::OpenAiChat,
                    fake::reply::openai_text(R"({"questionDetected":true,"questionText":"Q","keyTalkingPoints":[]})"));
    caption(R"({"text":"my question","speakerName":"You","timestamp":1,"platform":"meet"})");
    ai_.fake.always(fake::Route::OpenAiChat, fake::reply::openai_error(500, "down"));
    caption(R"({"text":"   ","timestamp":2,"platform":"meet"})", "null");  // newest lecture; blank line kept
    // The blank caption is trimmed to nothing but still joined to the transcript, which leaves the
    // line break at the end.
    EXPECT_EQ(rows("SELECT content FROM transcripts"), std::vector<std::string>{"my question\n"});
    const auto sent = host_.broadcasts();
    // One segment per caption and nothing else: neither the user's own question nor the failed
    // request produced an insight, and the failure did not stop the caption from being broadcast.
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& s : sent) EXPECT_NE(s.find("TRANSCRIPT_SEGMENT"), std::string::npos);
}

}  // namespace
}  // namespace lumora
