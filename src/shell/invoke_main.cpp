// lumora-invoke: runs one command of a running `lumora --headless` over its loopback bridge,
// the way a page does (token exchange, then the WebSocket).
//
//   lumora-invoke [--window main|copilot] COMMAND [JSON]
//
// Prints the result's JSON (exit 0) or the command's error text (exit 1) on standard output.
// Anything that keeps the command from being asked (no running program, bad JSON, a lost
// connection) is reported on standard error with exit status 2.
#include <cstdio>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "platform/known_folders.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/token_file.hpp"

namespace {

int usage() {
    std::fputs("usage: lumora-invoke [--window main|copilot] COMMAND [JSON]\n", stderr);
    return 2;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "lumora-invoke: %s\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumora;
    std::string window = "main";
    int i = 1;
    if (i < argc && std::string_view(argv[i]) == "--window") {
        if (i + 1 >= argc) return usage();
        window = argv[i + 1];
        i += 2;
    }
    if (i >= argc || argc - i > 2) return usage();
    const std::string cmd = argv[i];
    const std::string args = i + 1 < argc ? argv[i + 1] : "{}";

    const auto file = bridge::token_file_path(platform::app_runtime_dir(platform::XdgEnv::from_process()));
    auto address = bridge::read_token_file(file);
    if (!address.ok()) return fail(address.error());
    auto client = bridge::BridgeClient::connect(address->port, address->token, window);
    if (!client.ok()) return fail(client.error());
    auto answer = (*client)->invoke(cmd, args);
    if (!answer.ok()) return fail(answer.error());

    if (answer->ok) {
        std::fwrite(answer->json.data(), 1, answer->json.size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    auto value = json::parse(answer->json);
    const std::string text = value.ok() && value->is_string() ? value->get<std::string>() : answer->json;
    std::printf("%s\n", text.c_str());
    return 1;
}
