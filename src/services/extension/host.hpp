// What the extension bridge needs of the running application, and the bridge's own files.
//
// The router and its handlers (services/extension/) reach the application only through
// `BridgeHost`: the database pool, events, the blocking pool, the default root, the window
// "main", the broadcast to connected extensions and where the key-frame selection reads images. The application implements it over its context (app/extension_bridge.cpp); tests
// implement it in memory.
//
// Files: everything lies below the default root (<Documents>/LUMORA), never below a moved
// storage root: <root>/Data/temp/{session}.webm, transcript/{session}.webm and
// extension_heartbeat.txt, <root>/Data/debug.log, <root>/Data/screenshots/{session}/{uuid}.png.
// Folders are made 0700, files 0600.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "services/keyframes/frame_files.hpp"
#include "types/records/extension.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::extension {

// The reply path of one channel: called with each reply, from any thread, any number of
// times, also after the message was handled. Empty: the channel takes no replies.
using ReplyCallback = std::function<void(records::NativeMessage)>;

class BridgeHost {
public:
    // The database pool; null when the database did not open.
    virtual std::shared_ptr<db::Pool> pool() const = 0;
    virtual EventSink& events() = 0;
    // Runs `task` on the blocking pool, detached.
    virtual void post(UniqueTask task) = 0;
    // <Documents>/LUMORA; empty when the Documents folder could not be resolved.
    virtual std::filesystem::path default_root() const = 0;
    // Show, unminimize, focus the window "main" (each failure ignored); false when it does not
    // exist. Blocks until the window's thread carried the requests out.
    virtual bool reveal_main_window() = 0;
    // Brings the window "main" forward on a finished recording: not always on top, 1200 x 800,
    // centred, shown, unminimized, focused (each failure ignored); false when it does not exist.
    virtual bool present_main_window() = 0;
    // OPEN_APP in a process without a window "main" (the browser's host): the desktop program
    // is started, which shows its window or hands over to the running one. Default: nothing.
    virtual void show_desktop_program() {}
    // `navigate_route` through the window "main", with the route as a JSON string.
    virtual void navigate_route(const std::string& route) = 0;
    // The text to every connected extension; true when at least one connection took it.
    virtual bool broadcast_to_extensions(const std::string& text) = 0;
    // Where the key-frame selection and the OCR read frame images: the program's storage
    // roots (keyframes/frame_files.hpp). Errors: Database when the settings cannot be read.
    virtual AppResult<keyframes::FrameFiles> frame_files(db::Pool& pool) = 0;
    // Queues the lecture-intelligence job of a finished recording (the job queue's enqueue);
    // never fails, its problems are the queue's own standard-error lines.
    virtual void enqueue_lecture_intelligence(const std::string& lecture_id) = 0;

protected:
    ~BridgeHost() = default;
};

// <root>/Data/temp, <root>/Data/debug.log; empty paths when `default_root` is empty.
std::filesystem::path bridge_temp_dir(const std::filesystem::path& default_root);
std::filesystem::path bridge_debug_log(const std::filesystem::path& default_root);

// Appends `line` and a line feed to `log` (created 0600; its folder is not created). Errors
// are ignored. Lines never carry meeting content or URLs: see route.hpp.
void append_debug_line(const std::filesystem::path& log, std::string_view line);
// The same; false when the line could not be written.
bool append_debug_line_checked(const std::filesystem::path& log, std::string_view line);

// Appends `bytes` to `file` (created 0600) in one write loop; false on any error.
bool append_private_file(const std::filesystem::path& file, std::string_view bytes);
// Replaces the content of `file` (created 0600); false on any error.
bool write_private_file(const std::filesystem::path& file, std::string_view bytes);

// An ACK copying the version and session id of `request`, payload {"status": status}.
records::NativeMessage make_ack(const records::NativeMessage& request, std::string_view status);

}  // namespace lumora::extension
