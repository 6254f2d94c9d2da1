/*
 * Carries out the shell commands a page sends, from the access check to the reply.
 * run_shell_command looks up the grant, answers the scopes that refuse outright, splits the key
 * and passes the call to the function for its component. That function takes typed arguments from
 * the payload and answers through the invocation's reply. Dialogs answer later, so they move the
 * reply into a callback. PageListeners holds event subscriptions under its own mutex, apart from
 * the rest.
 */
#include "app/shell_commands.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/config.hpp"
#include "app/shell_access.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/known_folders.hpp"
#include "services/storage/destinations.hpp"

namespace lumora::app {

// The id is taken and stored under one lock, so two threads cannot get the same one. Listening
// twice to the same event gives two ids, and each has to be removed separately.
std::uint64_t PageListeners::listen(std::string event) {
    std::lock_guard lock(mu_);
    const auto id = next_++;
    events_.emplace(id, std::move(event));
    return id;
}

// An id that is unknown or already removed erases nothing, so a repeated call does no harm.
void PageListeners::unlisten(std::uint64_t id) {
    std::lock_guard lock(mu_);
    events_.erase(id);
}

// Returns a snapshot: the lock is released on return, so an id in the list may have been removed
// by the time the caller uses it. Names are compared exactly, and no listener gives an empty list.
std::vector<std::uint64_t> PageListeners::listening_to(std::string_view event) const {
    std::vector<std::uint64_t> ids;
    std::lock_guard lock(mu_);
    for (const auto& [id, name] : events_)
        if (name == event) ids.push_back(id);
    return ids;
}

// The id counter keeps running. Because old ids are not handed out again, a late unlisten for a
// subscription from before the clear cannot remove one made after it.
void PageListeners::clear() {
    std::lock_guard lock(mu_);
    events_.clear();
}

// The dialog component's argument records.
struct DialogFilterArg {
    std::string name;
    std::vector<std::string> extensions;
};
// Binds the JSON names "name" and "extensions" to the members; run_dialog reads a list of these
// records from "filters".
constexpr auto describe(json::Tag<DialogFilterArg>) {
    using T = DialogFilterArg;
    return json::record<T>("DialogFilter", json::field("name", &T::name), json::field("extensions", &T::extensions));
}

enum class MessageKind { Info, Warning, Error };
// The JSON spellings are lower case here, while those of MessageButtons are capitalised. A new
// kind needs a variant here and a case in run_dialog's switch.
constexpr auto describe(json::Tag<MessageKind>) {
    return json::enumeration<MessageKind>("MessageDialogKind", json::variant("info", MessageKind::Info),
                                          json::variant("warning", MessageKind::Warning),
                                          json::variant("error", MessageKind::Error));
}

enum class MessageButtons { Ok, OkCancel, YesNo };
constexpr auto describe(json::Tag<MessageButtons>) {
    return json::enumeration<MessageButtons>("MessageDialogButtons", json::variant("Ok", MessageButtons::Ok),
                                             json::variant("OkCancel", MessageButtons::OkCancel),
                                             json::variant("YesNo", MessageButtons::YesNo));
}

namespace {

using platform::WindowQuery;
using platform::WindowRequest;

// Takes one argument as T. On failure the error has already been sent, so the caller must return
// at once without replying again. When T is itself an optional, the result has two layers: an
// empty outer one means the call was answered with an error, an empty inner one means no value was
// given.
template <class T>
std::optional<T> arg(Invocation& inv, std::string_view key) {
    auto r = args::take_arg<T>(inv.name, key, inv.payload);
    if (!r.ok()) {
        inv.reply.fail(json::quote(r.error()));
        return std::nullopt;
    }
    return std::move(*r);
}

// Quoting makes the message a JSON string, the form in which every failure here reaches the page.
void fail_text(Invocation& inv, std::string_view text) { inv.reply.fail(json::quote(text)); }

// Success is the bare JSON word true or false, not a quoted string.
void answer_bool(Invocation& inv, const Result<bool, std::string>& r) {
    if (!r.ok()) return fail_text(inv, r.error());
    inv.reply.ok(*r ? "true" : "false");
}

// A command without a result answers JSON null.
void answer_void(Invocation& inv, const Result<void, std::string>& r) {
    if (!r.ok()) return fail_text(inv, r.error());
    inv.reply.ok("null");
}

void run_app(Invocation& inv, std::string_view command) {
    const auto& id = builtin_configuration().identity;
    if (command == "name") return inv.reply.ok(json::quote(id.product_name));
    if (command == "version") return inv.reply.ok(json::quote(id.version));
    if (command == "identifier") return inv.reply.ok(json::quote(id.identifier));
    // A grant does not mean that a command is implemented: "plugin:app|bundle_type" passes the
    // access check and ends here. The other component functions treat their remaining commands
    // alike.
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

// Subscriptions go to the calling page's own list, while emitted events go to the hub of the
// context.
void run_event(Invocation& inv, std::string_view command, const ShellCaller& caller) {
    auto& hub = inv.ctx->events();
    if (command == "listen") {
        auto event = arg<std::string>(inv, "event");
        if (!event) return;
        // Taken for its type alone: a malformed target fails the call, but the subscription is
        // stored under the event name only.
        if (!arg<std::optional<std::string>>(inv, "target")) return;
        // A caller may come without a listener list. Listening then fails, whereas unlisten below
        // still answers null, as there is nothing to remove.
        if (!caller.events) return fail_text(inv, "this page cannot receive events");
        // The id goes out as a plain JSON number; the page hands it back as "eventId" to unlisten.
        return inv.reply.ok(std::to_string(caller.events->listen(std::move(*event))));
    }
    if (command == "unlisten") {
        auto id = arg<std::uint64_t>(inv, "eventId");
        if (!id) return;
        if (caller.events) caller.events->unlisten(*id);
        return inv.reply.ok("null");
    }
    if (command == "emit" || command == "emit_to") {
        // Stays empty for emit; its presence decides further down between one target and the
        // general emit.
        std::optional<std::string> target;
        if (command == "emit_to") {
            target = arg<std::string>(inv, "target");
            if (!target) return;
        }
        auto event = arg<std::string>(inv, "event");
        if (!event) return;
        auto payload = arg<std::optional<json::Value>>(inv, "payload");
        if (!payload) return;
        // A missing payload and an explicit JSON null both become the text "null". The inner
        // optional must be tested before it is dereferenced.
        const std::string text = *payload && **payload != nullptr ? json::to_compact(**payload) : "null";
        if (target)
            hub.emit_to(*target, *event, text);
        else
            hub.emit(*event, text);
        return inv.reply.ok("null");
    }
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

// Finds the target window first, then tries the state queries, the plain requests and the toggles
// in turn. The shell's own error text is passed on when a call fails.
void run_window(Invocation& inv, std::string_view command, const ShellCaller& caller, const ShellAccessEntry& entry) {
    auto label_arg = arg<std::optional<std::string>>(inv, "label");
    if (!label_arg) return;
    // Without a label the command is for the calling window.
    const std::string label = label_arg->value_or(caller.window);
    // Has to stand before the first shell call, since the access check in run_shell_command does
    // not know the target. A call without a label passes, because caller and target are then
    // equal.
    if (own_window_refused(entry, caller.window, label)) return fail_text(inv, not_allowed_by_acl(inv.name));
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
                                            {"hide", WindowRequest::Hide},
                                            {"minimize", WindowRequest::Minimize},
                                            {"maximize", WindowRequest::Maximize},
                                            {"unmaximize", WindowRequest::Unmaximize},
                                            {"start_dragging", WindowRequest::StartDragging}};
    for (const auto& r : kRequests)
        if (command == r.command) return answer_void(inv, shell.window_request(label, r.request));
    // Reads the state and asks for the opposite, so a maximized window gets Unmaximize. If the
    // state cannot be read, nothing is requested and the query's error is the answer.
    if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
        const auto maximized = shell.window_query(label, WindowQuery::Maximized);
        if (!maximized.ok()) return fail_text(inv, maximized.error());
        return answer_void(
            inv, shell.window_request(label, *maximized ? WindowRequest::Unmaximize : WindowRequest::Maximize));
    }
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

// The autostart functions work from the folder that contains the program's own configuration
// folder: a config_dir of "/home/u/.config/app" gives "/home/u/.config".
void run_autostart(Invocation& inv, std::string_view command) {
    const auto config_dir = inv.ctx->paths().config_dir;
    // Must come before parent_path, which would turn an empty path into another empty path and
    // leave the functions below without a real folder.
    if (config_dir.empty()) return fail_text(inv, "the configuration folder is unknown");
    const auto config_home = config_dir.parent_path();
    if (command == "is_enabled") return inv.reply.ok(platform::autostart_is_enabled(config_home) ? "true" : "false");
    if (command == "disable") {
        if (!platform::autostart_disable(config_home)) return fail_text(inv, "cannot remove the start-at-log-on entry");
        return inv.reply.ok("null");
    }
    if (command == "enable") {
        auto exe = platform::current_exe_path();
        // The path is tested before it is dereferenced. An unknown program path and a failed write
        // give the page the same text.
        if (!exe || !platform::autostart_enable(config_home, *exe))
            return fail_text(inv, "cannot write the start-at-log-on entry");
        return inv.reply.ok("null");
    }
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

// The URL is matched against the patterns before the shell sees it, and a refusal repeats the URL
// to the page.
void run_opener(Invocation& inv, std::string_view command) {
    if (command != "open_url") return fail_text(inv, "Command " + inv.name + " is not supported by this shell");
    auto url = arg<std::string>(inv, "url");
    if (!url) return;
    // Only the type matters: a malformed "with" fails the call, and its value is not passed to the
    // shell.
    if (!arg<std::optional<std::string>>(inv, "with")) return;
    if (!opener_url_allowed(*url)) return fail_text(inv, not_allowed_to_open_url(*url));
    // No result is looked at, so the null below says that the URL was handed over, not that
    // something opened.
    inv.ctx->shell().open_url(*url);
    inv.reply.ok("null");
}

// Of the path component, only the user's documents and download folders:
// {directory: "document"} or {directory: "download"}.
void run_path(Invocation& inv, std::string_view command) {
    if (command != "resolve_directory")
        return fail_text(inv, "Command " + inv.name + " is not supported by this shell");
    auto directory = arg<std::string>(inv, "directory");
    if (!directory) return;
    // The environment is read again on each call, so nothing is cached between calls.
    const auto env = platform::XdgEnv::from_process();
    std::optional<std::filesystem::path> folder;
    if (*directory == "document") folder = platform::documents_dir(env);
    else if (*directory == "download") folder = platform::downloads_dir(env);
    else return fail_text(inv, "unknown directory: " + *directory);
    // The added "s" turns "document" into "the documents folder is unknown" and "download" into
    // "the downloads folder is unknown".
    if (!folder) return fail_text(inv, "the " + *directory + "s folder is unknown");
    inv.reply.ok(json::quote(folder->string()));
}

// Reads all arguments before opening anything, because argument errors need inv.reply, which is
// moved away once a dialog is shown. From then on the callback alone answers.
void run_dialog(Invocation& inv, std::string_view command, const ShellCaller& caller) {
    auto& shell = inv.ctx->shell();
    if (command == "message") {
        platform::MessageDialogSpec spec;
        auto message = arg<std::string>(inv, "message");
        if (!message) return;
        auto title = arg<std::optional<std::string>>(inv, "title");
        if (!title) return;
        auto kind = arg<std::optional<MessageKind>>(inv, "kind");
        if (!kind) return;
        auto buttons = arg<std::optional<MessageButtons>>(inv, "buttons");
        if (!buttons) return;
        spec.message = std::move(*message);
        spec.title = title->value_or("");
        using Spec = platform::MessageDialogSpec;
        // A missing kind means Info, and missing buttons mean a single Ok.
        switch (kind->value_or(MessageKind::Info)) {
            case MessageKind::Info: spec.kind = Spec::Kind::Info; break;
            case MessageKind::Warning: spec.kind = Spec::Kind::Warning; break;
            case MessageKind::Error: spec.kind = Spec::Kind::Error; break;
        }
        switch (buttons->value_or(MessageButtons::Ok)) {
            case MessageButtons::Ok: spec.buttons = Spec::Buttons::Ok; break;
            case MessageButtons::OkCancel: spec.buttons = Spec::Buttons::OkCancel; break;
            case MessageButtons::YesNo: spec.buttons = Spec::Buttons::YesNo; break;
        }
        // The reply is held through a shared_ptr, so copies of the lambda share one reply.
        // inv.reply is moved from here on, hence the bare return after the call.
        shell.show_message_dialog(caller.window, std::move(spec),
                                  [reply = std::make_shared<Reply>(std::move(inv.reply))](Result<bool, std::string> r) {
                                      if (!r.ok()) return reply->fail(json::quote(r.error()));
                                      reply->ok(*r ? "true" : "false");
                                  });
        return;
    }
    if (command != "open" && command != "save")
        return fail_text(inv, "Command " + inv.name + " is not supported by this shell");
    platform::FileDialogSpec spec;
    spec.mode = command == "open" ? platform::FileDialogSpec::Mode::Open : platform::FileDialogSpec::Mode::Save;
    auto title = arg<std::optional<std::string>>(inv, "title");
    if (!title) return;
    auto default_path = arg<std::optional<std::string>>(inv, "defaultPath");
    if (!default_path) return;
    // Only an open dialog reads these two; for a save dialog they are not even checked, and the
    // fields keep their defaults.
    if (spec.mode == platform::FileDialogSpec::Mode::Open) {
        auto directory = arg<std::optional<bool>>(inv, "directory");
        if (!directory) return;
        auto multiple = arg<std::optional<bool>>(inv, "multiple");
        if (!multiple) return;
        spec.directory = directory->value_or(false);
        spec.multiple = multiple->value_or(false);
    }
    auto filters = arg<std::optional<std::vector<DialogFilterArg>>>(inv, "filters");
    if (!filters) return;
    spec.title = title->value_or("");
    spec.default_path = default_path->value_or("");
    // value_or returns a copy that the range-for keeps alive for the whole loop, so moving strings
    // out of its elements leaves the parsed argument untouched.
    for (auto& f : filters->value_or(std::vector<DialogFilterArg>{}))
        spec.filters.push_back({std::move(f.name), std::move(f.extensions)});
    // Copied out now because spec is moved into the call below, before the callback needs the
    // flag.
    const bool list = spec.multiple;
    // What the user picks here is where the page may have files written (destinations.hpp):
    // a file to save to, or a folder to write below.
    enum class Chosen { Nothing, File, Folder } chosen = Chosen::Nothing;
    // Opening existing files leaves the choice at Nothing, so picking a file to open does not make
    // it a place to write to.
    if (spec.mode == platform::FileDialogSpec::Mode::Save) chosen = Chosen::File;
    if (spec.mode == platform::FileDialogSpec::Mode::Open && spec.directory) chosen = Chosen::Folder;
    // The callback captures what it needs by value and does not refer to inv, which may be gone by
    // the time the user answers. The policy is fetched here for the same reason.
    shell.show_file_dialog(caller.window, std::move(spec),
                           [reply = std::make_shared<Reply>(std::move(inv.reply)), list, chosen,
                            policy = storage::destination_policy_of(*inv.ctx)](
                               Result<std::optional<std::vector<std::string>>, std::string> r) {
                               if (!r.ok()) return reply->fail(json::quote(r.error()));
                               const auto& picked = *r;
                               // A closed dialog and an empty selection look the same to the page:
                               // null, not an error.
                               if (!picked || picked->empty()) return reply->ok("null");  // cancelled
                               // Choices are recorded before the reply goes out, so a write the
                               // page asks for on receiving the path finds it registered. Without
                               // a policy the dialog still answers.
                               if (policy) {
                                   for (const auto& p : *picked) {
                                       if (chosen == Chosen::File) policy->chosen_file(p);
                                       if (chosen == Chosen::Folder) policy->chosen_folder(p);
                                   }
                               }
                               // The answer's shape follows the request, not the number of picks:
                               // without "multiple" a single string, with it an array even for one
                               // path, such as ["/a"].
                               if (!list) return reply->ok(json::quote(picked->front()));
                               std::string out = "[";
                               for (std::size_t i = 0; i < picked->size(); ++i) {
                                   if (i) out += ',';
                                   json::append_quoted(out, (*picked)[i]);
                               }
                               reply->ok(out + "]");
                           });
}

}  // namespace

// The entry point. Access is decided before anything else, so a refused caller gets the same
// answer whether or not a context exists.
void run_shell_command(Invocation& inv, const ShellCaller& caller) {
    const ShellAccessDecision decision = check_shell_access(inv.name, caller.window, caller.local_page);
    if (!decision.entry) return fail_text(inv, decision.refusal);
    // The component functions use the context without testing it, so this check has to stay ahead
    // of them.
    if (!inv.ctx) return fail_text(inv, "the shell is not running");

    // "plugin:{component}|{command}"
    const std::string_view key = inv.name;
    // The prefix "plugin:" is 7 characters long. In "plugin:window|close" the bar is at 13, so the
    // component is the 6 characters from 7, "window", and the command starts at 14, "close". The
    // bar needs no test, because only keys from the table get this far and each has this form.
    const auto bar = key.find('|');
    const std::string_view component = key.substr(7, bar - 7);
    const std::string_view command = key.substr(bar + 1);

    // Scopes that refuse every call are answered here, so their commands do not reach the dispatch
    // below.
    switch (decision.entry->scope) {
        case ShellScope::ShellOpen:
            // Never log the item itself: it may carry a token.
            std::fputs("[Shell] open refused: the shell component's configuration does not allow calls from pages\n",
                       stderr);
            return fail_text(inv, kShellOpenRefused);
        // The path is read only to name it in the refusal; a path of the wrong type gets the
        // argument error instead.
        case ShellScope::FsGlobal: {
            auto path = arg<std::optional<std::string>>(inv, "path");
            if (!path) return;
            return fail_text(inv, forbidden_path(path->value_or("")));
        }
        // The URL patterns need the "url" argument, so run_opener applies them.
        case ShellScope::OpenerUrl:
        case ShellScope::None: break;
    }
    if (component == "app") return run_app(inv, command);
    if (component == "event") return run_event(inv, command, caller);
    if (component == "window") return run_window(inv, command, caller, *decision.entry);
    if (component == "autostart") return run_autostart(inv, command);
    if (component == "opener") return run_opener(inv, command);
    if (component == "dialog") return run_dialog(inv, command, caller);
    if (component == "path") return run_path(inv, command);
    // Reached by granted components that have no function here, such as menu, tray, image and
    // webview.
    fail_text(inv, "Command " + inv.name + " is not supported by this shell");
}

}  // namespace lumora::app
