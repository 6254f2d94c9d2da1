// The fake services' network side (Boost.Beast), kept to this one translation unit.
#include <fcntl.h>
#include <openssl/evp.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/endpoints.hpp"
#include "json/codec.hpp"
#include "support/fake_services/fake_services.hpp"

namespace lumora::fake {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// 256 << 20 is 268,435,456 bytes. It caps the bodies kept whole in memory; the Gemini upload is
// only counted and hashed, so read_body() exempts it.
constexpr std::uint64_t kBodyLimit = 256ull << 20;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// A header block over 65,536 bytes fails the header read, which closes the connection without an
// answer.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// A target that starts with this drives the fake itself: it skips classify() and State::take(), so
// it is neither recorded nor able to use up a script.
constexpr std::string_view kControlPrefix = "/_fake/";

// The fake's prefix of each overridable endpoint.
constexpr std::array<std::pair<endpoints::Service, Service>, 11> kEndpointServices{{
    {endpoints::Service::Gemini, Service::Gemini},
    {endpoints::Service::OpenAi, Service::OpenAi},
    {endpoints::Service::Xai, Service::Xai},
    {endpoints::Service::OpenRouter, Service::OpenRouter},
    {endpoints::Service::Anthropic, Service::Anthropic},
    {endpoints::Service::Groq, Service::Groq},
    {endpoints::Service::GoogleToken, Service::Google},
    {endpoints::Service::GoogleUserinfo, Service::Google},
    {endpoints::Service::Drive, Service::Drive},
    {endpoints::Service::Notion, Service::Notion},
    {endpoints::Service::Slack, Service::Slack},
}};

// The new flag is added to the ones already set, and a descriptor whose flags can't be read is
// left alone. Without close-on-exec, a program started by the process would inherit the socket and
// could keep the port or a connection open after it is closed here.
void set_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool iequals(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

// Which route a method and path (after the service prefix) name.
Route route_for(Service service, http::verb method, std::string_view path) {
    // For a method other than GET and POST both are false, so the request ends as Unknown under
    // each service but Web, which takes any method.
    const bool get = method == http::verb::get;
    const bool post = method == http::verb::post;
    switch (service) {
        case Service::Gemini: {
            if (get && (path == "/v1beta/models" || path == "/v1/models")) return Route::GeminiModels;
            if (post && path == "/upload/v1beta/files") return Route::GeminiUpload;
            if (get && path.starts_with("/v1beta/files/")) return Route::GeminiFile;
            if (post && (path.starts_with("/v1beta/models/") || path.starts_with("/v1/models/"))) {
                // The action follows the last colon, so a model name may itself hold colons:
                // "/v1/models/a:b:embedContent" gives "embedContent". An action not listed below
                // falls through to Unknown.
                const auto colon = path.rfind(':');
                if (colon == std::string_view::npos) return Route::Unknown;
                const auto method_name = path.substr(colon + 1);
                if (method_name == "generateContent") return Route::GeminiGenerate;
                if (method_name == "streamGenerateContent") return Route::GeminiStream;
                if (method_name == "embedContent") return Route::GeminiEmbed;
            }
            return Route::Unknown;
        }
        case Service::OpenAi:
            if (get && path == "/v1/models") return Route::OpenAiModels;
            if (post && path == "/v1/chat/completions") return Route::OpenAiChat;
            if (post && path == "/v1/audio/transcriptions") return Route::OpenAiTranscription;
            return Route::Unknown;
        case Service::Xai:
            if (get && path == "/v1/models") return Route::XaiModels;
            return post && path == "/v1/chat/completions" ? Route::XaiChat : Route::Unknown;
        case Service::OpenRouter:
            if (get && path == "/api/v1/key") return Route::OpenRouterKey;
            return post && path == "/api/v1/chat/completions" ? Route::OpenRouterChat : Route::Unknown;
        case Service::LmStudio:
            if (get && (path == "/v1/models" || path == "/models")) return Route::LmStudioModels;
            return post && (path == "/v1/chat/completions" || path == "/chat/completions") ? Route::LmStudioChat
                                                                                           : Route::Unknown;
        case Service::Anthropic:
            if (get && path == "/v1/models") return Route::AnthropicModels;
            return post && path == "/v1/messages" ? Route::AnthropicMessages : Route::Unknown;
        case Service::Ollama:
            if (get && path == "/api/tags") return Route::OllamaTags;
            if (post && path == "/api/generate") return Route::OllamaGenerate;
            if (post && path == "/api/chat") return Route::OllamaChat;
            return Route::Unknown;
        case Service::Groq:
            return post && path == "/openai/v1/audio/transcriptions" ? Route::GroqTranscription : Route::Unknown;
        case Service::Google:
            if (post && path == "/token") return Route::GoogleToken;
            if (get && path == "/oauth2/v3/userinfo") return Route::GoogleUserinfo;
            return Route::Unknown;
        // The path is not checked: any POST under the Slack prefix counts as the webhook.
        case Service::Slack: return post ? Route::SlackWebhook : Route::Unknown;
        case Service::Drive: return post && path == "/upload/drive/v3/files" ? Route::DriveUpload : Route::Unknown;
        case Service::Notion: return post && path == "/v1/pages" ? Route::NotionPages : Route::Unknown;
        case Service::Web: return Route::Web;
    }
    return Route::Unknown;
}

// Service, route and the path after the prefix, from the target's path.
void classify(Request& r, http::verb method) {
    // For "/openai/v1/models?x=1" the path is "/openai/v1/models", the second slash is at 7, the
    // prefix is the 6 characters "openai" and r.path becomes "/v1/models". With no '?', find()
    // gives npos and substr keeps the whole target.
    const std::string_view path = std::string_view(r.target).substr(0, r.target.find('?'));
    const auto second_slash = path.find('/', 1);
    const std::string_view prefix =
        path.substr(1, second_slash == std::string_view::npos ? path.npos : second_slash - 1);
    const auto service = service_from_name(prefix);
    // An unknown prefix is filed under Web but with the route Unknown, and it keeps its full path.
    // Only a request that names the Web prefix gets Route::Web.
    if (!service) {
        r.service = Service::Web;
        r.route = Route::Unknown;
        r.path = std::string(path);
        return;
    }
    r.service = *service;
    // A bare prefix such as "/slack" has no second slash and is treated as a request for "/".
    r.path = second_slash == std::string_view::npos ? "/" : std::string(path.substr(second_slash));
    r.route = route_for(*service, method, r.path);
}

// The credential a request presents, in the places the providers take one.
std::string presented_credential(const Request& r) {
    // The first place that holds a credential wins: Authorization, then the two key headers, then
    // the "key" query parameter. Only the exact text "Bearer " (7 characters) is stripped, so
    // another scheme stays in the result. With none present the result is empty.
    if (auto auth = r.header("Authorization")) {
        std::string_view v = *auth;
        if (v.starts_with("Bearer ")) v.remove_prefix(7);
        return std::string(v);
    }
    for (const char* name : {"x-api-key", "x-goog-api-key"})
        if (auto v = r.header(name)) return *v;
    return r.query_value("key").value_or("");
}

// A condition that is not set accepts anything, so an empty Match fits every request. Prompt and
// system are compared as prefixes, model and credential in full. Only the first line of the system
// text is looked at, so a system condition that spans a newline can't match.
bool matches(const Match& m, const Request& r) {
    if (m.prompt && !r.prompt.starts_with(*m.prompt)) return false;
    if (m.system && !std::string_view(r.system).substr(0, r.system.find('\n')).starts_with(*m.system)) return false;
    if (m.model && r.model != *m.model) return false;
    if (m.credential && presented_credential(r) != *m.credential) return false;
    return true;
}

// The message holds the credential twice, masked and in full, so whoever handles or logs this
// error has the raw key in hand.
Reply echo_reply(const Request& r) {
    const std::string credential = presented_credential(r);
    const json::Value body = {{"error",
                               {{"code", 401},
                                {"message", "Incorrect API key provided: " + reply::mask_credential(credential) +
                                                ". The key you sent was " + credential + "."},
                                {"status", "UNAUTHENTICATED"},
                                {"type", "invalid_request_error"}}}};
    // The credential is whatever bytes the client sent. A strict dump throws on invalid UTF-8;
    // this mode writes a replacement character instead.
    return reply::json(body.dump(-1, ' ', false, json::Value::error_handler_t::replace), 401);
}

// A gate starts closed and, once opened, stays open until a reset or stop discards it. While it is
// closed, `waiting` equals the number of callbacks in `waiters`; opening it sets one to zero and
// empties the other.
struct Gate {
    bool open = false;
    int waiting = 0;
    std::vector<std::function<void()>> waiters;
};

// State shared by the server's sessions and the test's calls; everything under `mu`.
struct State {
    mutable std::mutex mu;
    // Signalled when a request is recorded, when an answer starts waiting at a gate, when a gate
    // opens and on stop. Each waiter checks its own condition again under `mu`.
    mutable std::condition_variable cv;
    // Set by listen() before the io threads start and not changed afterwards, which is why
    // FakeServices::port() reads it without the lock.
    std::uint16_t port = 0;
    std::vector<Request> requests;
    // Kept in the order added. `times` above zero is the number of answers left; zero marks a
    // standing answer that is not used up.
    std::vector<Script> scripts;
    std::map<std::string, Gate> gates;
    std::optional<std::string> pkce;
    // Neither reset() nor clear_requests() rewinds this, so after either one the first recorded
    // request does not have index 0.
    std::uint64_t next_index = 0;
    std::uint64_t next_connection = 1;
    bool stopped = false;

    void add(Script s) {
        std::lock_guard lock(mu);
        // Added at the end, so of two scripts of the same kind that both fit a request, the
        // earlier one answers first. No signal is needed: no wait looks at the scripts.
        scripts.push_back(std::move(s));
    }

    // Records the request and picks its answer.
    Reply take(Request& r) {
        // Numbering, choosing and recording happen under one lock, so with several connections the
        // order of `requests`, the indexes and the order in which scripts are used up agree. The
        // request is recorded before its answer is written, so a client that has its answer can
        // count on the request being listed.
        std::unique_lock lock(mu);
        r.index = next_index++;
        Reply chosen = choose(r);
        requests.push_back(r);
        lock.unlock();
        cv.notify_all();
        // The echo replaces the chosen reply as a whole, so a delay, gate or body set on that
        // reply has no effect.
        if (chosen.echo_credential) return echo_reply(r);
        return chosen;
    }

    // The caller must hold `mu`: this reads and changes the scripts.
    Reply choose(const Request& r) {
        // Checked ahead of the scripts, so a missing or wrong verifier is refused without using
        // one up. The challenge is not cleared by a match; it applies to each token request until
        // reset().
        if (r.route == Route::GoogleToken && pkce) {
            const auto verifier = r.form_value("code_verifier");
            if (!verifier || pkce_challenge(*verifier) != *pkce)
                return reply::google_token_error("invalid_grant", "Invalid code verifier.");
        }
        // Two passes: scripts with a count first, standing ones second, whatever order they were
        // added in. With always(A) followed by script(B), the first matching request gets B and
        // the next gets A.
        for (const bool counted : {true, false}) {
            for (auto it = scripts.begin(); it != scripts.end(); ++it) {
                if (it->route != r.route || (it->times > 0) != counted || !matches(it->match, r)) continue;
                // Copied before the erase below, which destroys the script. A count of 2 drops to
                // 1 and the script stays; a count of 1 drops to 0 and it is removed.
                Reply reply = it->reply;
                if (counted && --it->times == 0) scripts.erase(it);
                return reply;
            }
        }
        return default_reply(r, service_url(port, r.service));
    }

    // Opening a gate nobody waits at yet creates it already open, so later arrivals pass straight
    // through.
    void open_gate(const std::string& name) {
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard lock(mu);
            // After a stop the io_context that the waiters would post to may be gone.
            if (stopped) return;
            auto& g = gates[name];
            g.open = true;
            g.waiting = 0;
            // The callbacks are taken out under the lock but called after it is released, so
            // nothing they lead to runs into a held `mu`, which is not recursive.
            waiters.swap(g.waiters);
        }
        cv.notify_all();
        for (auto& w : waiters) w();
    }

    void reset() {
        std::vector<std::function<void()>> waiting;
        {
            // Dropping the gates makes every name closed again. A streamed answer released below
            // therefore stops again if a later piece names a gate.
            std::lock_guard lock(mu);
            scripts.clear();
            requests.clear();
            pkce.reset();
            for (auto& [name, g] : gates)
                for (auto& w : g.waiters) waiting.push_back(std::move(w));
            gates.clear();
        }
        // Answers still waiting at a gate go out: a reset must not leave a client hanging.
        for (auto& w : waiting) w();
    }

    // With no route given all requests are listed, in the order they were recorded.
    json::Value requests_json(std::optional<Route> route) const {
        std::lock_guard lock(mu);
        json::Value out = json::Value::array();
        for (const auto& r : requests)
            if (!route || r.route == *route) out.push_back(request_to_json(r));
        return out;
    }
};

// One client connection, run as a chain of asynchronous steps: read_header, on_header, read_body,
// on_body or on_counted, answer, respond, after_reply, then read_header again. A step starts the
// next only when it is done, so the members need no lock of their own. Each pending handler holds
// a shared_ptr to the session; when none is left the session is destroyed and its socket closes
// with it.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The timer uses the socket's own executor, the strand made in do_accept(), so its handlers
    // can't run at the same time as the socket's.
    Session(tcp::socket&& socket, std::shared_ptr<State> state)
        : stream_(std::move(socket)), timer_(stream_.get_executor()), state_(std::move(state)) {
        std::lock_guard lock(state_->mu);
        connection_ = state_->next_connection++;
    }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object.
    void run() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

private:
    // --- reading ---
    void read_header() {
        // A parser handles a single message, so each request on a kept-alive connection gets a new
        // one. buffer_ is kept, since it may already hold the start of the next request.
        header_parser_.emplace();
        header_parser_->header_limit(kHeaderLimit);
        // The body's limit is the route's (read_body); Beast would check a Content-Length
        // against its default of 1 MiB as soon as the header is read. (Beast 1.74 compares a
        // Content-Length with an unset limit as if it were exceeded: no boost::none here.)
        header_parser_->body_limit(kNoLimit);
        // No timeout: an idle connection stays until the client closes it or the server stops.
        stream_.expires_never();
        http::async_read_header(stream_, buffer_, *header_parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    // A client closing an idle connection also ends up here, as an
                                    // end-of-stream error.
                                    if (ec) return self->close_now();
                                    self->on_header();
                                });
    }

    void on_header() {
        const auto& head = header_parser_->get();
        // Starting afresh matters on a reused connection: the upload path adds to body_size and
        // body_sha256 and would carry on from the previous request's values.
        request_ = Request{};
        request_.connection = connection_;
        request_.method = std::string(head.method_string());
        request_.target = std::string(head.target());
        const auto q = request_.target.find('?');
        if (q != std::string::npos) request_.query = request_.target.substr(q + 1);
        request_.query_params = parse_query(request_.query);
        // Copied because the fields live in the parser, which read_body() moves away. Repeated
        // names are all kept, in order.
        for (const auto& field : head)
            request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        control_ = std::string_view(request_.target).starts_with(kControlPrefix);
        if (!control_) classify(request_, head.method());
        // Saved now for the reply; the parser that knows them is gone by the time respond() runs.
        keep_alive_ = head.keep_alive();
        version_ = head.version();

        auto expect = head.find(http::field::expect);
        // Such a client holds its body back until it sees the interim 100 reply, so the body is
        // read only after that write. The handler's copy of `res` keeps the message alive while it
        // is being written.
        if (expect != head.end() && iequals(expect->value(), "100-continue")) {
            auto res = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
            http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                if (ec) return self->close_now();
                self->read_body();
            });
            return;
        }
        read_body();
    }

    // Moving the header parser into one with another body type keeps the parsed header, so how the
    // body is handled can depend on the route.
    void read_body() {
        if (!control_ && request_.route == Route::GeminiUpload) {
            counted_parser_.emplace(std::move(*header_parser_));
            counted_parser_->body_limit(kNoLimit);
            hash_.reset(EVP_MD_CTX_new());
            EVP_DigestInit_ex(hash_.get(), EVP_sha256(), nullptr);
            return read_counted();
        }
        // A declared length over the limit closes the connection without an answer; exactly 256
        // MiB still passes. A chunked body has no length, counts as 0 here, and is stopped by the
        // parser's own limit while it is read.
        if (header_parser_->content_length().value_or(0) > kBodyLimit) return close_now();
        string_parser_.emplace(std::move(*header_parser_));
        string_parser_->body_limit(kBodyLimit);
        // A request without a body is complete once its header is read, so there is nothing to
        // wait for.
        if (string_parser_->is_done()) return on_body();
        http::async_read(stream_, buffer_, *string_parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close_now();
                             self->on_body();
                         });
    }

    // The media upload: bytes are counted and hashed, never kept.
    void read_counted() {
        // The body parser writes into chunk_ and lowers `size` by what it stored, so both fields
        // must be set again before each read. An upload of 100,000 bytes takes two rounds: 65,536
        // with 0 left, then 34,464 with 31,072 left.
        auto& parser = *counted_parser_;
        if (parser.is_done()) return on_counted();
        parser.get().body().data = chunk_.data();
        parser.get().body().size = chunk_.size();
        http::async_read(stream_, buffer_, parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // This code says that chunk_ is full, not that the read failed; the next round offers
            // the space again.
            if (ec == http::error::need_buffer) ec = {};
            if (ec) return self->close_now();
            const std::size_t got = self->chunk_.size() - self->counted_parser_->get().body().size;
            EVP_DigestUpdate(self->hash_.get(), self->chunk_.data(), got);
            self->request_.body_size += got;
            self->read_counted();
        });
    }

    void on_counted() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
        unsigned int len = 0;
        EVP_DigestFinal_ex(hash_.get(), md.data(), &len);
        static constexpr char kHex[] = "0123456789abcdef";
        // Each byte gives two digits, high half first: 0xAF gives "af". A SHA-256 digest of 32
        // bytes becomes 64 characters.
        for (unsigned i = 0; i < len; ++i) {
            request_.body_sha256 += kHex[md[i] >> 4];
            request_.body_sha256 += kHex[md[i] & 15];
        }
        counted_parser_.reset();
        dispatch_request();
    }

    void on_body() {
        request_.body = std::move(string_parser_->get().body());
        request_.body_size = request_.body.size();
        request_.body_sha256 = sha256_hex(request_.body);
        // Read before the parser is destroyed on the next line, because control() still needs it.
        const http::verb method = string_parser_->get().method();
        string_parser_.reset();
        if (control_) return control(method);
        dispatch_request();
    }

    // interpret() must come before take(), which matches scripts on the prompt, system text and
    // model and stores a copy of the request.
    void dispatch_request() {
        interpret(request_);
        answer(state_->take(request_));
    }

    // --- answering ---
    void answer(Reply reply) {
        // Kept as a member because later steps come back to it and the writes point straight into
        // its body and pieces. It must not change until the answer has been sent.
        reply_ = std::move(reply);
        piece_ = 0;
        if (reply_.close) keep_alive_ = false;
        // The delay runs out first, then the gate is checked. These lambdas hold only `this`;
        // after() and wait_gate() add the shared_ptr that keeps the session alive while it waits.
        after(reply_.delay, [this] { wait_gate(reply_.gate, [this] { respond(); }); });
    }

    // Runs `next` (on this session's strand) after `wait`; nothing once the server stops.
    void after(std::chrono::milliseconds wait, std::function<void()> next) {
        // Without a delay `next` runs at once, inside this call.
        if (wait.count() <= 0) return next();
        timer_.expires_after(wait);
        timer_.async_wait([self = shared_from_this(), next = std::move(next)](beast::error_code ec) {
            if (!ec) next();
        });
    }

    // Runs `next` once the gate is open (at once when `name` is empty or already open).
    void wait_gate(const std::string& name, std::function<void()> next) {
        if (name.empty()) return next();
        {
            std::lock_guard lock(state_->mu);
            // Once stop() has emptied the gates, a new waiter would never be released, and through
            // its shared_ptr it would keep the session alive.
            if (state_->stopped) return;
            auto& gate = state_->gates[name];
            // The check and the push share one lock, so open_gate() can't slip in between and
            // leave this waiter behind.
            if (!gate.open) {
                ++gate.waiting;
                gate.waiters.push_back([self = shared_from_this(), next = std::move(next)]() mutable {
                    // The callback is called on whichever thread opens the gate, so the work is
                    // posted to the session's strand.
                    net::post(self->stream_.get_executor(), [self, next = std::move(next)] { next(); });
                });
                // Wakes wait_at_gate(), which looks at `waiting`.
                state_->cv.notify_all();
                return;
            }
        }
        // Runs after the lock is released, since `next` can lead back into wait_gate() and lock
        // `mu` again.
        next();
    }

    // Reset and Hang take effect before anything is written, streamed or not. Cut needs part of an
    // answer to go out, so it is left to end_stream() or write_cut_body().
    void respond() {
        switch (reply_.failure) {
            case Failure::Reset: {
                beast::error_code ec;
                // Lingering for zero seconds makes close() send a TCP reset instead of an orderly
                // end, so the client sees a broken connection.
                stream_.socket().set_option(net::socket_base::linger(true, 0), ec);
                stream_.socket().close(ec);
                return;
            }
            case Failure::Hang: return hang();
            case Failure::None:
            case Failure::Cut: break;
        }
        if (reply_.streamed) return write_stream_head();
        if (reply_.failure == Failure::Cut) return write_cut_body();
        auto res = std::make_shared<http::response<http::string_body>>();
        res->result(static_cast<unsigned>(reply_.status));
        res->version(version_);
        // insert() adds and does not replace, so a header name listed twice is sent twice.
        for (const auto& [name, value] : reply_.headers) res->insert(name, value);
        res->body() = reply_.body;
        // Must follow the body, whose size it turns into Content-Length.
        res->prepare_payload();
        res->keep_alive(keep_alive_);
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            self->after_reply(ec);
        });
    }

    // Reads (and drops) whatever the client sends until it gives up; never answers.
    void hang() {
        // The pending read is what keeps the session alive. When it fails the loop ends, the last
        // reference goes and the socket closes.
        stream_.expires_never();
        stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->hang();
        });
    }

    void write_stream_head() {
        // The head and its serializer are members because the asynchronous write uses both after
        // this function has returned. Only the header goes through the serializer; the pieces are
        // framed as chunks by hand.
        head_.emplace();
        head_->result(static_cast<unsigned>(reply_.status));
        head_->version(version_);
        for (const auto& [name, value] : reply_.headers) head_->insert(name, value);
        head_->chunked(true);
        head_->keep_alive(keep_alive_);
        head_serializer_.emplace(*head_);
        http::async_write_header(stream_, *head_serializer_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) return self->close_now();
                                     self->next_piece();
                                 });
    }

    void next_piece() {
        if (piece_ >= reply_.pieces.size()) return end_stream();
        const Piece& p = reply_.pieces[piece_];
        // Each piece has its own delay and gate. piece_ moves on only in write_piece(), so the
        // inner lambda still finds the same piece after the delay.
        after(p.delay, [this] { wait_gate(reply_.pieces[piece_].gate, [this] { write_piece(); }); });
    }

    void write_piece() {
        const Piece& p = reply_.pieces[piece_++];
        // A chunk of size zero would mark the end of the body, so an empty piece writes nothing
        // and serves only as a pause or a gate.
        if (p.bytes.empty()) return next_piece();
        net::async_write(stream_, http::make_chunk(net::buffer(p.bytes)),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close_now();
                             self->next_piece();
                         });
    }

    void end_stream() {
        // Leaving out the final zero-size chunk is what tells the client that the body is
        // incomplete.
        if (reply_.failure == Failure::Cut) return close_now();
        net::async_write(stream_, http::make_chunk_last(),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             // The serializer refers to head_, so it goes first.
                             self->head_serializer_.reset();
                             self->head_.reset();
                             self->after_reply(ec);
                         });
    }

    // A plain body that stops halfway: Content-Length promises more than arrives.
    void write_cut_body() {
        head_.emplace();
        head_->result(static_cast<unsigned>(reply_.status));
        head_->version(version_);
        for (const auto& [name, value] : reply_.headers) head_->insert(name, value);
        // A body of 10 bytes promises 10 and sends 5; a body of 1 byte promises 1 and sends none.
        head_->content_length(reply_.body.size());
        head_serializer_.emplace(*head_);
        http::async_write_header(
            stream_, *head_serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->close_now();
                net::async_write(self->stream_, net::buffer(self->reply_.body.data(), self->reply_.body.size() / 2),
                                 [self](beast::error_code, std::size_t) { self->close_now(); });
            });
    }

    void after_reply(beast::error_code ec) {
        if (ec) return close_now();
        // Only the sending side is shut, so the client can read the answer up to its end. No new
        // operation is started, so the session ends with this handler and the socket closes.
        if (!keep_alive_) {
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        read_header();
    }

    // Errors are ignored: the other side may already have gone.
    void close_now() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    // --- control API ---
    void control(http::verb method) {
        // For "/_fake/gates/g1" `rest` is "gates/g1" and the gate's name is "g1". The `size() > 6`
        // test below turns away an empty name.
        const std::string path = request_.target.substr(0, request_.target.find('?'));
        const std::string rest = path.substr(kControlPrefix.size());
        int status = 200;
        json::Value body = {{"ok", true}};
        auto fail = [&](int code, std::string text) {
            status = code;
            body = {{"error", std::move(text)}};
        };
        if (method == http::verb::post && rest == "scripts") {
            auto parsed = json::parse(request_.body);
            std::string error;
            if (!parsed.ok()) {
                fail(400, parsed.error());
            } else if (auto script = script_from_json(*parsed, &error)) {
                state_->add(std::move(*script));
            } else {
                fail(400, error);
            }
        } else if (method == http::verb::get && rest == "requests") {
            std::optional<Route> route;
            if (auto name = request_.query_value("route")) {
                route = route_from_name(*name);
                if (!route) fail(400, "unknown route " + *name);
            }
            // Skipped after an unknown route name, so the error set above stays the answer.
            if (status == 200) body = state_->requests_json(route);
        } else if (rest.starts_with("gates/") && rest.size() > 6) {
            const std::string name = rest.substr(6);
            if (method == http::verb::post) {
                state_->open_gate(name);
            } else {
                std::lock_guard lock(state_->mu);
                // find() and not [], so that asking about a gate doesn't create it; an unknown one
                // reads as closed with nobody waiting. Any method but POST gets this answer.
                auto it = state_->gates.find(name);
                body = {{"open", it != state_->gates.end() && it->second.open},
                        {"waiting", it == state_->gates.end() ? 0 : it->second.waiting}};
            }
        } else if (method == http::verb::post && rest == "pkce") {
            auto parsed = json::parse(request_.body);
            if (parsed.ok() && parsed->is_object() && parsed->contains("challenge") &&
                (*parsed)["challenge"].is_string()) {
                std::lock_guard lock(state_->mu);
                state_->pkce = (*parsed)["challenge"].get<std::string>();
            } else {
                fail(400, "expected {\"challenge\": text}");
            }
        } else if (method == http::verb::post && rest == "reset") {
            state_->reset();
        } else {
            fail(404, "no control route " + path);
        }
        // Control replies take the same path as the fakes' own, so the connection can be reused
        // afterwards.
        answer(reply::json(body.dump(), status));
    }

    beast::tcp_stream stream_;
    net::steady_timer timer_;
    std::shared_ptr<State> state_;
    // Reads may bring in more than was asked for. The surplus waits here for the body parser or
    // the next request.
    beast::flat_buffer buffer_;
    std::uint64_t connection_ = 0;

    // The parsers are used in turn: the header parser's state is moved into one of the other two,
    // according to the route.
    std::optional<http::request_parser<http::empty_body>> header_parser_;
    std::optional<http::request_parser<http::string_body>> string_parser_;
    std::optional<http::request_parser<http::buffer_body>> counted_parser_;
    std::array<char, 64 * 1024> chunk_{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash_{nullptr, &EVP_MD_CTX_free};

    Request request_;
    bool control_ = false;
    bool keep_alive_ = true;
    // 11 stands for HTTP/1.1, in Beast's major times ten plus minor form.
    unsigned version_ = 11;

    Reply reply_;
    std::size_t piece_ = 0;
    std::optional<http::response<http::empty_body>> head_;
    // Declared after head_, which it refers to, so it is destroyed first.
    std::optional<http::response_serializer<http::empty_body>> head_serializer_;
    std::array<char, 4096> drain_{};
};

}  // namespace

