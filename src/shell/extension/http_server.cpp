// The upload and sign-in server's network side (Boost.Beast).
#include "shell/extension/http_server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "json/codec.hpp"
#include "services/extension/upload.hpp"
#include "shell/accept_retry.hpp"
#include "shell/bridge/access.hpp"
#include "shell/extension/http_rules.hpp"
#include "shell/extension/listener.hpp"

namespace lumora::extension_http {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Request = bhttp::request<bhttp::empty_body>;
using Response = bhttp::response<bhttp::string_body>;

constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

using extension::set_cloexec;

// One per server, held by Impl, the io threads and each session, so the io_context lasts as long
// as any of them. Server::start fills in hooks, options and port before the threads run;
// afterwards they are only read, which is why they have no lock.
struct Shared {
    net::io_context ioc;
    Hooks hooks;
    Options options;
    std::uint16_t port = 0;

    // Called from the io threads and from jobs given to host->post, so the hook has to bear calls
    // from several threads.
    void log(std::string_view line) const {
        if (hooks.log) hooks.log(line);
    }
};

// One connection, serving its requests one after another: read_header, on_header, read_body where
// the route takes a body, then answer and send, which starts read_header again. The stream's
// executor is a strand, and work handed to host->post has to come back to it through net::post
// before it answers. Each pending operation holds a shared_ptr to the session, so the session goes
// away once nothing is pending.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), stream_(std::move(socket)) {}

    void run() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

    auto executor() { return stream_.get_executor(); }

