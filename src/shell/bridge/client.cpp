// The bridge client's network side (Boost.Beast); the second of the two translation units
// that include Beast.
#include "shell/bridge/client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <charconv>
#include <deque>
#include <optional>

#include "json/codec.hpp"
#include "shell/bridge/protocol.hpp"

namespace lumora::bridge {

// What the program sends back is its own and has no limit of its own (a file read as base64
// is a third larger than the file); the client reads up to this much.
constexpr std::size_t kMaxAnswer = 256u * 1024u * 1024u;

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Runs one asynchronous operation to completion or until the time limit (then cancels it).
template <class Stream, class Start>
beast::error_code run_op(net::io_context& ioc, Stream& lowest, std::chrono::milliseconds timeout, Start&& start) {
    // This starting value does not leave the function: `result` is returned only after the handler
    // has set it.
    beast::error_code result = net::error::would_block;
    bool done = false;
    // `start` receives the completion handler and begins the operation with it. The trailing pack
    // swallows extra arguments such as a byte count, so one handler fits connect, handshake, read
    // and write. It refers to locals of this function, which must not return before the handler
    // has run.
    start([&](beast::error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    // A context that ran out of work in an earlier call is stopped and would return at once
    // without this.
    ioc.restart();
    // Until this operation's handler ran: other work on the context (a stream's own timers)
    // must not hold the caller until the time limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done && ioc.run_one_until(deadline) > 0) {
    }
    if (!done) {
        // Cancelling only asks the operation to end; its handler still has to run. The run() below
        // waits for that while `result` and `done` exist, and whatever error the handler reports
        // is replaced by the timeout.
        lowest.cancel();
        ioc.restart();
        ioc.run();
        return beast::error::timeout;
    }
    return result;
}

std::string describe(const beast::error_code& ec) { return ec.message(); }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts are needed because std::tolower is undefined for negative char values.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Reads an unsigned decimal number at the front of `s` and removes it.
bool take_number(std::string_view& s, std::uint64_t& out) {
    // For an unsigned type from_chars takes no sign and no leading blank, and it reports a number
    // too large for 64 bits. On failure `s` is left as it was.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end == s.data()) return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

bool take_prefix(std::string_view& s, std::string_view prefix) {
    // If `s` is shorter than the prefix, substr gives just what is there and the comparison fails.
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// The JSON string literal at the front of `s` (decoded), removed from `s`.
bool take_string(std::string_view& s, std::string& out) {
    if (s.empty() || s.front() != '"') return false;
    // A backslash is skipped together with the character after it, so an escaped quote does not
    // end the literal. For "a\"b" the index goes 1, 2, 4, 5 and stops at the closing quote.
    std::size_t i = 1;
    while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    // A backslash as the last character carries the index past the end, hence `>=`.
    if (i >= s.size()) return false;
    auto v = json::parse(s.substr(0, i + 1));
    if (!v.ok() || !v->is_string()) return false;
    out = v->get<std::string>();
    s.remove_prefix(i + 1);
    return true;
}

// The envelopes come from protocol.cpp, so their fixed parts are matched as text and the
// result or payload is kept exactly as the program wrote it.
struct Parsed {
    bool is_reply = false;
    std::uint64_t id = 0;
    bool ok = false;
    // Points into the text given to parse_envelope and is valid only while that string is neither
    // changed nor moved; `event` holds copies of its own.
    std::string_view json;  // a reply's result or error, inside the message
    EventMessage event;
};

// Takes one envelope apart from the front, after its closing brace is cut off.
// {"kind":"reply","id":7,"ok":true,"result":[1]} gives id 7, ok true and json "[1]". Key order and
// spacing must be exactly these; other text gives nullopt. The remaining JSON is not checked here.
std::optional<Parsed> parse_envelope(std::string_view s) {
    Parsed p;
    if (s.empty() || s.back() != '}') return std::nullopt;
    s.remove_suffix(1);
    if (take_prefix(s, "{\"kind\":\"reply\",\"id\":")) {
        p.is_reply = true;
        if (!take_number(s, p.id)) return std::nullopt;
        if (take_prefix(s, ",\"ok\":true,\"result\":"))
            p.ok = true;
        else if (take_prefix(s, ",\"ok\":false,\"error\":"))
            p.ok = false;
        else
            return std::nullopt;
        p.json = s;
        return p;
    }
    // The event name is decoded, since it may hold escapes, while the payload is copied as raw
    // text.
    if (take_prefix(s, "{\"kind\":\"event\",\"event\":")) {
        if (!take_string(s, p.event.event) || !take_prefix(s, ",\"id\":") || !take_number(s, p.event.registration) ||
            !take_prefix(s, ",\"payload\":"))
            return std::nullopt;
        p.event.payload_json = std::string(s);
        return p;
    }
    return std::nullopt;
}

}  // namespace

// One read is kept outstanding between calls: cancelling a WebSocket read would leave the
// stream unusable, so a receive that runs out of time simply returns and the read goes on.
struct WsClient::Impl {
    // Declared before `ws` so that it is destroyed after it; the stream refers to its context.
    net::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    // Each message is read straight into the string that the caller then receives.
    std::string message;
    // The buffer is a thin wrapper that refers to `message`, so it is built afresh for each read.
    std::optional<net::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>> buffer;
    std::chrono::milliseconds timeout{30000};
    bool reading = false;
    // Stays set once a read has failed or a send has timed out; from then on start_read does
    // nothing.
    bool failed = false;
    beast::error_code error;
    std::deque<std::string> inbox;

    // Starts a read unless one is under way, since a Beast stream allows one at a time. Only
    // receive() calls this, so while the caller is not receiving, later messages wait in the
    // socket rather than in `inbox`.
    void start_read() {
        if (reading || failed) return;
        reading = true;
        message.clear();
        buffer.emplace(message);
        // The handler keeps `this`, so the Impl must not change its address while a read is out;
        // it lives behind a unique_ptr for its whole life.
        ws.async_read(*buffer, [this](beast::error_code ec, std::size_t) {
            reading = false;
            if (ec) {
                failed = true;
                error = ec;
                return;
            }
            // The string may have been grown beyond what arrived, so it is cut to the bytes
            // received. After the move it has no certain content, which is why start_read clears
            // it.
            message.resize(buffer->size());
            inbox.push_back(std::move(message));
        });
    }

    // Runs handlers until `done()` or the deadline; false on the deadline.
    template <class Done>
    bool run_until(std::chrono::steady_clock::time_point deadline, Done done) {
        // `done` is tested before the clock, so something already there counts even if the
        // deadline has passed. A handler that ran may have been another operation's, hence the
        // test after each one.
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            if (ioc.stopped()) ioc.restart();
            ioc.run_one_for(deadline - now);
        }
        return true;
    }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsClient::~WsClient() {
    // Closes the socket without a WebSocket closing handshake, so the destructor does not wait for
    // the other side. An error from closing is dropped.
    if (impl_ && impl_->ws.is_open()) {
        beast::error_code ec;
        beast::get_lowest_layer(impl_->ws).socket().close(ec);
    }
}

Result<std::unique_ptr<WsClient>, std::string> WsClient::connect(const Options& o) {
    auto impl = std::make_unique<Impl>();
    impl->timeout = o.timeout;
    auto& lowest = beast::get_lowest_layer(impl->ws);
    beast::error_code ec;
    // make_address takes numeric addresses only; a name such as "localhost" is answered with "bad
    // host", as no lookup is done.
    const auto address = net::ip::make_address(o.host, ec);
    if (ec) return Err{"bad host " + o.host};
    const tcp::endpoint ep(address, o.port);
    ec = run_op(impl->ioc, lowest, o.timeout, [&](auto handler) { lowest.async_connect(ep, handler); });
    if (ec) return Err{"cannot connect to " + o.host + ":" + std::to_string(o.port) + ": " + describe(ec)};
    // Small messages go out at once instead of waiting to be merged. An error here is ignored, as
    // the connection works without the option.
    lowest.socket().set_option(tcp::no_delay(true), ec);
    // From here the WebSocket stream keeps its own timeouts, and the timer of the TCP stream below
    // it has to be off so that the two do not interfere.
    lowest.expires_never();
    impl->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    // A message beyond this size fails the read, and that ends the client's use of the connection.
    impl->ws.read_message_max(kMaxAnswer);
    auto headers = o.headers;
    // The headers are captured by value because the stream keeps the decorator. `set` replaces a
    // field of the same name instead of adding a second one.
    impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [k, v] : headers) req.set(k, v);
    }));
    const std::string host_header = o.host + ":" + std::to_string(o.port);
    websocket::response_type res;
    ec = run_op(impl->ioc, lowest, o.timeout,
                [&](auto handler) { impl->ws.async_handshake(res, host_header, o.target, handler); });
    if (ec) {
        if (res.result_int() != 0 && res.result_int() != 101)
            return Err{"refused with HTTP " + std::to_string(res.result_int())};
        return Err{"handshake failed: " + describe(ec)};
    }
    // Outgoing messages are marked as text, not binary.
    impl->ws.text(true);
    return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

