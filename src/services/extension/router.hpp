// The extension message router: the one place that decides what happens with a message from
// the browser extension, whichever channel brought it (native messaging, the WebSocket). The
// channel passes its ReplyCallback; replies go back on that channel.
//
//   router.handle_native_message(std::move(message), reply);   // returns at once
//
// Inline on the caller's thread: the decision (route.hpp) and its debug lines, HEARTBEAT (ACK
// {"status":"ok"}, extension_heartbeat.txt) and OPEN_APP (window "main" revealed, the route
// sent as `navigate_route`, ACK {"status":"app_opened"}). Everything else runs on the blocking
// pool: the work of a message that names a session waits behind the earlier work of the same
// session (SessionQueues), so a stop never overtakes its start and no chunk lands after the
// recording was taken; other sessions and messages without a session run side by side.
//
// The extension never hears of a dropped message. Without a database (no pool) the messages
// whose work needs one are dropped; chunks, heartbeats and OPEN_APP keep working.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "services/extension/host.hpp"
#include "services/extension/route.hpp"
#include "services/extension/session_queue.hpp"

namespace lumora::extension {

class Router {
public:
    explicit Router(BridgeHost& host);

    void handle_native_message(records::NativeMessage message, const ReplyCallback& reply);

    // Sessions whose work is queued or running (tests).
    std::size_t busy_sessions() const { return queues_.busy_sessions(); }

private:
    void store_chunk(const route::StoreChunk& chunk);
    void heartbeat();
    // Runs `work` behind the session's earlier work, or at once on the pool without a session.
    void post(const std::optional<std::string>& session_id, UniqueTask work);

    BridgeHost& host_;
    SessionQueues queues_;
};

// The end of a recording: its own subsystem's pipeline takes the session's files over.
void run_session_end_pipeline(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                              const std::filesystem::path& temp_dir, std::uint32_t duration_ms);

}  // namespace lumora::extension
