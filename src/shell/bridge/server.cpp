// The bridge's network side (Boost.Beast). Kept to this one translation unit: Beast is
// heavy to compile.
#include "shell/bridge/server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell_commands.hpp"
#include "commands/dispatcher.hpp"
#include "json/codec.hpp"
#include "shell/accept_retry.hpp"
#include "shell/bridge/access.hpp"
#include "shell/bridge/protocol.hpp"

namespace lumora::bridge {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class WsSession;

// An open file, closed with its last reference.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A response body that streams one slice of an open file (pread, 64 KiB at a time), so a
// lecture video is never held in memory and a range starts where it asks.
struct FileSliceBody {
    struct value_type {
        std::shared_ptr<FileHandle> file;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    static std::uint64_t size(const value_type& v) { return v.length; }

    // Beast calls init once, then get until it returns nothing or a pair whose second part is
    // false. The writer only refers to the body, so the response must stay in place until the
    // write ends; HttpSession::send keeps it in a shared_ptr for that.
    class writer {
    public:
        using const_buffers_type = net::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        void init(beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            if (done_ >= body_.length) return boost::none;
            // A slice of 100,000 bytes goes out as 65,536 and then 34,464. After a short read the
            // next call simply continues from done_.
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), body_.length - done_));
            ssize_t n;
            do {
                // pread takes its offset as an argument and leaves the descriptor's file position
                // alone; a call interrupted by a signal is repeated.
                n = ::pread(body_.file->fd(), buffer_.data(), want, static_cast<off_t>(body_.offset + done_));
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                // The file shrank or cannot be read: the promised length cannot be kept, so
                // the connection ends here.
                ec = n < 0 ? beast::error_code(errno, beast::system_category())
                           : beast::error_code(beast::errc::make_error_code(beast::errc::io_error));
                return boost::none;
            }
            done_ += static_cast<std::uint64_t>(n);
            return {{net::const_buffer(buffer_.data(), static_cast<std::size_t>(n)), done_ < body_.length}};
        }

    private:
        const value_type& body_;
        std::uint64_t done_ = 0;
        std::array<char, 64 * 1024> buffer_;
    };
};

// Keeps the descriptor from passing to programs this process starts, where it could stay open
// after the bridge has closed its own. A failure is ignored.
void set_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// State shared by the listener, the sessions and the reply callbacks. Every path that
// reaches a session from outside its own handlers runs under `mu` and checks `stopped`, so
// nothing touches a connection once the io_context is going away.
struct Shared {
    // The fields above the mutex are set by Bridge::start before the io threads run and only read
    // afterwards, so they need no lock; mu guards the ones below it.
    std::shared_ptr<app::AppContext> ctx;
    const app::EmbeddedAssetTable* assets = nullptr;
    std::string token;
    std::uint16_t port = 0;
    FileScopeSource file_scope;
    std::string file_key;
    std::string page_origin;
    std::chrono::milliseconds idle_unauthenticated{5000};
    std::chrono::milliseconds ws_idle_timeout{300'000};
    std::size_t max_pending_bytes = 64u * 1024u * 1024u;
    std::size_t max_pending_messages = 256;

    // Not recursive: code that holds it must not run a task or a reply callback, which would lock
    // it again.
    std::mutex mu;
    bool stopped = false;
    bool gate_open = true;
    std::vector<UniqueTask> held;
    // Weak, so the list does not keep a closed connection's session alive; expired entries are
    // swept when the next socket is added.
    std::vector<std::weak_ptr<WsSession>> sessions;
};

// One WebSocket text message: head + body + tail.
struct Outgoing {
    std::string head;
    std::string body;
    std::string_view tail;  // a constant
};

// One page's WebSocket connection, running a loop of read, parse, invoke and read again. Its
// handlers run on the strand the socket was accepted with, so queue_, buffer_ and the closing
// flags need no lock. send may come from other threads, so it changes only atomic counters before
// it posts to that strand. Pending handlers hold a shared_ptr, which keeps the session alive
// between steps.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(beast::tcp_stream&& stream, std::shared_ptr<Shared> shared, std::string window)
        : ws_(std::move(stream)),
          shared_(std::move(shared)),
          window_(std::move(window)),
          registrations_(std::make_shared<app::PageListeners>()) {}

