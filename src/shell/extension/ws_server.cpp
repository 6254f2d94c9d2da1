// The extension WebSocket server's network side (Boost.Beast).
#include "shell/extension/ws_server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

#include "core/utf8.hpp"
#include "services/extension/broadcast.hpp"
#include "shell/extension/http_rules.hpp"
#include "shell/accept_retry.hpp"
#include "shell/extension/listener.hpp"

namespace lumora::extension_ws {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kPong = R"({"type":"PONG"})";
// A connection keeps the memory of its last message for the next one up to this size.
constexpr std::size_t kKeptReadCapacity = 8u * 1024u * 1024u;
// A message is read in pieces of at most this size, so its memory is counted as it grows.
constexpr std::size_t kReadPiece = 1u * 1024u * 1024u;

using extension::set_cloexec;

// Declared early because Shared lists its connections. The list holds weak pointers and each
// Connection holds Shared strongly, so the two do not keep each other alive.
class Connection;

// State common to the acceptor, the io threads and the connections. Each of them holds it by
// shared_ptr, so the io_context lives as long as its last user.
struct Shared {
    net::io_context ioc;
    Hooks hooks;
    Options options;
    // The port really bound, which the Host header is checked against. It is written once, before
    // the io threads start, and so is read without a lock.
    std::uint16_t port = 0;

    // Guards `stopped` and `connections` together: a new connection either is in the list stop()
    // copies or sees `stopped` set.
    std::mutex mu;
    bool stopped = false;
    std::vector<std::weak_ptr<Connection>> connections;
    // Bytes of read buffers held by all connections (Options::max_in_flight).
    std::atomic<std::size_t> in_flight{0};

    // Called from io threads and the blocking pool without a lock, so the hook can be entered by
    // several threads at once.
    void log(std::string_view line) const {
        if (hooks.log) hooks.log(line);
    }
};

// One client, from its HTTP request to its closed socket. Socket, timer and read state belong to
// the strand; offer() and is_closed() may be called from other threads and touch only what `mu_`
// guards. Pending handlers hold a shared_ptr to the connection, which keeps it alive between
// operations.
class Connection final : public std::enable_shared_from_this<Connection>, public extension::ExtensionClient {
public:
    Connection(tcp::socket&& socket, std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), ws_(std::move(socket)), send_timer_(ws_.get_executor()) {}

    // Gives back what is still counted: zero after end() or over_limit(), the remaining share if
    // neither ran.
    ~Connection() override { shared_->in_flight.fetch_sub(accounted_); }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object. The dispatch moves the work from the accept handler onto the connection's
    // strand.
    void run() {
        net::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->read_request(); });
    }

    // Queues a text without waiting for the network: true means queued, not sent. The caller that
    // finds `writing_` false starts the write chain, and later texts are picked up by it, so two
    // writes never overlap on the stream.
    bool offer(std::string text) override {
        std::lock_guard lock(mu_);
        if (closed_) return false;
        // The text being written has already left the queue: with one in `current_` and 32
        // waiting, the next one offered closes the connection.
        if (queue_.size() >= kQueueLimit) {
            // 32 texts behind: this client has stopped reading.
            closed_ = true;
            queue_.clear();
            // Posted, not called: abort() takes `mu_`, which is held here, and the socket may be
            // touched only on the strand.
            net::post(ws_.get_executor(), [self = shared_from_this()] { self->abort(); });
            return false;
        }
        queue_.push_back(std::move(text));
        if (!writing_) {
            writing_ = true;
            net::post(ws_.get_executor(), [self = shared_from_this()] { self->write_next(); });
        }
        return true;
    }

    bool is_closed() const override {
        std::lock_guard lock(mu_);
        return closed_;
    }

    // Closes the socket (strand): every pending operation ends, and the read loop's ending
    // runs the cleanup.
    void abort() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
            queue_.clear();
        }
        // The timer's handler holds a reference to this connection, which would otherwise live on
        // until the send timeout.
        send_timer_.cancel();
        beast::error_code ec;
        auto& socket = beast::get_lowest_layer(ws_).socket();
        // Errors are ignored because abort() can run more than once, for instance from the send
        // timer and then from the failed write.
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    auto get_executor_for_stop() { return ws_.get_executor(); }

    // The part of abort() that needs no strand. stop() uses it once the io threads are gone and a
    // posted abort() can no longer run.
    void mark_closed() {
        std::lock_guard lock(mu_);
        closed_ = true;
        queue_.clear();
    }

