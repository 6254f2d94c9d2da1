// A client of the loopback bridge that follows a page's path: the token exchange, then the
// WebSocket with the cookie and the bridge's own Origin. lumora-invoke, the process tests and
// the benchmarks use it. Synchronous; every step has a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace lumora::bridge {

using namespace std::chrono_literals;

// A plain WebSocket client (text frames).
class WsClient {
public:
    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = 0;
        std::string target = "/";
        std::vector<std::pair<std::string, std::string>> headers;  // added to the upgrade request
        std::chrono::milliseconds timeout = 30s;
    };
    static Result<std::unique_ptr<WsClient>, std::string> connect(const Options& options);
    ~WsClient();

    Result<void, std::string> send(std::string_view text);
    Result<std::string, std::string> receive(std::chrono::milliseconds timeout);

    struct Impl;

private:
    explicit WsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One HTTP/1.1 request on a fresh connection; the status, the raw header lines and the body.
struct HttpAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(std::string_view name) const;  // first value, case-insensitive name
};
Result<HttpAnswer, std::string> http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                             const std::vector<std::pair<std::string, std::string>>& headers,
                                             std::chrono::milliseconds timeout = 30s);

// The same with a request body (Content-Length set from it).
Result<HttpAnswer, std::string> http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                             const std::vector<std::pair<std::string, std::string>>& headers,
                                             std::string body, std::chrono::milliseconds timeout = 30s);

// POST /bridge/session with the token; the "name=value" pair of the cookie it sets.
Result<std::string, std::string> exchange_token(std::uint16_t port, std::string_view token);

struct InvokeAnswer {
    bool ok = false;
    std::string json;  // the result's JSON text, or the error's JSON value
};

struct EventMessage {
    std::string event;
    std::uint64_t registration = 0;
    std::string payload_json;
};

class BridgeClient {
public:
    static Result<std::unique_ptr<BridgeClient>, std::string> connect(std::uint16_t port, std::string_view token,
                                                                      std::string_view window = "main");

    // Err: the transport failed (not the command).
    Result<InvokeAnswer, std::string> invoke(std::string_view cmd, std::string_view args_json = "{}",
                                             std::chrono::milliseconds timeout = 60s);
    Result<EventMessage, std::string> next_event(std::chrono::milliseconds timeout);

private:
    explicit BridgeClient(std::unique_ptr<WsClient> ws) : ws_(std::move(ws)) {}
    Result<void, std::string> pump(std::chrono::milliseconds timeout);

    std::unique_ptr<WsClient> ws_;
    std::uint64_t next_id_ = 1;
    std::deque<std::string> pending_;  // messages read while waiting for something else
};

}  // namespace lumora::bridge