struct FakeServices::Impl {
    // Optional so that stop() can destroy the acceptor and then the io_context while `state` lives
    // on; recorded requests can still be read after a stop.
    std::optional<net::io_context> ioc;
    std::optional<tcp::acceptor> acceptor;
    std::shared_ptr<State> state = std::make_shared<State>();
    std::vector<std::thread> threads;
    bool stopped = false;

    void do_accept() {
        // Each connection gets its own strand, so one session's handlers never overlap even with
        // several io threads, while separate sessions can run in parallel.
        acceptor->async_accept(net::make_strand(*ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
            // Any other accept error skips only this connection; the loop below goes on.
            if (!ec) {
                set_cloexec(socket.native_handle());
                beast::error_code ignored;
                // Sends small writes at once, so the pieces of a stream are not held back to be
                // joined with later ones.
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<Session>(std::move(socket), state)->run();
            }
            do_accept();
        });
    }

    void listen(std::uint16_t port) {
        const auto loopback = net::ip::make_address_v4("127.0.0.1");
        for (int attempt = 0; attempt < 16; ++attempt) {
            beast::error_code ec;
            // Replacing the acceptor closes the one from the previous attempt.
            acceptor.emplace(*ioc);
            acceptor->open(tcp::v4(), ec);
            if (ec) throw std::runtime_error("fake services: cannot open a socket: " + ec.message());
            set_cloexec(acceptor->native_handle());
            // Set before bind() to have an effect there. It lets a fixed port be taken again while
            // old connections on it are still in TIME_WAIT.
            acceptor->set_option(net::socket_base::reuse_address(true), ec);
            acceptor->bind(tcp::endpoint(loopback, port), ec);
            if (ec)
                throw std::runtime_error("fake services: cannot listen on port " + std::to_string(port) + ": " +
                                         ec.message());
            // With port 0 the system picks the port, so the real number has to be asked for.
            const auto bound = acceptor->local_endpoint(ec).port();
            // The development server's and the extension servers' ports.
            if (port == 0 && bound >= 1420 && bound <= 1422) continue;
            acceptor->listen(net::socket_base::max_listen_connections, ec);
            if (ec) throw std::runtime_error("fake services: cannot listen: " + ec.message());
            state->port = bound;
            return;
        }
        throw std::runtime_error("fake services: no free port");
    }
};

