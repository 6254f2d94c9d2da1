// Messages the program pushes to every connected browser extension (STOP_RECORDING when native
// capture stops, and the live-meeting messages).
#pragma once

#include <string_view>

namespace lumora::extension {

// Queues `text` (one JSON message) for every extension connected over the WebSocket and
// answers whether at least one connection took it. Blocks at most until it is queued, never
// until a slow client has read it.
//
// This program runs no extension WebSocket server, so no extension is ever connected: nothing
// is sent and the answer is false.
bool broadcast_to_extensions(std::string_view text);

}  // namespace lumora::extension