    void accept(http::request<http::string_body> req) {
        // The deadline set by HttpSession::read is still on the stream and would cut the socket
        // off; from here the WebSocket stream's own timeouts apply.
        beast::get_lowest_layer(ws_).expires_never();
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = shared_->ws_idle_timeout;
        timeouts.keep_alive_pings = true;  // a ping at half the idle time: a waiting page stays
        ws_.set_option(timeouts);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "lumora"); }));
        ws_.read_message_max(kMaxMessage);
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->ws_.text(true);
            // One frame per message: a multi-megabyte answer cut into 4 KiB frames costs the
            // page thousands of reads.
            self->ws_.auto_fragment(false);
            self->read();
        });
    }

    // Queues one text message (any thread).
    void send(std::string message) { send(Outgoing{{}, std::move(message), {}}); }
    // Queues a message made of parts, sent as one message without joining them. A page that
    // has let too much pile up is disconnected instead (BridgeOptions::max_pending_bytes).
    void send(Outgoing message) {
        if (overflowed_.load()) return;
        const std::size_t size = message.head.size() + message.body.size() + message.tail.size();
        // Counted before the check, so threads that send at the same time see each other's
        // messages; a refused message is subtracted again.
        const std::size_t bytes = pending_bytes_.fetch_add(size) + size;
        const std::size_t count = pending_messages_.fetch_add(1) + 1;
        // A message that finds nothing pending is not held to the byte limit, or a reply above it
        // could never go out. With a limit of 64 MiB, an 80 MiB reply is queued when alone, but a
        // small event behind it makes the count 2 and overflows.
        if (count > shared_->max_pending_messages || (count > 1 && bytes > shared_->max_pending_bytes)) {
            pending_bytes_.fetch_sub(size);
            pending_messages_.fetch_sub(1);
            // Only the first thread to overflow posts the disconnect. The flag is not reset, so
            // later calls return at the top.
            if (!overflowed_.exchange(true))
                net::post(ws_.get_executor(), [self = shared_from_this()] { self->drop_connection(); });
            return;
        }
        auto msg = std::make_shared<const Outgoing>(std::move(message));
        // Posting instead of writing keeps the socket on its strand and lets callers hold
        // Shared::mu. A queue size of 1 after the push means no write is running; otherwise the
        // write in progress starts the next one when it ends, as a WebSocket stream takes one
        // write at a time.
        net::post(ws_.get_executor(), [self = shared_from_this(), msg, size] {
            if (self->closing_) return self->forget(size);
            self->queue_.push_back(msg);
            if (self->queue_.size() == 1) self->write();
        });
    }

    // An event from the hub (any thread; called under Shared::mu).
    void deliver(std::string_view target, std::string_view name, const std::string& payload) {
        // An empty target means every window. Each registration gets its own envelope, so a page
        // listening twice for a name receives the event twice, under two ids.
        if (!target.empty() && target != window_) return;
        for (auto id : registrations_->listening_to(name)) send(event_envelope(name, id, payload));
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        // No read follows a failed one, and closing_ makes messages posted later be dropped and
        // uncounted.
        if (ec) {
            closing_ = true;
            return;
        }
        if (!ws_.got_text()) return close(websocket::close_code::bad_payload);
        // Parsed where it arrived, and the buffer given back at once: a large message is held
        // once as text while it is parsed, then only as the parsed value.
        const auto data = buffer_.cdata();
        auto request = parse_invoke(std::string_view(static_cast<const char*>(data.data()), data.size()));
        buffer_.consume(buffer_.size());
        buffer_.shrink_to_fit();
        if (!request.ok()) return close(websocket::close_code::bad_payload);
        invoke(std::move(*request));
        read();
    }

    void invoke(InvokeRequest&& request) {
        const std::uint64_t id = request.id;
        app::Invocation inv;
        inv.name = std::move(request.cmd);
        inv.payload = args::Payload(std::move(request.args));
        inv.ctx = shared_->ctx;
        inv.window = window_;
        // The callback may run long after the page has gone. It holds the session weakly, so an
        // unfinished command does not keep it alive, and Shared strongly, so the mutex still
        // exists.
        inv.reply = app::Reply([weak = weak_from_this(), shared = shared_, id](bool ok, std::string json) {
            std::lock_guard lock(shared->mu);
            if (shared->stopped) return;
            // The result goes out from the buffer the command wrote it into.
            if (auto self = weak.lock()) self->send(Outgoing{reply_head(id, ok), std::move(json), kReplyTail});
        });

        // Both kinds of command become a task that owns what it needs, because with the gate
        // closed it runs later from open_gate, when this call has returned and the session may be
        // gone.
        UniqueTask run;
        if (app::is_shell_command(inv.name)) {
            // Shell commands are quick (window state, a small file, the event registry): they
            // run where the message arrived, as the desktop runs them on its loop.
            run = [inv = std::move(inv), regs = registrations_, window = window_]() mutable {
                app::Invocation call = std::move(inv);
                app::run_shell_command(call, app::ShellCaller{window, true, regs.get()});
            };
        } else {
            run = [inv = std::move(inv)]() mutable {
                app::Invocation call = std::move(inv);
                if (!commands::dispatch_command(call))
                    call.reply.fail(json::quote(commands::not_found_text(call.name)));
            };
        }
        {
            // The gate is tested and the task stored under one lock, as open_gate also uses, so no
            // task can be stored after the held ones were taken out.
            std::lock_guard lock(shared_->mu);
            if (!shared_->gate_open) {
                shared_->held.push_back(std::move(run));
                return;
            }
        }
        // Run outside the lock, since a command may reply at once and the reply takes mu.
        run();
    }

    // Undoes what send counted, exactly once for a message that passed the limits, whether written
    // or dropped. A missed call would shrink the room left for good; a second one would wrap the
    // unsigned counters.
    void forget(std::size_t size) {
        pending_bytes_.fetch_sub(size);
        pending_messages_.fetch_sub(1);
    }

    // The page stopped reading: its socket is closed, and what waited for it is freed.
    void drop_connection() {
        closing_ = true;
        for (const auto& m : queue_) forget(m->head.size() + m->body.size() + m->tail.size());
        queue_.clear();
        beast::error_code ec;
        auto& socket = beast::get_lowest_layer(ws_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    // Sends the front message as one WebSocket message gathered from three buffers. It is popped
    // after a successful write, and the handler then starts the next one or carries out a close
    // that was put off.
    void write() {
        const Outgoing& m = *queue_.front();
        const std::array<net::const_buffer, 3> parts = {net::buffer(m.head), net::buffer(m.body),
                                                        net::buffer(m.tail.data(), m.tail.size())};
        ws_.async_write(parts, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->closing_ = true;
                for (const auto& q : self->queue_) self->forget(q->head.size() + q->body.size() + q->tail.size());
                self->queue_.clear();
                return;
            }
            self->forget(self->queue_.front()->head.size() + self->queue_.front()->body.size() +
                         self->queue_.front()->tail.size());
            self->queue_.pop_front();
            if (!self->queue_.empty())
                self->write();
            else if (self->close_after_writes_)
                self->close(self->close_code_);
        });
    }

    // Called from on_read, which then reads no more, so no further command arrives. While the
    // close waits, closing_ stays false, so replies that finish in the meantime still join the
    // queue and go out before it.
    void close(websocket::close_code code) {
        if (!queue_.empty()) {
            // Let the replies already queued go out first.
            close_after_writes_ = true;
            close_code_ = code;
            return;
        }
        closing_ = true;
        ws_.async_close(code, [self = shared_from_this()](beast::error_code) {});
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const Outgoing>> queue_;
    std::shared_ptr<Shared> shared_;
    std::string window_;
    std::shared_ptr<app::PageListeners> registrations_;
    bool closing_ = false;
    bool close_after_writes_ = false;
    // Messages handed to send() and not yet written or dropped (any thread).
    std::atomic<std::size_t> pending_bytes_{0};
    std::atomic<std::size_t> pending_messages_{0};
    std::atomic<bool> overflowed_{false};
    websocket::close_code close_code_ = websocket::close_code::normal;
};