    // Has to run on the session's strand, as Server::stop arranges. A pending read or write then
    // ends with an error; errors of the close itself are ignored, as the peer may be gone already.
    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

private:
    void read_header() {
        // A Beast parser reads a single message, so each request gets a new one. buffer_ is kept,
        // since it may already hold the start of the body or of the next request.
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        // The limit is applied per route once the header was judged. (Not boost::none: Beast 1.74
        // compares a Content-Length with an empty limit as larger and fails the request.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // Set once per request: the body and the answer count against the same 30 seconds, and an
        // idle kept-alive connection ends when they run out.
        stream_.expires_after(std::chrono::seconds(30));
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) return self->shutdown();
                                     self->on_header();
                                 });
    }

    // Counts header lines, because req[f] gives only the first of them and would hide a second
    // Host or Origin.
    static int count(const bhttp::request_header<>& req, bhttp::field f) {
        auto range = req.equal_range(f);
        return static_cast<int>(std::distance(range.first, range.second));
    }

    void on_header() {
        const auto& req = parser_->get();
        // These are copied out because read_body moves the parser away before the answer is built.
        version_ = req.version();
        keep_alive_ = req.keep_alive();
        head_ = req.method() == bhttp::verb::head;
        const int hosts = count(req, bhttp::field::host);
        const int origins = count(req, bhttp::field::origin);
        const std::string host = hosts > 0 ? std::string(req[bhttp::field::host]) : std::string();
        const std::string_view origin = origins > 0 ? std::string_view(req[bhttp::field::origin]) : std::string_view();
        if (!request_allowed(hosts, host, origins, origin, shared_->port, shared_->options.extension_ids))
            return answer(bhttp::status::forbidden, "Forbidden", kTextPlain);

        const std::string_view target = req.target();
        const std::string_view path = bridge::target_path(target);
        const auto q = target.find('?');
        std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
        // A fragment is cut off: "/upload?sessionId=a&type=b#x" leaves "sessionId=a&type=b".
        query = query.substr(0, query.find('#'));

        // Comes before the route lookup, so a preflight for an unknown path is answered 200 too.
        if (req.method() == bhttp::verb::options) {
            Response res{bhttp::status::ok, req.version()};
            res.set(bhttp::field::access_control_allow_methods, "POST,GET,OPTIONS");
            res.set(bhttp::field::access_control_allow_headers, "*");
            return send(std::move(res));
        }
        const Route route = route_of(path);
        if (route == Route::Unknown) return answer(bhttp::status::not_found, "", "");
        if (!method_allowed(route, req.method_string())) {
            Response res{bhttp::status::method_not_allowed, req.version()};
            res.set(bhttp::field::allow, allowed_methods(route));
            return send(std::move(res));
        }

        switch (route) {
            case Route::Health: return answer(bhttp::status::ok, "OK", kTextPlain);
            case Route::AuthCallback: {
                auto decoded = decode_callback_query(query);
                if (!decoded.ok()) return answer(bhttp::status::bad_request, decoded.error(), kTextPlain);
                return callback(std::move(*decoded), host);
            }
            case Route::Upload: {
                // Decoded before read_body, as query points into the parser that read_body moves
                // from.
                auto decoded = decode_upload_query(query);
                if (!decoded.ok()) return answer(bhttp::status::bad_request, decoded.error(), kTextPlain);
                return read_body([self = shared_from_this(), q = std::move(*decoded)](std::string body) mutable {
                    self->upload(std::move(q), std::move(body));
                });
            }
            case Route::AuthToken: {
                if (!is_json_content_type(req[bhttp::field::content_type]))
                    return answer(bhttp::status::unsupported_media_type, kUnsupportedType, kTextPlain);
                std::string state(req[kStateHeader]);
                return read_body([self = shared_from_this(), state = std::move(state)](std::string body) {
                    self->bridge_token(state, body);
                });
            }
            case Route::Unknown: break;
        }
    }

    template <class Then>
    void read_body(Then then) {
        // Refuses by the announced length alone: 2097152 bytes pass, 2097153 do not. A chunked
        // body announces none and is caught by the parser's limit below.
        if (const auto length = parser_->content_length(); length && *length > kMaxBody)
            return answer(bhttp::status::payload_too_large, kBodyTooLarge, kTextPlain);
        // The header parser moves over to one with a body, which keeps what was read so far.
        body_parser_.emplace(std::move(*parser_));
        body_parser_->body_limit(kMaxBody);
        bhttp::async_read(
            stream_, buffer_, *body_parser_,
            [self = shared_from_this(), then = std::move(then)](beast::error_code ec, std::size_t) mutable {
                // In both failures the parser is not done, so send ends the connection after the
                // answer.
                if (ec == bhttp::error::body_limit)
                    return self->answer(bhttp::status::payload_too_large, kBodyTooLarge, kTextPlain);
                if (ec)
                    return self->answer(bhttp::status::bad_request,
                                        "Failed to buffer the request body: " + ec.message(), kTextPlain);
                then(std::move(self->body_parser_->get().body()));
            });
    }

    void upload(UploadQuery query, std::string body) {
        // The job runs outside the strand and must not touch the stream, so it posts its result
        // back. self keeps the session alive until then, even if the connection was closed
        // meanwhile.
        shared_->hooks.host->post([self = shared_from_this(), query = std::move(query), body = std::move(body)] {
            auto result = extension::save_upload(self->shared_->hooks.host->default_root(), query.sessionId, query.type,
                                                 body, [&](std::string_view l) { self->shared_->log(l); });
            const auto status = static_cast<bhttp::status>(result.status);
            net::post(self->stream_.get_executor(), [self, status, text = std::move(result.body)] {
                self->answer(status, text, text.empty() ? std::string_view() : kTextPlain);
            });
        });
    }

    void callback(CallbackQuery query, std::string host) {
        shared_->hooks.host->post([self = shared_from_this(), query = std::move(query), host = std::move(host)] {
            const auto& hooks = self->shared_->hooks;
            signin::CallbackDeps deps{hooks.host->events(), *hooks.client, hooks.credentials,
                                      [&](std::string_view l) { self->shared_->log(l); }};
            auto page = signin::handle_callback({query.code, query.error, query.state}, host, deps);
            net::post(self->stream_.get_executor(), [self, page = std::move(page)] {
                self->answer(static_cast<bhttp::status>(page.status), page.page, "text/html; charset=utf-8");
            });
        });
    }

    void bridge_token(const std::string& state, const std::string& body) {
        // Runs on the strand itself, not through host->post. The JSON is parsed before the state
        // is checked, so a malformed body gives 400 whatever the state is.
        auto value = json::parse(body);
        if (!value.ok())
            return answer(bhttp::status::bad_request, "Failed to parse the request body as JSON: " + value.error(),
                          kTextPlain);
        if (!signin::accept_bridge_token(state, *value, shared_->hooks.host->events(),
                                         [&](std::string_view l) { shared_->log(l); }))
            return answer(bhttp::status::forbidden, "Forbidden: no pending sign-in with this state", kTextPlain);
        answer(bhttp::status::ok, "", "");
    }

    void answer(bhttp::status status, std::string_view body, std::string_view content_type) {
        Response res{status, version_};
        if (!content_type.empty()) res.set(bhttp::field::content_type, content_type);
        res.body() = std::string(body);
        send(std::move(res));
    }

    void send(Response&& res) {
        res.set(bhttp::field::access_control_allow_origin, "*");
        res.set(bhttp::field::vary, kVary);
        res.prepare_payload();
        if (head_) res.body().clear();  // Content-Length stays that of the GET answer
        // A body left unread ends the connection; otherwise keep-alive as asked.
        const bool done = body_parser_ ? body_parser_->is_done() : parser_ && parser_->is_done();
        // body_parser_ is asked first above because parser_ has been moved from once it exists.
        const bool keep = done && keep_alive_;
        res.keep_alive(keep);
        // The write reads from the message until it completes, so its handler holds sp.
        auto sp = std::make_shared<Response>(std::move(res));
        bhttp::async_write(stream_, *sp, [self = shared_from_this(), sp, keep](beast::error_code ec, std::size_t) {
            if (ec || !keep) return self->shutdown();
            // Otherwise the next request's send would ask this request's finished parser.
            self->body_parser_.reset();
            self->head_ = false;
            self->read_header();
        });
    }

    // Closes only the sending side, so the peer sees the end after the last byte of the answer;
    // the socket itself closes when the session is destroyed.
    void shutdown() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    std::shared_ptr<Shared> shared_;  // first: the io_context outlives the socket
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::empty_body>> parser_;
    std::optional<bhttp::request_parser<bhttp::string_body>> body_parser_;
    bool head_ = false;
    unsigned version_ = 11;
    bool keep_alive_ = false;
};

}  // namespace