// There is no slash at the end: a client adds its own path, and classify() takes the service name
// off again.
std::string service_url(std::uint16_t port, Service service) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(service_name(service));
}

std::map<std::string, std::string> endpoint_env(std::uint16_t port) {
    std::map<std::string, std::string> env;
    // Ollama, LM Studio and Web are not in the table, so they get no variable here. Google fills
    // two, one for tokens and one for user info.
    for (const auto& [endpoint, service] : kEndpointServices)
        env[std::string(endpoints::endpoint(endpoint).variable)] = service_url(port, service);
    return env;
}

FakeServices::FakeServices(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->ioc.emplace();
    // A port that can't be had throws here, before there is any thread to join.
    impl_->listen(options.port);
    // Must come before the threads start: run() returns at once when the io_context has nothing to
    // do.
    impl_->do_accept();
    for (int i = 0; i < std::max(1, options.io_threads); ++i)
        impl_->threads.emplace_back([io = &*impl_->ioc] { io->run(); });
}

FakeServices::~FakeServices() { stop(); }

std::uint16_t FakeServices::port() const { return impl_->state->port; }
std::string FakeServices::url(Service service) const { return service_url(port(), service); }
std::map<std::string, std::string> FakeServices::env() const { return endpoint_env(port()); }

// The final 1 makes the script answer a single request.
void FakeServices::script(Route route, Reply reply) { add(Script{route, std::move(reply), {}, 1}); }
void FakeServices::script(Route route, Match match, Reply reply) {
    add(Script{route, std::move(reply), std::move(match), 1});
}
// One single-use script per reply, so successive requests to the route get them in the order
// given.
void FakeServices::script(Route route, std::vector<Reply> replies) {
    for (auto& r : replies) script(route, std::move(r));
}
// A count of 0 makes the answer permanent. The first standing script that fits wins, so a second
// one with the same route and match stays hidden until reset().
void FakeServices::always(Route route, Reply reply, Match match) {
    add(Script{route, std::move(reply), std::move(match), 0});
}
void FakeServices::add(Script script) { impl_->state->add(std::move(script)); }