// Serves the requests of one connection in turn: read, handle, send, and read again while it is
// kept alive. A WebSocket upgrade ends the loop by moving the stream into a WsSession. Only the
// pending handler holds the session, so a path that starts no new operation lets it be destroyed,
// closing a socket that was not moved out.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, std::shared_ptr<Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)) {}

    void run() {
        // Switches to the connection's own strand, as the accept handler that calls this does not
        // run on it.
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
    }

private:
    void read() {
        // A Beast parser takes a single message, so each request gets a new one; buffer_ stays, as
        // it may already hold the start of the next request. A header or body over its limit makes
        // the read fail.
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(64 * 1024);
        // A connection that has not shown a credential yet is closed soon when it stays idle,
        // so idle sockets cannot use up the process's descriptors.
        stream_.expires_after(trusted_ ? std::chrono::milliseconds(30'000) : shared_->idle_unauthenticated);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) return shutdown();
        handle(parser_->release());
    }

    static int count(const http::request<http::string_body>& req, http::field f) {
        auto range = req.equal_range(f);
        return static_cast<int>(std::distance(range.first, range.second));
    }

    // Gathers the facts for the access checks, then chooses the answer in a fixed order: the file
    // route with its own check, judge for all other paths, and only after Allow the socket, the
    // session post and the packaged pages. A route handled above the judge call needs a check of
    // its own, as serve_file has.
    void handle(http::request<http::string_body>&& req) {
        RequestFacts facts;
        // The counts keep a repeated Host or Origin visible to the checks, since req[] gives only
        // the first value.
        facts.host_count = count(req, http::field::host);
        if (facts.host_count > 0) facts.host = req[http::field::host];
        facts.origin_count = count(req, http::field::origin);
        if (facts.origin_count > 0) facts.origin = req[http::field::origin];
        std::string cookies;
        // Cookies may come in several header fields. Beast keeps fields of one name next to each
        // other, so the loop can stop at the first other name.
        for (auto it = req.find(http::field::cookie); it != req.end() && it->name() == http::field::cookie; ++it) {
            if (!cookies.empty()) cookies += "; ";
            cookies += it->value();
        }
        facts.cookie = cookies;
        if (auto it = req.find(kTokenHeader); it != req.end()) facts.token_header = it->value();
        facts.websocket = websocket::is_upgrade(req);
        if (cookie_holds_token(facts.cookie, shared_->token) ||
            (facts.token_header && token_equals(*facts.token_header, shared_->token)))
            trusted_ = true;
        const std::string_view path = target_path(req.target());
        facts.session_post = req.method() == http::verb::post && path == kSessionRoute;
        if (path == kFileRoute) {
            facts.file_key = query_param(req.target(), "key");
            if (facts.file_key && token_equals(*facts.file_key, shared_->file_key)) trusted_ = true;
            return serve_file(req, facts);
        }

        switch (judge(facts, shared_->port, shared_->token)) {
            case Verdict::Forbidden: return refuse(req, http::status::forbidden);
            case Verdict::Unauthorized: return refuse(req, http::status::unauthorized);
            case Verdict::Allow: break;
        }

        if (facts.websocket) {
            if (path != kSocketRoute) return refuse(req, http::status::not_found);
            const auto label = query_param(req.target(), "window").value_or("main");
            if (label != "main" && label != "copilot") return refuse(req, http::status::bad_request);
            // The stream now belongs to the new session, so this HttpSession must start no further
            // operation on it.
            auto session = std::make_shared<WsSession>(std::move(stream_), shared_, std::string(label));
            {
                // stopped is tested and the session listed under one lock, so stop() either comes
                // first and is seen here or finds the session in the list.
                std::lock_guard lock(shared_->mu);
                if (shared_->stopped) return;
                std::erase_if(shared_->sessions, [](const auto& w) { return w.expired(); });
                shared_->sessions.push_back(session);
            }
            session->accept(std::move(req));
            return;
        }
        if (facts.session_post) {
            http::response<http::empty_body> res{http::status::no_content, req.version()};
            res.set(http::field::set_cookie, session_cookie(shared_->token));
            res.set(http::field::cache_control, "no-store");
            res.keep_alive(req.keep_alive());
            return send(std::move(res));
        }
        if (req.method() == http::verb::get || req.method() == http::verb::head) return serve_asset(req);
        refuse(req, http::status::method_not_allowed);
    }

    // Access and method are checked before the path, so a caller without a credential cannot tell
    // from the status whether a file exists.
    void serve_file(const http::request<http::string_body>& req, const RequestFacts& facts) {
        switch (judge_file(facts, shared_->port, shared_->token, shared_->file_key, shared_->page_origin)) {
            case Verdict::Forbidden: return refuse(req, http::status::forbidden);
            case Verdict::Unauthorized: return refuse(req, http::status::unauthorized);
            case Verdict::Allow: break;
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return refuse(req, http::status::method_not_allowed);
        const auto raw = query_param(req.target(), "path");
        const auto requested = raw ? percent_decode(*raw) : std::nullopt;
        if (!requested) return refuse(req, http::status::bad_request);
        // Asked for on each request, so a changed folder counts from the next one. Without a
        // source the scope has no roots and no file is served.
        const FileScope scope = shared_->file_scope ? shared_->file_scope() : FileScope{};
        auto file = resolve_media_file(*requested, scope);
        if (!file.ok()) {
            switch (file.error()) {
                case FileRefusal::BadRequest: return refuse(req, http::status::bad_request);
                case FileRefusal::Forbidden: return refuse(req, http::status::forbidden);
                case FileRefusal::NotFound: return refuse(req, http::status::not_found);
            }
        }
        // The file may change after it was resolved: O_NOFOLLOW refuses a link in the last place
        // of the path, O_NONBLOCK keeps the open from waiting on a FIFO, and fstat then examines
        // the file that was really opened, whose size the answer uses.
        const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return refuse(req, errno == ENOENT ? http::status::not_found : http::status::forbidden);
        auto handle = std::make_shared<FileHandle>(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(req, http::status::forbidden);
        const auto size = static_cast<std::uint64_t>(st.st_size);

        std::optional<std::string_view> range_header;
        if (auto it = req.find(http::field::range); it != req.end()) range_header = it->value();
        const RangeAnswer range = parse_range(range_header, size);

        // Generic, as the responses differ in body type. The dereference relies on
        // resolve_media_file having refused a name without a media type.
        auto common = [&](auto& res) {
            res.set(http::field::content_type, *media_type_for(file->native()));
            res.set(http::field::accept_ranges, "bytes");
            res.set(http::field::cache_control, "no-store");
            res.set("X-Content-Type-Options", "nosniff");
            res.set("Content-Security-Policy", "default-src 'none'; sandbox");
            res.set("Referrer-Policy", "no-referrer");
            res.keep_alive(req.keep_alive());
        };
        if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
            http::response<http::empty_body> res{http::status::range_not_satisfiable, req.version()};
            common(res);
            res.set(http::field::content_range, "bytes */" + std::to_string(size));
            res.content_length(0);
            return send(std::move(res));
        }
        const bool partial = range.kind == RangeAnswer::Kind::Partial;
        const std::uint64_t first = partial ? range.first : 0;
        // Both ends are inclusive: bytes 200 to 299 of 1000 give a length of 100 and "bytes
        // 200-299/1000".
        const std::uint64_t length = partial ? range.last - range.first + 1 : size;
        const auto status = partial ? http::status::partial_content : http::status::ok;
        auto content_range = [&] {
            return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                   std::to_string(size);
        };
        // HEAD states the length and range GET would give but sends no body; the open file is
        // closed when this call returns.
        if (req.method() == http::verb::head) {
            http::response<http::empty_body> res{status, req.version()};
            common(res);
            if (partial) res.set(http::field::content_range, content_range());
            res.content_length(length);
            return send(std::move(res));
        }
        http::response<FileSliceBody> res{status, req.version()};
        common(res);
        if (partial) res.set(http::field::content_range, content_range());
        res.body() = FileSliceBody::value_type{std::move(handle), first, length};
        res.content_length(length);
        send(std::move(res));
    }

    void serve_asset(const http::request<http::string_body>& req) {
        auto asset = shared_->assets->serve(target_path(req.target()));
        if (!asset) return refuse(req, http::status::not_found);
        http::response<http::string_body> res{http::status::ok, req.version()};
        res.set(http::field::content_type, asset->content_type);
        // Files under /assets/ carry a hash of their content in their names, so a browser may
        // keep them; the entry page (and every route that answers with it) is asked for afresh.
        res.set(http::field::cache_control,
                asset->path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Referrer-Policy", "no-referrer");
        res.keep_alive(req.keep_alive());
        if (req.method() == http::verb::head) {
            // Set by hand because the body stays empty here; prepare_payload would state a length
            // of 0.
            res.content_length(asset->body.size());
        } else {
            res.body() = std::move(asset->body);
            res.prepare_payload();
        }
        send(std::move(res));
    }

    // keep_alive(false) makes the handler in send shut the connection down instead of reading
    // another request.
    void refuse(const http::request<http::string_body>& req, http::status status) {
        http::response<http::string_body> res{status, req.version()};
        res.set(http::field::content_type, "text/plain");
        res.body() = std::string(http::obsolete_reason(status)) + "\n";
        res.prepare_payload();
        res.keep_alive(false);
        send(std::move(res));
    }

    template <class Body>
    void send(http::response<Body>&& res) {
        // async_write only refers to the response, so the handler holds sp until it has gone out.
        // The next request is read only then, which keeps answers in the order of the requests.
        auto sp = std::make_shared<http::response<Body>>(std::move(res));
        http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
            if (ec || !sp->keep_alive()) return self->shutdown();
            self->read();
        });
    }

    // Ends the sending side only, so what was already written can still arrive; the descriptor
    // closes with the session. An error is ignored, as the peer may be gone.
    void shutdown() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Shared> shared_;
    bool trusted_ = false;  // a request of this connection carried the token, the cookie or the file key
};

}  // namespace