private:
    // Dereferenced unchecked, so Hooks::host must be set before a client connects.
    extension::BridgeHost& host() { return *shared_->hooks.host; }

    void read_request() {
        parser_.emplace();
        // A header or body over 16 KiB fails the read and ends in handshake_failed().
        parser_->header_limit(16 * 1024);
        parser_->body_limit(16 * 1024);
        // One deadline for the whole request, so a client that connects and stays silent is
        // dropped. It also covers writing the 403 answer.
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
        http::async_read(beast::get_lowest_layer(ws_), buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->handshake_failed(ec.message());
                             self->on_request(self->parser_->release());
                         });
    }

    // Looking a field up by name yields only its first value; the count is what reveals a header
    // that was sent twice or not at all.
    static int count(const http::request<http::string_body>& req, http::field f) {
        auto range = req.equal_range(f);
        return static_cast<int>(std::distance(range.first, range.second));
    }

    void on_request(http::request<http::string_body> req) {
        const int hosts = count(req, http::field::host);
        const int origins = count(req, http::field::origin);
        const std::string_view host = hosts > 0 ? std::string_view(req[http::field::host]) : std::string_view();
        const std::string_view origin = origins > 0 ? std::string_view(req[http::field::origin]) : std::string_view();
        if (!extension_http::request_allowed(hosts, host, origins, origin, shared_->port,
                                             shared_->options.extension_ids)) {
            // Shared with the completion handler because async_write refers to the response until
            // it has finished.
            auto res = std::make_shared<http::response<http::string_body>>(http::status::forbidden, req.version());
            res->set(http::field::content_type, "text/plain");
            res->body() = "Forbidden\n";
            res->prepare_payload();
            res->keep_alive(false);
            shared_->log("WS error during handshake: refused (Host or Origin not allowed)");
            http::async_write(beast::get_lowest_layer(ws_), *res,
                              [self = shared_from_this(), res](beast::error_code, std::size_t) { self->abort(); });
            return;
        }
        // The WebSocket stream brings its own timeouts. Left on, the 30-second deadline of the
        // request would cut off an open connection.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "lumora"); }));
        ws_.read_message_max(kMaxMessage);
        ws_.auto_fragment(false);
        // Completes the upgrade from the request already read, instead of reading another one from
        // the socket.
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->handshake_failed(ec.message());
            self->on_open();
        });
    }

    void handshake_failed(const std::string& why) {
        shared_->log("WS error during handshake: " + why);
        abort();
    }

    void on_open() {
        {
            // stop() may have run during the handshake, and then nothing may be registered any
            // more. abort() takes `mu_` while this lock is held, so code holding `mu_` must not
            // take `shared_->mu`.
            std::lock_guard lock(shared_->mu);
            if (shared_->stopped) return abort();
        }
        shared_->log("Extension connected via WebSocket");
        ws_.text(true);
        // Registered before the first read, so the cleanup after a failing read finds the client
        // in the list.
        extension::add_extension_client(shared_from_this(), host().events());
        read();
    }

    // The memory of the read buffer, counted against the server's limit: false when growing
    // to `capacity` would pass it.
    bool account(std::size_t capacity) {
        if (capacity > accounted_) {
            const std::size_t more = capacity - accounted_;
            // Adds first and checks afterwards, so two connections cannot both pass on the same
            // old total. With a limit of 160 MiB and 150 in use, growing from 8 to 16 MiB gives
            // 158 and passes; growing on to 32 would give 174, so the 16 are taken back and
            // `accounted_` stays at 16.
            const std::size_t before = shared_->in_flight.fetch_add(more);
            if (before + more > shared_->options.max_in_flight) {
                shared_->in_flight.fetch_sub(more);
                return false;
            }
        } else {
            shared_->in_flight.fetch_sub(accounted_ - capacity);
        }
        accounted_ = capacity;
        return true;
    }

    void release_accounted() {
        shared_->in_flight.fetch_sub(accounted_);
        // Zeroed so that the destructor does not subtract the same bytes again.
        accounted_ = 0;
    }

    void read() {
        if (ended_) return;
        // Empties the buffer but keeps its memory for the next message.
        message_.clear();
        read_piece();
    }

    void read_piece() {
        if (ended_) return;
        // Room for the next piece is counted before it is read (the buffer may double).
        const std::size_t size = message_.size();
        // An empty buffer asks for 1 MiB, one holding 3 MiB for 6, and one holding 40 MiB for 64,
        // the cap, instead of 80.
        const std::size_t room = std::min(kMaxMessage, std::max(2 * size, size + kReadPiece));
        // A buffer kept from the last message may already be larger than the room asked for; its
        // full capacity counts.
        if (!account(std::max(message_.capacity(), room))) return over_limit();
        ws_.async_read_some(message_, kReadPiece, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->end(ec);
            // The buffer's real growth can differ from the estimate, so the count is corrected to
            // the actual capacity.
            if (!self->account(self->message_.capacity())) return self->over_limit();
            if (!self->ws_.is_message_done()) return self->read_piece();
            // A binary message is received whole and then discarded, since read() clears the
            // buffer.
            if (!self->ws_.got_text()) return self->read();
            // The frame's work runs on the blocking pool; the next read starts when it returned,
            // so this connection's frames are handled one at a time, in order.
            self->host().post([self, message = std::move(self->message_)]() mutable {
                const auto data = message.cdata();
                self->handle_text(std::string_view(static_cast<const char*>(data.data()), data.size()));
                // Back to the strand, which owns `message_`, `accounted_` and the reads. The
                // buffer is moved only now because handle_text() worked on a view into it.
                net::post(self->ws_.get_executor(), [self, message = std::move(message)]() mutable {
                    // The next message of a stream of chunks is about as long: reading it into
                    // the same memory spares growing a fresh buffer (and faulting its pages in).
                    if (message.capacity() <= kKeptReadCapacity) {
                        self->message_ = std::move(message);
                    } else {
                        self->message_ = beast::flat_buffer(kMaxMessage);
                    }
                    (void)self->account(self->message_.capacity());
                    // Also reached when the connection was aborted meanwhile: this read then fails
                    // on the closed socket, and end() does the cleanup.
                    self->read();
                });
            });
        });
    }

    // Ends the connection as end() does, but without a read error to report. `ended_` makes sure
    // the cleanup runs only once.
    void over_limit() {
        if (ended_) return;
        ended_ = true;
        shared_->log("WebSocket error: messages in flight over the limit");
        message_ = beast::flat_buffer(kMaxMessage);
        release_accounted();
        abort();
        extension::remove_closed_extension_clients(host().events());
    }

    // Where a failed read arrives, whether the client closed, the network broke or abort() closed
    // the socket.
    void end(const beast::error_code& ec) {
        if (ended_) return;
        ended_ = true;
        // The memory is freed before its count is released, so the shared total does not fall
        // below what is held.
        message_ = beast::flat_buffer(kMaxMessage);
        release_accounted();
        if (ec == websocket::error::closed)
            shared_->log("Extension WebSocket closed");
        else if (ec != net::error::eof && ec != http::error::end_of_stream)
            shared_->log("WebSocket error: " + ec.message());
        abort();
        // Comes after abort(), which sets `closed_`; the removal looks for clients that are
        // closed.
        extension::remove_closed_extension_clients(host().events());
    }

    // Sends one text and is called again by its own completion until the queue is empty.
    // `writing_` is cleared under the lock offer() takes, so a text added at that moment either is
    // seen here or starts a new chain.
    void write_next() {
        {
            std::lock_guard lock(mu_);
            if (closed_ || queue_.empty()) {
                writing_ = false;
                return;
            }
            // Moved into a member because the write refers to these bytes until it completes,
            // while offer() keeps changing the queue.
            current_ = std::move(queue_.front());
            queue_.pop_front();
        }
        // Cancelling a timer cannot call back a handler that is already due. If write 5 finishes
        // just as its timer fires and write 6 has begun, the handler compares 5 with 6 and leaves
        // the connection alone.
        const std::uint64_t generation = ++write_generation_;
        send_timer_.expires_after(shared_->options.send_timeout);
        send_timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
            // Still this write after the whole send timeout: the client does not read.
            if (!ec && self->write_generation_ == generation && self->write_in_flight_) self->abort();
        });
        write_in_flight_ = true;
        ws_.async_write(net::buffer(current_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->write_in_flight_ = false;
            self->send_timer_.cancel();
            if (ec) {
                // Called before the lock is taken, because abort() locks `mu_` itself. With
                // `closed_` set, offer() starts no further write.
                self->abort();
                std::lock_guard lock(self->mu_);
                self->writing_ = false;
                return;
            }
            self->write_next();
        });
    }

    void reply(const records::NativeMessage& message) {
        std::string text;
        try {
            text = records::serialize_native_message(message);
        } catch (...) {
            return;  // a reply that cannot be written as JSON is dropped
        }
        (void)offer(std::move(text));
    }

    // One text frame, on the blocking pool.
    void handle_text(std::string_view text) {
        extension::append_debug_line(extension::bridge_debug_log(host().default_root()),
                                     "WS RECEIVED RAW: " + std::to_string(text.size()) + " bytes");
        if (auto envelope = records::deserialize_native_message(text); envelope.ok()) {
            // The callback may be kept longer than the connection. The weak pointer lets the
            // connection go, and a late reply is dropped.
            extension::ReplyCallback callback = [weak = weak_from_this()](records::NativeMessage m) {
                if (auto self = weak.lock()) self->reply(m);
            };
            // With no hook set, an envelope is dropped here and not reported as unrecognized.
            if (shared_->hooks.handle_message) shared_->hooks.handle_message(std::move(*envelope), callback);
            return;
        }
        if (auto message = records::deserialize_ws_message(text); message.ok()) {
            std::visit(
                [&](auto& m) {
                    using M = std::decay_t<decltype(m)>;
                    if constexpr (std::is_same_v<M, records::ws::ChunkReady>) {
                        host().events().emit("live_chunk_received", records::serialize_chunk_payload(m.payload));
                    } else if constexpr (std::is_same_v<M, records::ws::Ping>) {
                        (void)offer(std::string(kPong));
                    } else {
                        // Taken for every message kind other than ChunkReady and Ping, so a kind
                        // added to the variant lands here too. The wait delays this connection's
                        // next read, not the io threads.
                        if (shared_->hooks.start_audio_capture) shared_->hooks.start_audio_capture();
                    }
                },
                message->value);
            return;
        }
        shared_->log("WS unrecognized message: " + std::string(utf8::cut(text, 500)));
        extension::append_debug_line(extension::bridge_debug_log(host().default_root()),
                                     "WS unrecognized message (" + std::to_string(text.size()) + " bytes)");
    }

    std::shared_ptr<Shared> shared_;  // first: the io_context outlives the socket and timer
    websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer send_timer_;
    // Holds only the HTTP request; WebSocket messages go into `message_`.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    // The argument is a ceiling, not a reservation: memory is allocated as pieces are read.
    beast::flat_buffer message_{kMaxMessage};
    bool ended_ = false;  // strand
    std::size_t accounted_ = 0;  // strand: this connection's share of Shared::in_flight

    // Guards `queue_`, `closed_` and `writing_`.
    mutable std::mutex mu_;
    std::deque<std::string> queue_;
    // Goes from false to true once and is never reset.
    bool closed_ = false;
    // True from the posting of write_next() until its chain stops.
    bool writing_ = false;
    std::string current_;                 // strand: the text being written
    std::uint64_t write_generation_ = 0;  // strand
    bool write_in_flight_ = false;        // strand
};

}  // namespace

