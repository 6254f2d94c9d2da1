// Window placement that only a shell with windows on a display can carry out: a shell that has
// it implements this beside platform::Shell (the GTK shell does; the headless shell has no
// geometry). Callers find it with dynamic_cast and skip the requests without it.
//
//   if (auto* g = dynamic_cast<platform::WindowGeometry*>(&shell)) (void)g->center_window("main");
//
// Each request waits until the shell's event-loop thread carried it out; errors are the
// shell's texts ("window not found", "the event loop has ended").
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace lumora::platform {

class WindowGeometry {
public:
    // Kept above other windows, or no longer.
    virtual Result<void, std::string> set_always_on_top(std::string_view label, bool on_top) = 0;
    // The window's size in logical pixels.
    virtual Result<void, std::string> set_window_size(std::string_view label, int width, int height) = 0;
    // Centred on its monitor's work area (best effort: Wayland lets no client place its window).
    virtual Result<void, std::string> center_window(std::string_view label) = 0;

protected:
    ~WindowGeometry() = default;
};

}  // namespace lumora::platform