// ioc is declared first so that it is destroyed last, after the acceptor and accept_retry built on
// it. Handlers capture a bare pointer to this object, so the threads must be joined before it
// goes, which stop() does.
struct Bridge::Impl {
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    AcceptRetry accept_retry{ioc};
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<std::thread> threads;
    std::uint64_t subscription = 0;
    bool stopped = false;

    void do_accept() {
        // Each socket gets its own strand, which keeps one connection's handlers in sequence
        // though several threads may run ioc. One accept is pending at a time; the handler starts
        // the next after handing the socket over.
        acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                // The acceptor may be closed before the retry comes, so its state is tested again.
                return accept_retry.after_failure([this] {
                    if (acceptor.is_open()) do_accept();
                });
            }
            accept_retry.succeeded();
            set_cloexec(socket.native_handle());
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(std::move(socket), shared)->run();
            do_accept();
        });
    }

    // With port 0 the system picks a port; a pick from 1420 to 1422 is given up and another asked
    // for, up to 16 tries in all. A port requested by number is used even if it lies in that
    // range.
    Result<void, std::string> listen(std::uint16_t port) {
        const auto loopback = net::ip::make_address_v4("127.0.0.1");
        for (int attempt = 0; attempt < 16; ++attempt) {
            beast::error_code ec;
            if (acceptor.is_open()) acceptor.close(ec);
            acceptor.open(tcp::v4(), ec);
            if (ec) return Err{"cannot open a socket: " + ec.message()};
            set_cloexec(acceptor.native_handle());
            acceptor.set_option(net::socket_base::reuse_address(true), ec);
            acceptor.bind(tcp::endpoint(loopback, port), ec);
            if (ec) return Err{"cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message()};
            const auto bound = acceptor.local_endpoint(ec).port();
            // These ports belong to the development server and the extension's servers.
            if (port == 0 && bound >= 1420 && bound <= 1422) continue;
            acceptor.listen(net::socket_base::max_listen_connections, ec);
            if (ec) return Err{"cannot listen: " + ec.message()};
            // The port really bound, which the Host and Origin checks and address() need when 0
            // was requested.
            shared->port = bound;
            return {};
        }
        return Err{std::string("no free port")};
    }
};

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: Shared is filled first, and listen comes before the subscription and the
// threads, so its failure leaves nothing to undo. The asset table is kept by pointer and must
// outlive the bridge.
Result<std::unique_ptr<Bridge>, std::string> Bridge::start(std::shared_ptr<app::AppContext> ctx,
                                                           const app::EmbeddedAssetTable& assets,
                                                           BridgeOptions options) {
    auto impl = std::make_unique<Impl>();
    auto& shared = *impl->shared;
    shared.ctx = ctx;
    shared.assets = &assets;
    shared.token = options.token.empty() ? make_token() : options.token;
    shared.file_key = options.file_key.empty() ? make_token() : options.file_key;
    shared.file_scope = std::move(options.file_scope);
    shared.page_origin = std::move(options.page_origin);
    shared.idle_unauthenticated = options.idle_unauthenticated;
    shared.ws_idle_timeout = options.ws_idle_timeout;
    shared.max_pending_bytes = options.max_pending_bytes;
    shared.max_pending_messages = options.max_pending_messages;
    shared.gate_open = !options.hold_invocations;
    if (auto r = impl->listen(options.port); !r.ok()) return Err{r.error()};

    // Holds Shared weakly, so the subscription does not keep it alive. deliver only posts to the
    // strands, so mu is not held during network writes.
    impl->subscription = ctx->events().subscribe_targeted(
        [weak = std::weak_ptr<Shared>(impl->shared)](std::string_view target, std::string_view name,
                                                     const std::string& payload) {
            auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->mu);
            if (s->stopped) return;
            for (const auto& w : s->sessions)
                if (auto session = w.lock()) session->deliver(target, name, payload);
        });

    // The pending accept gives ioc work; without it run() would return at once and the threads
    // would end.
    impl->do_accept();
    const int n = std::max(1, options.io_threads);
    for (int i = 0; i < n; ++i) impl->threads.emplace_back([io = &impl->ioc] { io->run(); });
    return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::~Bridge() { stop(); }

