// The shell's own commands as pages invoke them ("plugin:{component}|{command}"), for every
// front end (the loopback bridge, the desktop windows). The access list decides first
// (shell_access.hpp); then the component runs on the AppContext's shell.
//
// Implemented here: app (name, version, identifier), event (listen, unlisten, emit,
// emit_to), window (the state queries, minimize, maximize, unmaximize, toggles, close),
// autostart (enable, disable, is_enabled), opener (open_url within its URL patterns),
// dialog (message, open, save: native dialogs of the shell), shell (open: always refused)
// and fs (its scope is empty: every path is refused). A granted command of another
// component answers "Command {key} is not supported by this shell".
//
// Arguments (a JSON object, as for the program's commands):
//   plugin:event|listen    {event, target?}        -> the registration id
//   plugin:event|unlisten  {eventId, event?}       -> null
//   plugin:event|emit      {event, payload?}       -> null
//   plugin:event|emit_to   {target, event, payload?} -> null
//   plugin:window|*        {label?} (default: the calling window)
//   plugin:opener|open_url {url, with?}            -> null
//   plugin:dialog|message  {message, title?, kind?: "info"|"warning"|"error",
//                           buttons?: "Ok"|"OkCancel"|"YesNo"}
//                          -> true when the user accepted (Ok, Yes), else false
//   plugin:dialog|open     {title?, defaultPath?, directory?, multiple?,
//                           filters?: [{name, extensions: ["md", …]}]}
//                          -> null when cancelled, the path, or a list of paths (multiple)
//   plugin:dialog|save     {title?, defaultPath?, filters?} -> null when cancelled, or the path
//   plugin:path|resolve_directory {directory: "document"|"download"} -> the folder's path
//   plugin:fs|*            {path, ...}
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"

namespace lumora::app {

// One page's event registrations (a bridge connection, a desktop window).
class EventRegistrations {
public:
    virtual ~EventRegistrations() = default;
    // Delivers `event` to the page from now on; the id names the registration in the
    // event envelopes and in unlisten.
    virtual std::uint64_t listen(std::string event) = 0;
    virtual void unlisten(std::uint64_t id) = 0;
};

// The registrations of one page (a bridge connection, a desktop window); any thread.
class PageListeners : public EventRegistrations {
public:
    std::uint64_t listen(std::string event) override;
    void unlisten(std::uint64_t id) override;
    // The registration ids of `event`, in registration order.
    std::vector<std::uint64_t> listening_to(std::string_view event) const;
    // A new page: every registration ends (ids keep counting).
    void clear();

private:
    mutable std::mutex mu_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::string> events_;
};

struct ShellCaller {
    std::string window;      // the calling window's label
    bool local_page = true;  // the page is one the program serves itself
    EventRegistrations* events = nullptr;
};

inline bool is_shell_command(std::string_view name) { return name.substr(0, 7) == "plugin:"; }

// Decides and runs a shell command on the calling thread; answers inv.reply exactly once
// (a dialog answers later, when the user has chosen).
void run_shell_command(Invocation& inv, const ShellCaller& caller);

}  // namespace lumora::app
