// The loopback bridge of `lumora --headless`: serves the packaged front end to any browser
// on this machine and carries invocations and events over one WebSocket per page
// (protocol.hpp has the routes, the checks and the envelopes). Listens on 127.0.0.1 only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/assets.hpp"
#include "app/context.hpp"
#include "core/result.hpp"
#include "shell/bridge/file_route.hpp"

namespace lumora::bridge {

struct BridgeOptions {
    std::uint16_t port = 0;  // 0: a free port (never 1420, 1421 or 1422, which belong to others)
    std::string token;       // empty: a fresh random token
    int io_threads = 2;
    // Hold invocations until open_gate() (start-up opens it once setup has returned, so no
    // command runs before the managed state exists).
    bool hold_invocations = false;
    // The file route (file_route.hpp): where pages may read media; empty: every file is 404.
    FileScopeSource file_scope;
    std::string file_key;     // empty: a fresh random key
    std::string page_origin;  // the desktop windows' origin, allowed to load files
    // How long a connection that has shown no credential (token, cookie or file key) may sit
    // idle before it is closed; one that has waits 30 s.
    std::chrono::milliseconds idle_unauthenticated{5000};
    // A page's WebSocket that shows no sign of life for this long is closed. Half-way through
    // a silence the server sends a ping, which every live page answers: a page waiting for a
    // long command (an AI answer with its fallbacks) keeps its connection.
    std::chrono::milliseconds ws_idle_timeout{300'000};
    // What a page that stops reading may have waiting for it: more than this many bytes in
    // more than one message, or more than `max_pending_messages` messages, and its WebSocket
    // is closed (the page reconnects) instead of holding the events in memory.
    std::size_t max_pending_bytes = 64u * 1024u * 1024u;
    std::size_t max_pending_messages = 256;
};

class Bridge {
public:
    static Result<std::unique_ptr<Bridge>, std::string> start(std::shared_ptr<app::AppContext> ctx,
                                                              const app::EmbeddedAssetTable& assets,
                                                              BridgeOptions options = {});
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    std::uint16_t port() const;
    const std::string& token() const;
    // The key that opens the file route without the session cookie.
    const std::string& file_key() const;
    // http://127.0.0.1:PORT/?token=TOKEN: the page address, the only place the token is shown.
    std::string address() const;

    // Runs the held invocations (in arrival order) and every later one at once.
    void open_gate();
    // Stops accepting, closes every connection and joins the io threads.
    void stop();

    struct Impl;

private:
    explicit Bridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::bridge
