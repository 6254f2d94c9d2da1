/*
 * Turns the asynchronous command dispatcher into a blocking call for tests. Both ways of invoking
 * wrap their input as a payload and meet in run(), which dispatches it and waits on a future that
 * the reply fulfils. Errors of a command come back as an Answer, while a malformed test payload or
 * a missing reply throws.
 */
#include "support/command_harness.hpp"

#include <chrono>
#include <future>
#include <stdexcept>

#include "commands/dispatcher.hpp"
#include "json/codec.hpp"

namespace lumora::test {

// The header only declares this type, which keeps the payload type out of it.
struct PayloadBox {
    args::Payload payload;
};

std::string Answer::error_text() const {
    if (ok) return {};
    auto v = json::parse(json);
    // An error that is not a JSON string, such as an object, is returned as its raw JSON text.
    if (!v.ok() || !v->is_string()) return json;
    return v->get<std::string>();
}

CommandHarness::CommandHarness() : shell_(std::make_shared<platform::HeadlessShell>()) {
    app::StoragePaths paths;
    paths.default_root = dir_ / "Documents/LUMORA";
    paths.root = paths.default_root;
    paths.config_dir = dir_ / "config/com.lumora.assistant";
    std::filesystem::create_directories(paths.root);
    std::filesystem::create_directories(paths.config_dir);
    ctx_ = std::make_shared<app::AppContext>(shell_, paths, 4);
}

// Commands may leave tasks behind that use the context, so they end before the members go.
CommandHarness::~CommandHarness() { ctx_->tasks().wait_idle(); }

std::filesystem::path CommandHarness::root() const { return ctx_->paths().root; }

Answer CommandHarness::invoke(std::string_view name, std::string_view json_args, std::string window) {
    auto parsed = json::parse(json_args);
    if (!parsed.ok()) throw std::invalid_argument("test payload is not JSON: " + parsed.error());
    return run(name, std::move(window), PayloadBox{args::Payload(std::move(*parsed))});
}

Answer CommandHarness::invoke_bytes(std::string_view name, std::string bytes) {
    return run(name, "main", PayloadBox{args::Payload(args::RawBytes{std::move(bytes)})});
}

Answer CommandHarness::run(std::string_view name, std::string window, PayloadBox&& box) {
    // Shared with the reply, so an answer that comes after the timeout still finds a live promise.
    // A promise takes one value, so a command may answer only once.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    app::Invocation inv;
    inv.name = std::string(name);
    inv.payload = std::move(box.payload);
    inv.ctx = ctx_;
    inv.window = std::move(window);
    inv.reply = app::Reply([promise](bool ok, std::string json) { promise->set_value(Answer{ok, std::move(json)}); });
    // A false result means no command took the call, so the answer is given here, quoted to be a
    // JSON string like other error texts.
    if (!commands::dispatch_command(inv)) { inv.reply.fail(json::quote(commands::not_found_text(name))); }
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("command " + std::string(name) + " did not answer within 60 s");
    return future.get();
}

}  // namespace lumora::test
