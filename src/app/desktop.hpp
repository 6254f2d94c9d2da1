// The desktop shell as start-up sees it: a Shell with windows and an event loop of its own.
// The GTK shell (src/shell/gtk/) implements it; `run` receives it through a factory, so
// nothing outside that folder depends on GTK or WebKit, neither at compile nor at link time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "app/context.hpp"
#include "core/result.hpp"
#include "platform/known_folders.hpp"
#include "platform/shell.hpp"

namespace lumora::app {

// What the windows need from the rest of the program.
struct DesktopLinks {
    std::shared_ptr<AppContext> ctx;          // commands, events, the blocking pool
    const BuiltInContext* context = nullptr;  // window definitions and the packaged front end
    std::uint16_t bridge_port = 0;            // the loopback bridge, which serves media to the pages
    std::string file_key;                     // its file route's key
};

class DesktopShell : public platform::Shell {
public:
    // Once, before the loop runs.
    virtual void attach(DesktopLinks links) = 0;
    // The configured windows, hidden, with their pages loading. On the loop thread, before
    // the setup hook.
    virtual Result<void, std::string> create_configured_windows() = 0;
    // Runs the event loop on the calling thread (the process's main thread) until exit; the
    // exit code.
    virtual int run_loop() = 0;
};

struct DesktopOptions {
    platform::XdgEnv env;
};

// Opens the display and returns the shell, or says why there is none (no display).
using DesktopFactory =
    std::function<Result<std::shared_ptr<DesktopShell>, std::string>(int& argc, char**& argv, const DesktopOptions&)>;

}  // namespace lumora::app
