/*
 * Prints the command listing if `--dump-commands` is among the arguments, and otherwise hands them
 * to the application's run with the desktop opener.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "app/dump_commands.hpp"
#include "platform/allocator.hpp"
#include "shell/desktop_module.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
    lumora::platform::bound_allocator_retention();
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--dump-commands") {
            const std::string listing = lumora::app::dump_commands();
            const bool written = std::fwrite(listing.data(), 1, listing.size(), stdout) == listing.size();
            // Buffered output can still fail at the flush, so both results decide the status.
            return written && std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return lumora::app::run(argc, argv, &lumora::shell::open_desktop);
}
