#include "platform/http/redact.hpp"

#include <algorithm>
#include <vector>

namespace lumora::http {

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

// The last four characters (code points, not bytes) of a secret.
std::string_view last_four(std::string_view s) {
    std::size_t at = s.size();
    for (int n = 0; n < 4 && at > 0; ++n) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    }
    return s.substr(at);
}

}  // namespace

std::string redact(std::string_view text, std::span<const std::string_view> secrets) {
    std::vector<std::string_view> sorted;
    for (auto s : secrets)
        if (!s.empty()) sorted.push_back(s);
    // Longer first, so a secret that holds another is replaced whole.
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.size() > b.size(); });

    std::string out(text);
    for (auto secret : sorted) replace_all(out, secret, kRedacted);
    for (auto secret : sorted) {
        const std::string_view tail = last_four(secret);
        if (tail.size() == secret.size()) continue;  // short secrets are already gone whole
        for (std::string_view mask : {std::string_view("*"), std::string_view("\u2026"), std::string_view("...")}) {
            const std::string masked = std::string(mask) + std::string(tail);
            replace_all(out, masked, std::string(mask) + std::string(kRedacted));
        }
    }
    return out;
}

}  // namespace lumora::http
