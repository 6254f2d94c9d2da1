// The extension message router: the one place that decides what happens with a message from
// the browser extension, whichever channel brought it (native messaging, the WebSocket). The
// channel passes its ReplyCallback; replies go back on that channel.
//
//   router.handle_native_message(std::move(message), reply);   // returns at once
//
// Inline on the caller's thread: the decision (route.hpp) and its debug lines, CHUNK_READY
// (appended whole under the session's lock, session_files.hpp), HEARTBEAT (ACK
// {"status":"ok"}, extension_heartbeat.txt) and OPEN_APP (window "main" revealed, the route
// sent as `navigate_route`, ACK {"status":"app_opened"}). So an "ok" sent after chunks on one
// channel means they are in the file.
//
// A chunk that is not stored (the write failed: disk full, out of descriptors, I/O error; or
// the pipeline had already taken the recording) is remembered for its session, logged (to
// standard error when debug.log cannot be written) and answered at the next HEARTBEAT of that
// session, or of no session, with an ERROR instead of the ACK:
//   {"type":"ERROR","payload":{"message":"…","status":"error"},"sessionId":"…",…}
// The message names the failure and the number of chunks lost; once sent, the failure is
// forgotten and later heartbeats are "ok" again while chunks are stored. Everything else runs on the blocking pool: the work of a message
// that names a session waits behind the earlier work of the same session (SessionQueues), so a
// stop never overtakes its start; other sessions and messages without a session run side by
// side. SESSION_STOP starts the end-of-recording pipeline (session_end.hpp) on its own task
// once the session's earlier work is done; a stop that arrives while the session's pipeline
// runs is dropped with a debug line.
//
// The extension never hears of a dropped message. Without a database (no pool) the messages
// whose work needs one are dropped; chunks, heartbeats and OPEN_APP keep working.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/extension/host.hpp"
#include "services/extension/route.hpp"
#include "services/extension/session_end.hpp"
#include "services/extension/session_queue.hpp"

namespace lumora::extension {

class Router {
public:
    explicit Router(BridgeHost& host);

    void handle_native_message(records::NativeMessage message, const ReplyCallback& reply);

    // Finishes the recordings that no stop will (session_end.hpp): abandoned runs, and
    // recordings silent for `silence` whose session this router has not heard from for as long.
    std::vector<std::string> recover_interrupted_recordings(std::chrono::seconds silence = std::chrono::seconds(600));

    // Sessions whose work is queued or running (tests).
    std::size_t busy_sessions() const { return queues_.busy_sessions(); }
    // The end-of-recording pipeline's wait for the recording (tests shorten it).
    void set_pipeline_timing(PipelineTiming timing) { pipeline_timing_ = timing; }

private:
    void store_chunk(const route::StoreChunk& chunk, const std::filesystem::path& log);
    void heartbeat();
    void heard_from(const std::string& session_id);
    // The unreported chunk failure for a HEARTBEAT of `session_id` (its own, or with no session
    // any), taken out of the table.
    std::optional<records::NativeMessage> take_chunk_failure(const records::NativeMessage& heartbeat);
    void remember_chunk_failure(const std::string& session_id, const std::string& what);
    // Runs `work` behind the session's earlier work, or at once on the pool without a session.
    void post(const std::optional<std::string>& session_id, UniqueTask work);

    BridgeHost& host_;
    SessionQueues queues_;
    PipelineTiming pipeline_timing_;

    struct ChunkFailure {
        std::string what;  // the first failure's text
        std::uint64_t lost = 0;
    };
    std::mutex failures_mu_;
    std::map<std::string, ChunkFailure> failures_;  // by session id
    // When each session last sent something (chunks, heartbeats naming it, notes …).
    std::map<std::string, std::chrono::steady_clock::time_point> heard_;
};

}  // namespace lumora::extension
