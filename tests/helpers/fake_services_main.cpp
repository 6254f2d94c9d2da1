// build/fake-services: the fake outside services as a program, for process tests.
//
//   fake-services --port-file FILE [--port N]
//
// Listens on 127.0.0.1 (an ephemeral port unless --port), writes the port to FILE (decimal and
// a line feed, through a temporary name and rename) and serves until SIGTERM or SIGINT. Tests
// script and query it over its control API (tests/support/fake_services/remote.hpp).
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fake_services/fake_services.hpp"

namespace {

int usage() {
    std::fputs("usage: fake-services --port-file FILE [--port N]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port_file;
    lumora::fake::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port-file" && i + 1 < argc) {
            port_file = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port <= 0 || port > 65535) return usage();
            options.port = static_cast<std::uint16_t>(port);
        } else {
            return usage();
        }
    }
    if (port_file.empty()) return usage();

    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        lumora::fake::FakeServices server(options);
        const std::filesystem::path target(port_file);
        const std::filesystem::path temporary = target.string() + ".tmp";
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << server.port() << "\n";
            if (!out.flush()) {
                std::fprintf(stderr, "fake-services: cannot write %s\n", temporary.c_str());
                return 1;
            }
        }
        std::error_code ec;
        std::filesystem::rename(temporary, target, ec);
        if (ec) {
            std::fprintf(stderr, "fake-services: cannot write %s: %s\n", target.c_str(), ec.message().c_str());
            return 1;
        }
        std::fprintf(stderr, "fake-services: listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
        int received = 0;
        sigwait(&stop_signals, &received);
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
