#include "app/shell_commands.hpp"

#include <cstdio>

#include "app/config.hpp"
#include "app/shell_access.hpp"
#include "platform/desktop_entry.hpp"

namespace lumora::app {
namespace {

using platform::WindowQuery;
using platform::WindowRequest;

template <class T>
std::optional<T> arg(Invocation& inv, std::string_view key) {
    auto r = args::take_arg<T>(inv.name, key, inv.payload);
    if (!r.ok()) {
        inv.reply.fail(json::quote(r.error()));
        return std::nullopt;
    }
    return std::move(*r);
}

void fail_text(Invocation& inv, std::string_view text) { inv.reply.fail(json::quote(text)); }

void answer_bool(Invocation& inv, const Result<bool, std::string>& r) {
    if (!r.ok()) return fail_text(inv, r.error());
    inv.reply.ok(*r ? "true" : "false");
}

void answer_void(Invocation& inv, const Result<void, std::string>& r) {
    if (!r.ok()) return fail_text(inv, r.error());
    inv.reply.ok("null");
}

void run_app(Invocation& inv, std::string_view command) {
    const auto& id = builtin_configuration().identity;
    if (command == "name") return inv.reply.ok(json::quote(id.product_name));
    if (command == "version") return inv.reply.ok(json::quote(id.version));
    if (command == "identifier") return inv.reply.ok(json::quote(id.identifier));
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

void run_event(Invocation& inv, std::string_view command, const ShellCaller& caller) {
    auto& hub = inv.ctx->events();
    if (command == "listen") {
        auto event = arg<std::string>(inv, "event");
        if (!event) return;
        if (!arg<std::optional<std::string>>(inv, "target")) return;
        if (!caller.events) return fail_text(inv, "this page cannot receive events");
        return inv.reply.ok(std::to_string(caller.events->listen(std::move(*event))));
    }
    if (command == "unlisten") {
        auto id = arg<std::uint64_t>(inv, "eventId");
        if (!id) return;
        if (caller.events) caller.events->unlisten(*id);
        return inv.reply.ok("null");
    }
    if (command == "emit" || command == "emit_to") {
        std::optional<std::string> target;
        if (command == "emit_to") {
            target = arg<std::string>(inv, "target");
            if (!target) return;
        }
        auto event = arg<std::string>(inv, "event");
        if (!event) return;
        auto payload = arg<std::optional<json::Value>>(inv, "payload");
        if (!payload) return;
        const std::string text = *payload && **payload != nullptr ? json::to_compact(**payload) : "null";
        if (target) hub.emit_to(*target, *event, text);
        else hub.emit(*event, text);
        return inv.reply.ok("null");
    }
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

void run_window(Invocation& inv, std::string_view command, const ShellCaller& caller) {
    auto label_arg = arg<std::optional<std::string>>(inv, "label");
    if (!label_arg) return;
    const std::string label = label_arg->value_or(caller.window);
    auto& shell = inv.ctx->shell();
    struct Query {
        std::string_view command;
        WindowQuery query;
    };
    static constexpr Query kQueries[] = {{"is_visible", WindowQuery::Visible},
                                         {"is_minimized", WindowQuery::Minimized},
                                         {"is_maximized", WindowQuery::Maximized},
                                         {"is_focused", WindowQuery::Focused}};
    for (const auto& q : kQueries)
        if (command == q.command) return answer_bool(inv, shell.window_query(label, q.query));
    struct Request {
        std::string_view command;
        WindowRequest request;
    };
    static constexpr Request kRequests[] = {{"close", WindowRequest::Close},
                                            {"minimize", WindowRequest::Minimize},
                                            {"maximize", WindowRequest::Maximize},
                                            {"unmaximize", WindowRequest::Unmaximize}};
    for (const auto& r : kRequests)
        if (command == r.command) return answer_void(inv, shell.window_request(label, r.request));
    if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
        const auto maximized = shell.window_query(label, WindowQuery::Maximized);
        if (!maximized.ok()) return fail_text(inv, maximized.error());
        return answer_void(inv, shell.window_request(label, *maximized ? WindowRequest::Unmaximize : WindowRequest::Maximize));
    }
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

void run_autostart(Invocation& inv, std::string_view command) {
    const auto config_dir = inv.ctx->paths().config_dir;
    if (config_dir.empty()) return fail_text(inv, "the configuration folder is unknown");
    const auto config_home = config_dir.parent_path();
    if (command == "is_enabled") return inv.reply.ok(platform::autostart_is_enabled(config_home) ? "true" : "false");
    if (command == "disable") {
        if (!platform::autostart_disable(config_home)) return fail_text(inv, "cannot remove the start-at-log-on entry");
        return inv.reply.ok("null");
    }
    if (command == "enable") {
        auto exe = platform::current_exe_path();
        if (!exe || !platform::autostart_enable(config_home, *exe))
            return fail_text(inv, "cannot write the start-at-log-on entry");
        return inv.reply.ok("null");
    }
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

void run_opener(Invocation& inv, std::string_view command) {
    if (command != "open_url") return fail_text(inv, "Command " + inv.name + " is not supported by this shell");
    auto url = arg<std::string>(inv, "url");
    if (!url) return;
    if (!arg<std::optional<std::string>>(inv, "with")) return;
    if (!opener_url_allowed(*url)) return fail_text(inv, not_allowed_to_open_url(*url));
    inv.ctx->shell().open_url(*url);
    inv.reply.ok("null");
}

}  // namespace

void run_shell_command(Invocation& inv, const ShellCaller& caller) {
    const ShellAccessDecision decision = check_shell_access(inv.name, caller.window, caller.local_page);
    if (!decision.entry) return fail_text(inv, decision.refusal);
    if (!inv.ctx) return fail_text(inv, "the shell is not running");

    // "plugin:{component}|{command}"
    const std::string_view key = inv.name;
    const auto bar = key.find('|');
    const std::string_view component = key.substr(7, bar - 7);
    const std::string_view command = key.substr(bar + 1);

    switch (decision.entry->scope) {
        case ShellScope::ShellOpen:
            // Never log the item itself: it may carry a token.
            std::fputs("[Shell] open refused: the shell component's configuration does not allow calls from pages\n",
                       stderr);
            return fail_text(inv, kShellOpenRefused);
        case ShellScope::FsGlobal: {
            auto path = arg<std::optional<std::string>>(inv, "path");
            if (!path) return;
            return fail_text(inv, forbidden_path(path->value_or("")));
        }
        case ShellScope::OpenerUrl:
        case ShellScope::None: break;
    }
    if (component == "app") return run_app(inv, command);
    if (component == "event") return run_event(inv, command, caller);
    if (component == "window") return run_window(inv, command, caller);
    if (component == "autostart") return run_autostart(inv, command);
    if (component == "opener") return run_opener(inv, command);
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

}  // namespace lumora::app
