// The real program, `lumora --headless`, started with a private home and driven through
// lumora-invoke as a page would drive it. Used by the process tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/client.hpp"
#include "support/process.hpp"

namespace lumora::test {

inline constexpr std::string_view kDatabaseReadyLine = "Database initialized successfully.\n";

class HeadlessProgram {
public:
    // Starts `lumora --headless` with `extra` arguments; nothing is awaited yet.
    explicit HeadlessProgram(const PrivateHome& home, std::vector<std::string> extra = {});

    // Waits for the address line and `db_line` on standard error (fails the test when either is
    // missing after 30 s).
    void wait_started(std::string_view db_line = kDatabaseReadyLine);
    // lumora-invoke CMD ARGS as the page of `window`.
    RunResult invoke(const std::string& cmd, const std::string& args = "{}", const std::string& window = "main") const;
    // SIGTERM and the exit code (nothing after 10 s or on a signal).
    std::optional<int> stop();

    Child& child() { return *child_; }
    pid_t pid() const { return child_->pid(); }

private:
    const PrivateHome& home_;
    std::unique_ptr<Child> child_;
};

// The port of the program's extension WebSocket server, read from its standard error ("WebSocket
// Server listening on ws://127.0.0.1:PORT"); 0 when it did not say within 30 s.
int extension_ws_port(HeadlessProgram& p);
// A WebSocket client of that server with the extension's Origin (fails the test, and gives
// nothing, when the port or the connection is missing).
std::unique_ptr<bridge::WsClient> connect_extension(HeadlessProgram& p);

}  // namespace lumora::test
