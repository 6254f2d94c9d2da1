// The Slack webhook check on arbitrary text under a few prefixes, as a property: it never
// crashes, and whatever it accepts, libcurl's own URL parser reads with the prefix's scheme,
// host and port, a path under the prefix's path, no user name, over https or over http to a
// loopback host.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "services/integrations/webhook.hpp"

namespace {

constexpr std::string_view kPrefixes[] = {
    "https://hooks.slack.com/",
    "http://127.0.0.1:8080/slack/",
    "http://[::1]:9/h/",
    "http://localhost/h/",
    "http://example.com/h/",
    "https://hooks.slack.com/services/",
};

struct Parts {
    std::string scheme, host, port, path;
    bool user = false;
};

std::optional<std::string> get(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* out = nullptr;
    if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<Parts> read(std::string_view url) {
    CURLU* u = curl_url();
    const std::string text(url);
    std::optional<Parts> out;
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        auto scheme = get(u, CURLUPART_SCHEME);
        auto host = get(u, CURLUPART_HOST);
        auto port = get(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
        char* path = nullptr;
        if (scheme && host && port && curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK && path) {
            out = Parts{*scheme, *host, *port, path, get(u, CURLUPART_USER) || get(u, CURLUPART_PASSWORD)};
        }
        curl_free(path);
    }
    curl_url_cleanup(u);
    return out;
}

bool loopback(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view prefix = kPrefixes[data[0] % std::size(kPrefixes)];
    const std::string_view url(reinterpret_cast<const char*>(data + 1), size - 1);
    // Half the inputs start with the prefix, so the parser's deeper paths are reached.
    std::string joined;
    std::string_view candidate = url;
    if (data[0] & 0x80) {
        joined = std::string(prefix) + std::string(url);
        candidate = joined;
    }
    if (!lumora::integrations::webhook_allowed(candidate, prefix)) return 0;

    const auto want = read(prefix);
    const auto got = read(candidate);
    if (!want || !got) std::abort();
    if (got->user) std::abort();
    if (got->scheme != want->scheme || got->host != want->host || got->port != want->port) std::abort();
    if (got->path.rfind(want->path, 0) != 0) std::abort();
    if (!(got->scheme == "https" || (got->scheme == "http" && loopback(got->host)))) std::abort();
    return 0;
}