Result<void, std::string> WsClient::send(std::string_view text) {
    bool done = false;
    beast::error_code ec;
    // net::buffer copies nothing, so `text` must stay alive until the handler has run; the waits
    // below see to that. The outstanding read may also complete meanwhile and fill `inbox`.
    impl_->ws.async_write(net::buffer(text.data(), text.size()), [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    if (!impl_->run_until(std::chrono::steady_clock::now() + impl_->timeout, [&] { return done; })) {
        // Cancelling ends the write with an error, and the second wait lets its handler run while
        // `done` and `ec` still exist. Part of a message may have been sent already, so the stream
        // cannot be used further and is marked failed.
        beast::get_lowest_layer(impl_->ws).cancel();
        impl_->run_until(std::chrono::steady_clock::now() + std::chrono::seconds(5), [&] { return done; });
        impl_->failed = true;
        return Err{std::string("send timed out")};
    }
    if (ec) return Err{"send failed: " + describe(ec)};
    return {};
}

Result<std::string, std::string> WsClient::receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    impl_->start_read();
    // The result is not needed: the inbox and `failed` tell what happened.
    impl_->run_until(deadline, [&] { return !impl_->inbox.empty() || impl_->failed; });
    // The inbox is looked at before `failed`, so a message that arrived ahead of a lost connection
    // is still delivered.
    if (!impl_->inbox.empty()) {
        std::string msg = std::move(impl_->inbox.front());
        impl_->inbox.pop_front();
        return Result<std::string, std::string>(std::in_place, std::move(msg));
    }
    if (impl_->failed) return Err{"connection lost: " + describe(impl_->error)};
    return Err{std::string("timed out")};
}

// Answers the first field with this name, in any letter case. An absent field and an empty one
// both give an empty string.
std::string HttpAnswer::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

Result<HttpAnswer, std::string> http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                             const std::vector<std::pair<std::string, std::string>>& headers,
                                             std::chrono::milliseconds timeout) {
    return http_request(port, method, target, headers, std::string(), timeout);
}

