// The browser extension's WebSocket server (127.0.0.1:1421; LUMORA_WS_PORT overrides the port).
//
// Handshake: the upgrade request is read first; a Host that is not 127.0.0.1, localhost or
// [::1] with the server's port, or an Origin that is present and not an extension's
// (http_rules.hpp), is answered 403 and registers nothing. Any path is accepted, no
// subprotocol chosen; messages up to 64 MiB.
//
// Per connection, text frames are handled one at a time on the blocking pool (the next read
// starts when the frame's work returned): a full NativeMessage envelope goes to the extension
// router with a reply path back over this socket; otherwise a WsMessage: CHUNK_READY raises
// `live_chunk_received` (nothing touches the disk), PING is answered {"type":"PONG"},
// START_AUTO_RECORD starts native audio capture and waits for it; anything else is the
// "WS unrecognized message: {first 500 bytes}" line. Binary, ping and pong frames are ignored.
// debug.log gets "WS RECEIVED RAW: {n} bytes" for every text frame (sizes, never content).
//
// Limits: at most `max_connections` open connections (one more is closed as soon as it is
// accepted), and at most `max_in_flight` bytes of read buffers across all of them (messages
// being received or handled, and the memory a connection keeps for its next message); a
// connection whose next piece would pass that is closed ("WebSocket error: messages in flight
// over the limit"). A failed accept (out of descriptors) is tried again after a growing pause
// (accept_retry.hpp); the server never stops accepting on its own.
//
// Sending: every connection has a queue of at most 32 texts and one write at a time. A text
// offered to a full queue, or a write that has not finished within the send timeout, closes
// the connection, so a client that stops reading never holds up anyone else (a broadcast only
// queues, see services/extension/broadcast.hpp).
//
// Lines on standard error: "Extension connected via WebSocket", "Extension WebSocket closed"
// (the client's close frame), "WebSocket error: {}" (any other read failure but a plain end of
// stream), "WS error during handshake: {}". Each connection's end removes it from the client
// list and emits `extension-status-changed`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "services/extension/host.hpp"

namespace lumora::extension_ws {

struct Options {
    std::uint16_t port = 1421;  // 0: a free port (tests)
    std::vector<std::string> extension_ids;  // allowed extension ids; empty: any extension
    std::chrono::milliseconds send_timeout{10'000};
    std::size_t max_connections = 64;
    std::size_t max_in_flight = 160u * 1024u * 1024u;
    int io_threads = 2;
};

struct Hooks {
    extension::BridgeHost* host = nullptr;  // events, blocking pool, default root
    // The extension router's handle_native_message (returns at once; replies through the callback).
    std::function<void(records::NativeMessage, const extension::ReplyCallback&)> handle_message;
    std::function<void()> start_audio_capture;  // blocks until capture started or failed
    std::function<void(std::string_view)> log;  // one line to standard error
};

inline constexpr std::size_t kMaxMessage = 64u * 1024u * 1024u;
inline constexpr std::size_t kQueueLimit = 32;

class Server {
public:
    // Binds 127.0.0.1:port and starts accepting on io threads of its own. Err: the bind error.
    static Result<std::unique_ptr<Server>, std::string> start(Hooks hooks, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    // Stops accepting, closes every connection (removing it from the client list) and joins
    // the io threads.
    void stop();

    struct Impl;

private:
    explicit Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::extension_ws