// The accepting side. Its handlers use a plain pointer to it, which holds because stop() joins the
// io threads before the Impl can go.
struct Server::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    tcp::acceptor acceptor{shared->ioc};
    AcceptRetry accept_retry{shared->ioc};
    std::vector<std::thread> threads;
    bool stopped = false;

    void do_accept() {
        // Each socket gets its own strand: one connection's handlers never run at the same time,
        // while different connections share the io threads.
        acceptor.async_accept(net::make_strand(shared->ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                // Out of descriptors, most likely: accept again after a pause.
                return accept_retry.after_failure([this] {
                    // The acceptor may have been closed during the pause.
                    if (acceptor.is_open()) do_accept();
                });
            }
            accept_retry.succeeded();
            set_cloexec(socket.native_handle());
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            {
                std::lock_guard lock(shared->mu);
                if (shared->stopped) return;
                // Ended connections are dropped first, so only live ones count against the limit.
                std::erase_if(shared->connections, [](const auto& w) { return w.expired(); });
                if (shared->connections.size() >= shared->options.max_connections) {
                    socket.close(ignored);  // too many at once: refused
                    return do_accept();
                }
            }
            auto connection = std::make_shared<Connection>(std::move(socket), shared);
            {
                std::lock_guard lock(shared->mu);
                // Checked again because stop() may have copied the list since the last check.
                // Returning destroys the connection and closes its socket.
                if (shared->stopped) return;
                shared->connections.push_back(connection);
            }
            connection->run();
            do_accept();
        });
    }
};