Result<HttpAnswer, std::string> http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                             const std::vector<std::pair<std::string, std::string>>& headers,
                                             std::string body, std::chrono::milliseconds timeout) {
    // One connection per request, closed when `stream` goes out of scope. The time limit holds for
    // connecting, sending and reading separately, so 10 seconds can add up to 30.
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    const tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), port);
    auto ec = run_op(ioc, stream, timeout, [&](auto handler) { stream.async_connect(ep, handler); });
    if (ec) return Err{"cannot connect: " + describe(ec)};
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    // `insert` keeps repeated names, unlike `set`, so a request can carry the same header twice.
    for (const auto& [k, v] : headers) req.insert(k, v);
    req.body() = std::move(body);
    // Sets the length header from the body, so it must come after the body is in place.
    req.prepare_payload();
    ec = run_op(ioc, stream, timeout, [&](auto handler) { http::async_write(stream, req, handler); });
    if (ec) return Err{"cannot send: " + describe(ec)};
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Beast's own default limit is far smaller and would fail large answers.
    parser.body_limit(kMaxAnswer);
    // An answer to HEAD may state a length but has no body; without this the parser would wait for
    // one until the time limit.
    if (method == "HEAD") parser.skip(true);
    ec = run_op(ioc, stream, timeout, [&](auto handler) { http::async_read(stream, buffer, parser, handler); });
    if (ec) return Err{"no answer: " + describe(ec)};
    auto res = parser.release();
    HttpAnswer a;
    a.status = res.result_int();
    for (const auto& field : res) a.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    a.body = std::move(res.body());
    return a;
}

