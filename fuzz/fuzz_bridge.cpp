// What the loopback bridge reads from a local client: page messages, and the Host, Origin,
// Cookie, request-target and Range texts its checks look at. Every input gives an answer (no
// crash), only the exact credential opens the door, and a range never leaves the file.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "shell/bridge/access.hpp"
#include "shell/bridge/file_route.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/extension/http_rules.hpp"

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

    // The file route: its key, the desktop pages' origin, the path and the range.
    constexpr std::string_view file_key = "RmlsZV9rZXlfb2ZfdGhlX2ZpbGVfcm91dGVfMzJfYnl0";
    RequestFacts file;
    file.host_count = 1;
    file.host = "127.0.0.1:47113";
    file.file_key = text;
    if ((judge_file(file, port, token, file_key, "lumora-app://localhost") == Verdict::Allow) != (text == file_key))
        std::abort();
    file.file_key.reset();
    file.origin_count = 1;
    file.origin = text;
    file.cookie = "lumora_session=Qm9keV9vZl90aGVfdG9rZW5fMzJfYnl0ZXNfbG9uZw";
    if (judge_file(file, port, token, file_key, "lumora-app://localhost") == Verdict::Allow &&
        !origin_allowed(text, port) && text != "lumora-app://localhost")
        std::abort();
    if (auto decoded = percent_decode(text);
        decoded && (decoded->size() > text.size() || decoded->find('\0') != std::string::npos))
        std::abort();
    (void)media_type_for(text);
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
        const RangeAnswer r = parse_range(text, size);
        if (r.kind == RangeAnswer::Kind::Partial && (r.first > r.last || r.last >= size)) std::abort();
    }

    // The extension servers: their Origin rule, and the query and content type of the upload
    // and sign-in routes. An accepted origin is an extension's; decoded texts are valid UTF-8.
    if (extension_origin_allowed(text, {})) {
        std::string lower(text.substr(0, 19));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!lower.starts_with("chrome-extension://") && !lower.starts_with("moz-extension://")) std::abort();
    }
    if (extension_origin_allowed(text, {"abcdefghijklmnop"}) && text.find("abcdefghijklmnop") == std::string_view::npos)
        std::abort();
    for (const auto& [k, v] : lumora::extension_http::decode_form(text))
        if (!lumora::utf8::is_valid(k) || !lumora::utf8::is_valid(v)) std::abort();
    (void)lumora::extension_http::decode_upload_query(text);
    (void)lumora::extension_http::decode_callback_query(text);
    (void)lumora::extension_http::is_json_content_type(text);
    return 0;
}