Result<std::unique_ptr<Server>, std::string> Server::start(Hooks hooks, Options options) {
    auto impl = std::make_shared<Impl>();
    impl->shared->hooks = std::move(hooks);
    impl->shared->options = std::move(options);
    // No thread is running yet, so a failed bind leaves nothing to stop.
    beast::error_code ec = extension::listen_on_loopback(impl->acceptor, impl->shared->options.port);
    if (ec) return Err{ec.message()};
    impl->shared->port = impl->acceptor.local_endpoint(ec).port();
    // Comes before the threads start, because run() returns at once when the io_context has no
    // work.
    impl->do_accept();
    // Zero or a negative `io_threads` still gives one thread.
    for (int i = 0; i < std::max(1, impl->shared->options.io_threads); ++i)
        impl->threads.emplace_back([shared = impl->shared] { shared->ioc.run(); });
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->shared->port; }

// Repeated calls return at once. The flag has no lock, so calls must not overlap, and since the io
// threads are joined here, none of them may make the call.
void Server::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    // Strong references keep the connections alive until they are marked closed below.
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(impl_->shared->mu);
        impl_->shared->stopped = true;
        for (auto& w : impl_->shared->connections)
            if (auto c = w.lock()) open.push_back(std::move(c));
        impl_->shared->connections.clear();
    }
    net::post(impl_->shared->ioc, [impl = impl_.get()] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->accept_retry.cancel();
    });
    for (auto& c : open) net::post(c->get_executor_for_stop(), [c] { c->abort(); });
    // Every socket closed: the io threads run out of work, or are stopped after a second (a
    // stream's own timers may still wait). A connection whose frame is still on the blocking
    // pool posts its next read later; that is dropped with the io_context.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!impl_->shared->ioc.stopped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    impl_->shared->ioc.stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
    // A posted abort() may not have run before the io_context stopped. Marking the connections
    // here lets the removal below find each of them.
    for (auto& c : open) c->mark_closed();
    if (!open.empty() && impl_->shared->hooks.host)
        extension::remove_closed_extension_clients(impl_->shared->hooks.host->events());
}

}  // namespace lumora::extension_ws
