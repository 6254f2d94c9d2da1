// PulseAudio capture: libpulse's asynchronous API on a threaded main loop, one loop, context
// and record stream per device. Every wait for the server is bounded by a timer on the loop.
#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/capture.hpp"

namespace lumora::audio {
namespace {

// The NE constants mean the host's own byte order, so 16-bit or float samples in the opposite
// order come out as Other, as do the 8-bit and 24-bit formats.
SampleFormat format_of(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_S16NE: return SampleFormat::I16;
        case PA_SAMPLE_FLOAT32NE: return SampleFormat::F32;
        default: return SampleFormat::Other;  // PulseAudio has no unsigned 16-bit format
    }
}

// One connection to the server: main loop, context and (once started) the record stream.
// The callbacks' user data is this object, which outlives them: teardown() removes the stream
// and the context under the loop's lock before the loop stops.
struct Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    pa_stream* stream = nullptr;
    std::chrono::milliseconds timeout{};
    // The lookup callbacks fill spec and map from the chosen sink or source, and start() opens the
    // stream with them, so the audio arrives in the format that config() reports.
    pa_sample_spec spec{};
    pa_channel_map map{};
    std::string record_from;  // the source to record (for system audio: the sink's monitor)
    DataCallback on_data;
    ErrorCallback on_error;
    // Guards on_error: a lost connection can fail both the context and the stream, and the second
    // state change must stay silent.
    bool failed_reported = false;

    ~Connection() { teardown(); }

    // Clearing the callbacks before disconnecting keeps the state changes that disconnecting
    // causes from reaching report_failure(). The null checks let this run on a half-built
    // connection, which is how the early returns in open_default() clean up.
    void teardown() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
        }
        pa_threaded_mainloop_unlock(loop);
        // Stopping joins the loop thread, which needs the lock to finish its round, so the lock
        // must be given up first or both threads would wait for each other. For the same reason
        // this must not run on the loop thread.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    std::string error_text() const { return pa_strerror(ctx ? pa_context_errno(ctx) : PA_ERR_UNKNOWN); }

    // --- bounded waits (the loop's lock held) ---------------------------------------------
    struct Timer {
        pa_threaded_mainloop* loop;
        bool expired = false;
    };
    static void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
        auto* t = static_cast<Timer*>(ud);
        t->expired = true;
        pa_threaded_mainloop_signal(t->loop, 0);
    }
    // Waits until `done()` holds; false when the time-out passed first.
    template <class Done>
    bool wait(Done done) {
        // An answer that is already there needs no timer. Otherwise the timer is created on the
        // loop, and waiting gives up the lock so that the loop thread can run the callbacks that
        // make done() true.
        if (done()) return true;
        Timer timer{loop};
        // The loop's clock counts microseconds, so a time-out of 500 ms is added as 500000.
        const auto usec = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
        pa_time_event* te = pa_context_rttime_new(ctx, pa_rtclock_now() + usec, &on_timer, &timer);
        // The signal is shared by the state, lookup and timer callbacks, so a wake-up proves
        // nothing by itself and the condition is tested again each time.
        if (!te) return false;
        while (!done() && !timer.expired) pa_threaded_mainloop_wait(loop);
        // The event points at the timer on this stack frame and must be gone before the frame is.
        pa_threaded_mainloop_get_api(loop)->time_free(te);
        // Asking once more lets an answer that came together with the timer count as success.
        return done();
    }
    // Runs an introspection operation and waits for its answer; false on a time-out or failure.
    template <class Start>
    bool query(Start start) {
        pa_operation* op = start();
        if (!op) return false;
        // An operation that ended with an error from the server has stopped running too, so true
        // means "answered", not "found". Callers look at what their callback stored.
        const bool ok = wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // After a time-out the callback must not run any more, because its user data is a local
        // variable of the caller.
        if (!ok) pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok;
    }

    // --- callbacks (loop thread) -----------------------------------------------------------
    static void on_context_state(pa_context* c, void* ud) {
        auto* self = static_cast<Connection*>(ud);
        if (pa_context_get_state(c) == PA_CONTEXT_FAILED) self->report_failure();
        pa_threaded_mainloop_signal(self->loop, 0);
    }
    static void on_stream_state(pa_stream* s, void* ud) {
        auto* self = static_cast<Connection*>(ud);
        if (pa_stream_get_state(s) == PA_STREAM_FAILED) self->report_failure();
        pa_threaded_mainloop_signal(self->loop, 0);
    }
    // A running capture that fails reports it once (before start() returned, start() does).
    void report_failure() {
        // on_error is empty until start() has succeeded, so failures during opening or starting
        // leave the flag unset and are told through the return values.
        if (failed_reported || !on_error) return;
        failed_reported = true;
        on_error(error_text());
    }
    static void on_read(pa_stream* s, std::size_t, void* ud) {
        auto* self = static_cast<Connection*>(ud);
        // One callback may stand for several fragments, so the loop reads until the buffer is
        // empty. Each successful peek with a length needs its own drop, or the next peek would
        // return the same fragment again.
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t nbytes = 0;
            if (pa_stream_peek(s, &data, &nbytes) < 0 || nbytes == 0) return;  // nothing to drop
            // The bytes belong to the stream and are valid until the drop below, so on_data must
            // copy what it wants to keep. It runs on the loop thread with the lock held, and slow
            // work there delays the whole connection.
            if (data && self->on_data) self->on_data({static_cast<const std::byte*>(data), nbytes});
            pa_stream_drop(s);  // also skips a hole (data null)
        }
    }
};

