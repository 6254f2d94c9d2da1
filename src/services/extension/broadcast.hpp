// The process-wide list of browser extensions connected over the WebSocket, and the messages
// the program pushes to all of them (OPEN_RECORD_POPUP, STOP_RECORDING when native capture
// stops, the live-meeting messages).
//
// The WebSocket server (shell/extension_ws/) registers one ExtensionClient per open
// connection and removes it when the connection ends. Nothing here ever waits on a client:
// `offer` only queues (each connection's queue is bounded and its writes time out, see the
// server), so a broadcast holds the list's lock for as long as it takes to queue, never until a
// slow client has read anything.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"

namespace lumora::extension {

// One connected extension, as the list sees it.
class ExtensionClient {
public:
    virtual ~ExtensionClient() = default;
    // Queues one text frame without waiting; false when the connection is closed or could not
    // take it (a connection whose queue is full is closed by this refusal).
    virtual bool offer(std::string text) = 0;
    virtual bool is_closed() const = 0;
};

// Appends `client` and emits `extension-status-changed` true, both under the list's lock.
void add_extension_client(std::shared_ptr<ExtensionClient> client, EventSink& events);

// Removes every closed client, keeping the others in order, and emits
// `extension-status-changed` with whether any remain, both under the list's lock.
void remove_closed_extension_clients(EventSink& events);

// Whether the list holds at least one client (closed ones count until they are removed).
bool extension_clients_connected();

// Queues `text` on every client in registration order; clients that refuse are removed.
// True when at least one took it; false when none did, also when none is connected.
bool broadcast_to_extensions(std::string_view text);

}  // namespace lumora::extension
