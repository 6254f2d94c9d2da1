// The upload and sign-in HTTP server (127.0.0.1:1422; LUMORA_HTTP_PORT overrides the port) for
// the browser extension and the Google sign-in redirect:
//
//   GET|HEAD /health          200 "OK"
//   POST     /upload          ?sessionId=…&type=…, raw body → the session's temporary file
//                             (services/extension/upload.hpp): 200 empty, 400, 500
//   GET|HEAD /auth/callback   ?code|error&state → services/signin/google.hpp: an HTML page
//   POST     /auth/token      JSON body, header X-Lumora-State with a pending sign-in's state
//                             → `oauth_id_token`: 200 empty; 403 without that state
//
// Every request is checked first: Host must be 127.0.0.1, localhost or [::1] with the server's
// port, an Origin must be an extension's (http_rules.hpp); otherwise 403 "Forbidden". Then
// OPTIONS is answered 200 with the CORS headers (Allow-Methods "POST,GET,OPTIONS",
// Allow-Headers "*"), an unknown path 404 with an empty body, another method 405 with Allow.
// Every response carries Access-Control-Allow-Origin "*" and Vary "origin,
// access-control-request-method, access-control-request-headers".
//
// Bodies: at most 2 MiB (413 "Failed to buffer the request body: length limit exceeded", before
// any byte of a body announced larger is read, and for a chunked body as soon as it passes the
// limit); the query is judged before the body; for /auth/token the Content-Type (415) before
// the length. The upload and the callback run on the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "services/extension/host.hpp"
#include "services/signin/google.hpp"

namespace lumora::extension_http {

inline constexpr std::string_view kStateHeader = "X-Lumora-State";

struct Options {
    std::uint16_t port = 1422;               // 0: a free port (tests)
    std::vector<std::string> extension_ids;  // allowed extension ids; empty: any extension
    int io_threads = 2;
};

struct Hooks {
    extension::BridgeHost* host = nullptr;  // events, blocking pool, default root
    http::Client* client = nullptr;         // the token and userinfo requests
    std::function<signin::ClientCredentials()> credentials;
    std::function<void(std::string_view)> log;  // one line to standard error
};

class Server {
public:
    // Binds 127.0.0.1:port and serves on io threads of its own. Err: the bind error.
    static Result<std::unique_ptr<Server>, std::string> start(Hooks hooks, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    void stop();

    struct Impl;

private:
    explicit Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::extension_http
