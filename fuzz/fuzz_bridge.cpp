// What the loopback bridge reads from a local client: page messages, and the Host, Origin,
// Cookie and request-target texts its checks look at. Every input gives an answer (no crash),
// and only the exact credential opens the door.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/bridge/access.hpp"
#include "platform/bridge/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::bridge;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view token = "Qm9keV9vZl90aGVfdG9rZW5fMzJfYnl0ZXNfbG9uZw";
    constexpr std::uint16_t port = 47113;

    (void)parse_invoke(text);
    (void)target_path(text);
    (void)query_param(text, "window");
    (void)query_param(text, "token");

    const bool host_ok = host_allowed(text, port);
    const bool origin_ok = origin_allowed(text, port);
    // A text that is accepted as a host or an origin names this machine and this port.
    if (host_ok && text.find(std::to_string(port)) == std::string_view::npos) std::abort();
    if (origin_ok && text.rfind("http://", 0) != 0) std::abort();

    // The cookie check opens only for the exact token under the session cookie's name.
    if (cookie_holds_token(text, token) && text.find(token) == std::string_view::npos) std::abort();
    if (token_equals(text, token) != (text == token)) std::abort();

    RequestFacts facts;
    facts.host_count = 1;
    facts.host = "127.0.0.1:47113";
    facts.origin_count = 1;
    facts.origin = "http://127.0.0.1:47113";
    facts.cookie = text;
    facts.websocket = true;
    (void)judge(facts, port, token);
    return 0;
}
