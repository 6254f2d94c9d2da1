// The HTTP client every outbound request of the program goes through (AI providers, Gemini
// media, sign-in, integrations, the fetch commands): libcurl, with TLS verification on, only
// http and https, no proxy for loopback addresses, no signals, and every option chosen per call.
//
//   http::Request req{.method = "POST", .url = base + "/v1/chat/completions"};
//   req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key, true}};
//   req.body = json::to_compact(body);
//   auto res = http::shared_client().perform(req, {.timeout = 300s});
//   if (!res) return Err{AppError::internal(res.error().text)};   // never holds a secret
//   if (res->status / 100 != 2) ...                               // any status is a response
//
//   // Streaming: the pieces of a 2xx body as they arrive; any other status's body is kept
//   // in Response::body instead. Returning false from the callback stops the transfer.
//   http::LineSplitter lines;
//   auto res = client.stream(req, options, [&](std::string_view piece) {
//       lines.feed(piece, [&](std::string_view line) { handle(line); });
//       return true;
//   });
//
// Per call (Options): a total time-out over the whole exchange, streamed body included
// ("Operation timed out after N milliseconds with M bytes received"); redirects off by
// default, or followed up to a cap, over http and https only; a cap on the body's size.
// Credentials: a header marked `secret` and the `bearer` token are never sent to another
// origin (scheme, host and port) when a redirect leads there, and their values are removed
// from every error text. A header name that is not a token, or a value holding CR, LF or NUL,
// fails the call before anything is sent ("invalid value in header NAME"); the value is never
// echoed.
//
// Connections are reused: finished handles are kept with their open connections and handed to
// the next call (on any thread), and DNS answers and TLS sessions are shared between handles.
// perform() and stream() block the calling thread until the exchange ends: call them from the
// blocking pool, never from an io thread or the GTK main thread. A Client may be used from any
// number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace lumora::http {

struct Header {
    std::string name;
    std::string value;
    bool secret = false;  // a credential: kept to its origin, redacted from error texts
};

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string data;                           // the part's bytes, unless `file` is set
    std::optional<std::filesystem::path> file;  // read from disk while sending
    std::string filename;                       // empty: no filename attribute (file parts: the file's name)
    std::string content_type;                   // empty: libcurl's default
};

struct Request {
    std::string method = "GET";  // GET, HEAD, POST, PUT, DELETE, PATCH, …
    std::string url;
    std::vector<Header> headers;  // sent in this order (libcurl puts Host and its own first)
    // At most one body: bytes, a file streamed from disk (its size sent as Content-Length),
    // or a multipart form.
    std::optional<std::string> body;
    std::optional<std::filesystem::path> body_file;
    std::vector<FormPart> form;
    // "Authorization: Bearer <token>" when not empty; treated like a secret header.
    std::string bearer;
};

struct Options {
    std::chrono::milliseconds timeout{300'000};    // whole exchange; 0: none
    std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's own (300 s)
    int max_redirects = 0;                         // 0: a 3xx answer is returned as it is
    std::size_t max_body_bytes = 0;                // 0: no cap; a bigger body fails the call
    bool truncate_body = false;                    // with a cap: keep its first bytes, read and drop the rest
    std::string user_agent;                        // empty: none sent
};

struct Response {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // the final response's, in order
    std::string body;          // the whole body (for stream(): only when the status is not 2xx)
    std::string url;           // where the final response came from (after redirects)
    long new_connections = 0;  // connections opened by this call (0: all reused)
};

struct Error {
    enum class Kind { Transport, TimedOut, TooLarge, Cancelled, InvalidRequest };
    Kind kind = Kind::Transport;
    std::string text;  // libcurl's description or ours; never a secret of the request
    // The same failure naming no part of the request (no host, port or address): libcurl's
    // name of the error ("Couldn't connect to server", "Timeout was reached"), or `text` where
    // that is ours. For callers whose addresses are secrets themselves (calendar feeds).
    std::string summary;
};

// Called with each piece of a 2xx body; false stops the transfer (Error::Kind::Cancelled).
using OnData = std::function<bool(std::string_view piece)>;

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Result<Response, Error> perform(const Request& request, const Options& options = {});
    Result<Response, Error> stream(const Request& request, const Options& options, const OnData& on_data);

    // Handles kept for reuse (tests).
    std::size_t idle_handles() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The process's client.
Client& shared_client();

}  // namespace lumora::http
