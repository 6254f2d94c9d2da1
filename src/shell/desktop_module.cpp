/*
 * Loads the desktop module on the first call that finds a display named, and hands each such call
 * on to the module's entry point. The outcome of that one load, the entry or the error text, is
 * kept for the life of the process.
 */
#include "shell/desktop_module.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

namespace lumora::shell {
namespace fs = std::filesystem;

namespace {

// Beside the program only: a bare name would make the loader search the library path.
std::optional<fs::path> desktop_module_path() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return std::nullopt;
    return exe.parent_path() / kDesktopModuleName;
}

bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        // A variable that is set but empty counts as not set.
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

DesktopOpened open_desktop(int& argc, char**& argv, const app::DesktopOptions& options) {
    if (!display_named()) return Err{std::string("cannot open the display")};
    static std::once_flag once;
    static DesktopEntry* entry = nullptr;
    static std::string load_error;
    // The load is tried once: after a failure, later calls return the same text. The module's
    // handle is not kept, since nothing unloads it.
    std::call_once(once, [] {
        const auto path = desktop_module_path();
        if (!path) {
            load_error = "the program's own path is unknown";
            return;
        }
        void* module = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            load_error = why ? why : path->string();
            return;
        }
        entry = reinterpret_cast<DesktopEntry*>(::dlsym(module, kDesktopEntryName));
        if (!entry) load_error = path->string() + ": no " + kDesktopEntryName;
    });
    if (!entry) return Err{"cannot load the desktop module: " + load_error};
    return entry(argc, argv, options);
}

}  // namespace lumora::shell