void FakeServices::open_gate(const std::string& name) { impl_->state->open_gate(name); }

// Counts the answers held at the gate right now. Opening it puts the count back to 0, so waiting
// for one at a gate already open runs into the limit and returns false.
bool FakeServices::wait_at_gate(const std::string& name, int count, std::chrono::milliseconds limit) const {
    auto& s = *impl_->state;
    std::unique_lock lock(s.mu);
    return s.cv.wait_for(lock, limit, [&] {
        auto it = s.gates.find(name);
        return it != s.gates.end() && it->second.waiting >= count;
    });
}

void FakeServices::require_pkce(std::string challenge) {
    std::lock_guard lock(impl_->state->mu);
    impl_->state->pkce = std::move(challenge);
}

// Returns a copy, so the caller can look through it while sessions go on recording.
std::vector<Request> FakeServices::requests() const {
    std::lock_guard lock(impl_->state->mu);
    return impl_->state->requests;
}

std::vector<Request> FakeServices::requests(Route route) const {
    std::lock_guard lock(impl_->state->mu);
    std::vector<Request> out;
    for (const auto& r : impl_->state->requests)
        if (r.route == route) out.push_back(r);
    return out;
}

// Requests already recorded count too, so this returns at once if there are enough;
// clear_requests() starts the count again. False means the limit ran out.
bool FakeServices::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
    auto& s = *impl_->state;
    std::unique_lock lock(s.mu);
    return s.cv.wait_for(lock, limit, [&] { return s.requests.size() >= count; });
}

