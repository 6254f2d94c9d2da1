#include "shell/native_host/host.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "app/background.hpp"
#include "app/context.hpp"
#include "app/extension_bridge.hpp"
#include "core/utf8.hpp"
#include "services/storage/files.hpp"
#include "shell/native_host/frames.hpp"

namespace lumora::native_host {
namespace {

std::atomic<int> g_frame_fd{-1};
std::once_flag g_take_once;

// Standard output behind a mutex, shared by the listener and every reply callback.
struct SharedStdout {
    std::mutex mu;
    int fd = -1;
};

void stderr_line(const std::string& text) {
    const std::string line = text + "\n";
    (void)storage::write_all(STDERR_FILENO, line);
}

void send_native_message(SharedStdout& out, const records::NativeMessage& message) {
    std::string frame;
    try {
        frame = encode_frame(records::serialize_native_message(message));
    } catch (...) {
        return;  // a reply that cannot be written as JSON is dropped
    }
    std::lock_guard lock(out.mu);
    (void)storage::write_all(out.fd, frame);  // EPIPE once the browser is gone: ignored
}

// True when the input ended (the browser closed the pipe); false after an oversized frame.
bool read_native_messages(extension::Router& router, const std::shared_ptr<SharedStdout>& out) {
    const ReadFn read = [](char* buf, std::size_t n) { return ::read(STDIN_FILENO, buf, n); };
    std::string body;
    while (true) {
        std::uint32_t announced = 0;
        const FrameStatus status = read_frame(read, body, &announced);
        if (status == FrameStatus::End) return true;
        if (status == FrameStatus::TooLarge) {
            stderr_line("Message too large, exiting.");
            return false;
        }
        if (!utf8::is_valid(body)) body = utf8::lossy(body);
        auto message = records::deserialize_native_message(body);
        if (!message.ok()) {
            stderr_line("Failed to parse native message: " + message.error());
            continue;
        }
        extension::ReplyCallback reply = [out](records::NativeMessage m) { send_native_message(*out, m); };
        router.handle_native_message(std::move(*message), reply);
    }
}

}  // namespace

void take_standard_output() {
    std::call_once(g_take_once, [] {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) return;
        g_frame_fd.store(fd);
        (void)::dup2(STDERR_FILENO, STDOUT_FILENO);
    });
}

}  // namespace lumora::native_host

namespace lumora::app {

void spawn_native_host_thread(const AppHandle& app) {
    extension::Router& router = extension_router(app);
    // std::thread throws std::system_error when no thread can be made: start-up then fails.
    std::thread([&router, app] {
        auto out = std::make_shared<native_host::SharedStdout>();
        // The browser's pipe as run() kept it; standard output itself when nothing moved it.
        const int kept = native_host::g_frame_fd.load();
        out->fd = kept >= 0 ? kept : STDOUT_FILENO;
        const bool input_ended = native_host::read_native_messages(router, out);
        native_host::stderr_line("[NativeHost] Listener thread ended.");
        // The browser closed the channel: a host without windows has nothing left to do.
        if (input_ended && !app->shell().window_exists("main")) app->shell().request_exit(0);
    }).detach();
}

}  // namespace lumora::app