Result<std::string, std::string> exchange_token(std::uint16_t port, std::string_view token) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    auto r =
        http_request(port, "POST", kSessionRoute, {{"Host", host}, {std::string(kTokenHeader), std::string(token)}});
    if (!r.ok()) return Err{r.error()};
    if (r->status != 204) return Err{"the bridge refused the token (HTTP " + std::to_string(r->status) + ")"};
    const std::string cookie = r->header("Set-Cookie");
    const auto semi = cookie.find(';');
    if (cookie.empty()) return Err{std::string("the bridge set no cookie")};
    // Keeps the part before the first ";", for example "lumora_session=abc" out of
    // "lumora_session=abc; HttpOnly; ...", which is the form a Cookie header takes. Without a ";"
    // the whole text is kept.
    return Result<std::string, std::string>(std::in_place, cookie.substr(0, semi));
}

// The token is exchanged over plain HTTP first, because the socket is opened with the cookie, not
// with the token.
Result<std::unique_ptr<BridgeClient>, std::string> BridgeClient::connect(std::uint16_t port, std::string_view token,
                                                                         std::string_view window) {
    auto cookie = exchange_token(port, token);
    if (!cookie.ok()) return Err{cookie.error()};
    WsClient::Options o;
    o.port = port;
    // The window name goes in unescaped, so it must hold no character with a meaning in a query,
    // such as "&" or "#".
    o.target = std::string(kSocketRoute) + "?window=" + std::string(window);
    // judge() refuses a WebSocket request without an Origin, so the client names the bridge's own
    // address.
    o.headers = {{"Origin", "http://127.0.0.1:" + std::to_string(port)}, {"Cookie", *cookie}};
    auto ws = WsClient::connect(o);
    if (!ws.ok()) return Err{ws.error()};
    return std::unique_ptr<BridgeClient>(new BridgeClient(std::move(*ws)));
}

// Moves one message into pending_ without looking at it. invoke and next_event share that queue:
// each takes out its own kind and leaves the rest for the other, so an event that arrives during a
// call is not lost.
Result<void, std::string> BridgeClient::pump(std::chrono::milliseconds timeout) {
    auto msg = ws_->receive(timeout);
    if (!msg.ok()) return Err{msg.error()};
    pending_.push_back(std::move(*msg));
    return {};
}

Result<InvokeAnswer, std::string> BridgeClient::invoke(std::string_view cmd, std::string_view args_json,
                                                       std::chrono::milliseconds timeout) {
    // The arguments are re-written by our own writer, so nothing but one JSON value can
    // reach the envelope.
    auto args = json::parse(args_json);
    if (!args.ok()) return Err{"the arguments are not JSON: " + args.error()};
    // The number is used up even if sending fails, so a late reply to an abandoned call cannot be
    // mistaken for the answer to a newer one.
    const std::uint64_t id = next_id_++;
    if (auto r = ws_->send(invoke_envelope(id, cmd, json::to_compact(*args))); !r.ok()) return Err{r.error()};
    // One deadline covers all the reads below, so a stream of unrelated events does not prolong
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            auto p = parse_envelope(*it);
            if (p && p->is_reply && p->id == id) {
                // The answer keeps the message's own buffer, without the envelope around it.
                const auto at = static_cast<std::size_t>(p->json.data() - it->data());
                const auto size = p->json.size();
                InvokeAnswer a{p->ok, std::move(*it)};
                a.json.erase(0, at);
                a.json.resize(size);
                pending_.erase(it);
                return a;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Err{std::string("no answer in time")};
        if (auto r = pump(left); !r.ok()) return Err{r.error()};
    }
}

// Events are answered in the order they arrived; replies met on the way stay in the queue.
Result<EventMessage, std::string> BridgeClient::next_event(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            auto p = parse_envelope(*it);
            if (p && !p->is_reply) {
                // The event owns its strings, so the message it came from can be erased.
                EventMessage e = std::move(p->event);
                pending_.erase(it);
                return e;
            }
        }
        // The queue is searched before the time is checked, so an event already waiting is
        // answered even with a timeout of zero. A remainder under one millisecond is cut to zero
        // and counts as run out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Err{std::string("no event in time")};
        if (auto r = pump(left); !r.ok()) return Err{r.error()};
    }
}

}  // namespace lumora::bridge