// shared comes first because the acceptor and accept_retry are built on its io_context. The accept
// handlers keep a bare pointer to Impl, so it may go only after stop has joined the threads. mu
// guards sessions, which the accept handler fills and stop empties.
struct Server::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    tcp::acceptor acceptor{shared->ioc};
    AcceptRetry accept_retry{shared->ioc};
    std::vector<std::thread> threads;
    std::mutex mu;
    std::vector<std::weak_ptr<Session>> sessions;
    bool stopped = false;

    void do_accept() {
        // Each connection gets a strand of its own, so its handlers do not overlap although
        // several io threads run.
        acceptor.async_accept(net::make_strand(shared->ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                return accept_retry.after_failure([this] {
                    if (acceptor.is_open()) do_accept();
                });
            }
            accept_retry.succeeded();
            set_cloexec(socket.native_handle());
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto session = std::make_shared<Session>(std::move(socket), shared);
            {
                std::lock_guard lock(mu);
                // Drops ended sessions on each accept, or the list would grow with every
                // connection.
                std::erase_if(sessions, [](const auto& w) { return w.expired(); });
                sessions.push_back(session);
            }
            session->run();
            do_accept();
        });
    }
};

Result<std::unique_ptr<Server>, std::string> Server::start(Hooks hooks, Options options) {
    auto impl = std::make_shared<Impl>();
    impl->shared->hooks = std::move(hooks);
    impl->shared->options = std::move(options);
    beast::error_code ec = extension::listen_on_loopback(impl->acceptor, impl->shared->options.port);
    if (ec) return Err{ec.message()};
    // Read back because the port asked for may be 0. It must be known before the first request, as
    // the Host check compares against it.
    impl->shared->port = impl->acceptor.local_endpoint(ec).port();
    // Queued before the threads start: run() returns at once on an io_context without work.
    impl->do_accept();
    // Zero or a negative count still gives one thread.
    for (int i = 0; i < std::max(1, impl->shared->options.io_threads); ++i)
        impl->threads.emplace_back([shared = impl->shared] { shared->ioc.run(); });
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->shared->port; }

// Joins the io threads, so it must not be called from one of them. The destructor calls it again
// after an explicit stop, and the second call does nothing.
void Server::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(impl_->mu);
        for (auto& w : impl_->sessions)
            if (auto s = w.lock()) open.push_back(std::move(s));
        impl_->sessions.clear();
    }
    net::post(impl_->shared->ioc, [impl = impl_.get(), open] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->accept_retry.cancel();
        // Each close goes to its session's strand, since a handler of that session may be running
        // on another thread.
        for (auto& s : open) net::post(s->executor(), [s] { s->close(); });
    });
    // The io_context counts as stopped once it has run out of work, which ends the wait early; the
    // deadline bounds it when some handler stays pending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!impl_->shared->ioc.stopped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Abandons whatever is still queued; without this the joins below could wait as long as work
    // remains.
    impl_->shared->ioc.stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
}

}  // namespace lumora::extension_http
