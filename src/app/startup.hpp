// Start-up pieces of `run`: the command-line scan, the shell services in registration
// order, the one routine that stops the program with a panic text, and the 8 MiB thread
// that builds the built-in configuration.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::app {

struct StartFlags {
    bool launched_by_browser = false;  // some argument begins with "chrome-extension://"
    bool start_minimized = false;      // some argument is exactly "--minimized" or "--autostart"
    bool headless = false;             // some argument is exactly "--headless" (Linux: no windows, loopback bridge)
};

// Scans every argument, argument 0 included. Byte comparisons, case-sensitive: the browser
// origin by its first 19 bytes, the other flags as whole arguments.
StartFlags scan_flags(std::span<const std::string_view> args);
StartFlags scan_flags(int argc, char** argv);

// The shell services in the order `run` registers them.
enum class ShellService { SingleInstance, Autostart, FileSystem, Dialog, Opener, ShellOpen, GlobalShortcut };
std::vector<ShellService> shell_services(const StartFlags& flags);
// The single argument the start-at-log-on entry starts the program with.
inline constexpr std::string_view kAutostartArgument = "--minimized";

// Writes `text` and a line end to standard error and ends the process with exit code 101,
// without running destructors or handlers (other threads may still be working).
[[noreturn]] void panic(std::string_view text);

// Runs `fn` on a new thread with an 8 MiB stack (8,388,608 bytes) and waits for it.
// No thread: panic "unable to create thread with 8MiB stack". `fn` throws: one line on
// standard error and exit code 101.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
void run_on_context_thread(const std::function<void()>& fn);

}  // namespace lumora::app