std::uint16_t Bridge::port() const { return impl_->shared->port; }
const std::string& Bridge::token() const { return impl_->shared->token; }
const std::string& Bridge::file_key() const { return impl_->shared->file_key; }

std::string Bridge::address() const { return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + token(); }

// Runs the held invocations in order of arrival on the calling thread, outside the lock because
// their replies take it. A message that arrives once the flag is set runs on an io thread and may
// overtake those still waiting here.
void Bridge::open_gate() {
    std::vector<UniqueTask> held;
    {
        std::lock_guard lock(impl_->shared->mu);
        impl_->shared->gate_open = true;
        held.swap(impl_->shared->held);
    }
    for (auto& t : held) t();
}

// Must not be called on an io thread, since it joins them all. A second call returns at once, so
// the destructor may follow an explicit stop. Once stopped is set under mu, late replies and
// events return without reaching a session.
void Bridge::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->shared->ctx->events().unsubscribe(impl_->subscription);
    std::vector<UniqueTask> held;  // dropped outside the lock: their replies take it
    {
        std::lock_guard lock(impl_->shared->mu);
        impl_->shared->stopped = true;
        held.swap(impl_->shared->held);
        impl_->shared->sessions.clear();
    }
    held.clear();
    net::post(impl_->ioc, [impl = impl_.get()] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->accept_retry.cancel();
    });
    impl_->ioc.stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
}

}  // namespace lumora::bridge