bool FakeServices::wait_for(Route route, std::size_t count, std::chrono::milliseconds limit) const {
    auto& s = *impl_->state;
    std::unique_lock lock(s.mu);
    return s.cv.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(s.requests.begin(), s.requests.end(),
                                                      [&](const Request& r) { return r.route == route; })) >= count;
    });
}

bool FakeServices::any_request_carries(std::string_view text) const {
    std::lock_guard lock(impl_->state->mu);
    return std::any_of(impl_->state->requests.begin(), impl_->state->requests.end(),
                       [&](const Request& r) { return r.carries(text); });
}

// Scripts, gates and the PKCE challenge stay as they are.
void FakeServices::clear_requests() {
    std::lock_guard lock(impl_->state->mu);
    impl_->state->requests.clear();
}

void FakeServices::reset() { impl_->state->reset(); }

// Must be called from outside the io threads, since it joins them. A second call, such as the
// destructor's after an explicit stop, does nothing.
void FakeServices::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    std::vector<std::function<void()>> dropped;  // sessions waiting at gates, released outside the lock
    {
        std::lock_guard lock(impl_->state->mu);
        // Set under the same lock that empties the gates, so no session can join a gate
        // afterwards.
        impl_->state->stopped = true;
        for (auto& [name, gate] : impl_->state->gates)
            for (auto& w : gate.waiters) dropped.push_back(std::move(w));
        impl_->state->gates.clear();
    }
    impl_->state->cv.notify_all();
    // Makes run() return in every thread without waiting for pending operations.
    impl_->ioc->stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
    // Each callback holds a session, whose socket and timer need a living io_context, so they are
    // released before it is destroyed. By now the threads are joined and no handler is running.
    dropped.clear();
    // Destroying the io_context destroys every pending handler, and with them the sessions:
    // hung connections close here.
    impl_->acceptor.reset();
    impl_->ioc.reset();
}

}  // namespace lumora::fake