// Owns the connection of one opened source. Destroying the device ends the capture, also from
// inside one of its own callbacks.
class PulseDevice final : public CaptureDevice {
public:
    PulseDevice(std::unique_ptr<Connection> conn, StreamConfig config) : conn_(std::move(conn)), config_(config) {}

    ~PulseDevice() override {
        if (conn_->loop && pa_threaded_mainloop_in_thread(conn_->loop)) {
            // The loop cannot be stopped from its own thread.
            std::thread([c = std::move(conn_)] {}).detach();
        }
    }

    const StreamConfig& config() const override { return config_; }

    Result<void, std::string> start(DataCallback on_data, ErrorCallback on_error) override {
        Connection& c = *conn_;
        pa_threaded_mainloop_lock(c.loop);
        // The argument is built before the body runs, so error_text() still reads the context's
        // error under the lock.
        auto unlock = [&](Result<void, std::string> r) {
            pa_threaded_mainloop_unlock(c.loop);
            return r;
        };
        if (c.stream) return unlock(Err{std::string("capture already started")});
        c.stream = pa_stream_new(c.ctx, "Lumora capture", &c.spec, &c.map);
        if (!c.stream) return unlock(Err{c.error_text()});
        // Set before connecting, since data may arrive as soon as the stream is ready, while this
        // thread is still waking up.
        c.on_data = std::move(on_data);
        pa_stream_set_state_callback(c.stream, &Connection::on_stream_state, &c);
        pa_stream_set_read_callback(c.stream, &Connection::on_read, &c);
        pa_buffer_attr attr;
        std::memset(&attr, 0xFF, sizeof attr);  // -1: the server's choice
        // Asks for fragments of 20 ms. At 48000 Hz, stereo, 32-bit float that is 960 frames of 8
        // bytes, so 7680 bytes.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &c.spec));
        if (pa_stream_connect_record(c.stream, c.record_from.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            return unlock(Err{c.error_text()});
        const bool settled = c.wait([&] {
            const auto st = pa_stream_get_state(c.stream);
            // A failed or terminated stream ends the wait as well, so an error is returned at once
            // instead of after the full time-out.
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        });
        if (!settled) return unlock(Err{std::string("Timeout")});
        if (pa_stream_get_state(c.stream) != PA_STREAM_READY) return unlock(Err{c.error_text()});
        // Stored last, still under the lock: no failure can slip in between the READY check and
        // this line, and later ones go to on_error.
        c.on_error = std::move(on_error);
        return unlock({});
    }

private:
    std::unique_ptr<Connection> conn_;
    StreamConfig config_;
};

class PulseSystem final : public AudioSystem {
public:
    explicit PulseSystem(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    // Opens a connection of its own for the device and returns null on any failure. The unique_ptr
    // then destroys the connection, and teardown() undoes as much as was set up.
    std::unique_ptr<CaptureDevice> open_default(Source source) override {
        auto conn = std::make_unique<Connection>();
        Connection& c = *conn;
        c.timeout = timeout_;
        c.loop = pa_threaded_mainloop_new();
        if (!c.loop) return nullptr;
        c.ctx = pa_context_new(pa_threaded_mainloop_get_api(c.loop), "Lumora");
        if (!c.ctx) return nullptr;
        pa_context_set_state_callback(c.ctx, &Connection::on_context_state, &c);
        // Callback and connection are set up before the loop thread exists, so no lock is needed
        // up to the start. NOAUTOSPAWN makes a missing server an error instead of launching one.
        if (pa_context_connect(c.ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
        if (pa_threaded_mainloop_start(c.loop) < 0) return nullptr;

        pa_threaded_mainloop_lock(c.loop);
        const auto found = find_default(c, source);
        pa_threaded_mainloop_unlock(c.loop);
        if (!found) return nullptr;
        return std::make_unique<PulseDevice>(std::move(conn), *found);
    }

private:
    // Collects the answers of the lookup callbacks. It lives on the stack of find_default(), which
    // query() allows by waiting for or cancelling each operation before it returns.
    struct Lookup {
        Connection* conn;
        std::string sink, source;  // the server's defaults ("" for none)
        bool found = false;
        bool monitor = false;  // the source is an output's monitor
    };

    // The loop's lock held.
    static std::optional<StreamConfig> find_default(Connection& c, Source source) {
        const bool ready = c.wait([&] {
            const auto st = pa_context_get_state(c.ctx);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        });
        if (!ready || pa_context_get_state(c.ctx) != PA_CONTEXT_READY) return std::nullopt;

        Lookup look{&c};
        // The names must be known before the second query, which asks for one device by name. If
        // the server reports an error the names stay empty and the checks below give up.
        if (!c.query([&] { return pa_context_get_server_info(c.ctx, &on_server_info, &look); })) return std::nullopt;
        bool answered = false;
        if (source == Source::Output) {
            if (look.sink.empty()) return std::nullopt;
            answered = c.query([&] { return pa_context_get_sink_info_by_name(c.ctx, look.sink.c_str(), &on_sink_info, &look); });
        } else {
            if (look.source.empty()) return std::nullopt;
            c.record_from = look.source;
            answered = c.query(
                [&] { return pa_context_get_source_info_by_name(c.ctx, look.source.c_str(), &on_source_info, &look); });
        }
        // A default source that is an output's monitor would record system audio in place of a
        // microphone, so it is refused. The sink branch leaves monitor false, since there the
        // monitor is what is wanted.
        if (!answered || !look.found || look.monitor) return std::nullopt;
        return StreamConfig{format_of(c.spec.format), c.spec.rate, c.spec.channels};
    }

    static void on_server_info(pa_context*, const pa_server_info* info, void* ud) {
        auto* look = static_cast<Lookup*>(ud);
        if (info) {
            look->sink = info->default_sink_name ? info->default_sink_name : "";
            look->source = info->default_source_name ? info->default_source_name : "";
        }
        pa_threaded_mainloop_signal(look->conn->loop, 0);
    }
    // System audio is recorded from the default sink's monitor, in the sink's own format.
    static void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* ud) {
        auto* look = static_cast<Lookup*>(ud);
        // A sink without a monitor source cannot be recorded and leaves found false.
        if (info && !look->found && info->monitor_source_name) {
            look->conn->record_from = info->monitor_source_name;
            look->conn->spec = info->sample_spec;
            look->conn->map = info->channel_map;
            look->found = true;
        }
        // The list callback runs once per entry and then with a non-zero eol, negative for an
        // error, so the waiting thread is woken in both cases.
        if (eol) pa_threaded_mainloop_signal(look->conn->loop, 0);
    }
    static void on_source_info(pa_context*, const pa_source_info* info, int eol, void* ud) {
        auto* look = static_cast<Lookup*>(ud);
        if (info && !look->found) {
            look->conn->spec = info->sample_spec;
            look->conn->map = info->channel_map;
            look->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            look->found = true;
        }
        if (eol) pa_threaded_mainloop_signal(look->conn->loop, 0);
    }

    std::chrono::milliseconds timeout_;
};

std::mutex g_mu;
std::shared_ptr<AudioSystem> g_replacement;

}  // namespace

std::shared_ptr<AudioSystem> make_pulse_system(std::chrono::milliseconds timeout) {
    return std::make_shared<PulseSystem>(timeout);
}

std::shared_ptr<AudioSystem> system() {
    // Building the system just stores the time-out; the server is first contacted in
    // open_default().
    static const std::shared_ptr<AudioSystem> pulse = make_pulse_system();
    std::lock_guard lk(g_mu);
    // The caller gets shared ownership, so a system swapped out by set_system() lives on until its
    // last user lets go.
    return g_replacement ? g_replacement : pulse;
}

void set_system(std::shared_ptr<AudioSystem> replacement) {
    std::lock_guard lk(g_mu);
    g_replacement = std::move(replacement);
}

}  // namespace lumora::audio
