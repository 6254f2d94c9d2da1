// "[REF:kind:value]" markers of chat answers.
#include "core/white_space.hpp"
#include "services/gemini/service.hpp"

namespace lumora::gemini {

namespace {
constexpr std::string_view kOpen = "[REF:";
}

std::vector<std::pair<std::string, std::string>> extract_ref_citations(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string_view rest = text;
    while (true) {
        const std::size_t open = rest.find(kOpen);
        if (open == std::string_view::npos) return out;
        const std::string_view tail = rest.substr(open + kOpen.size());
        const std::size_t close = tail.find(']');
        if (close == std::string_view::npos) return out;
        const std::string_view inner = tail.substr(0, close);
        if (const std::size_t colon = inner.find(':'); colon != std::string_view::npos)
            out.emplace_back(inner.substr(0, colon), inner.substr(colon + 1));
        rest = tail.substr(close + 1);
    }
}

std::string strip_ref_citations(std::string_view text) {
    std::string out(text);
    std::size_t from = 0;
    while (true) {
        const std::size_t open = out.find(kOpen, from);
        if (open == std::string::npos) break;
        const std::size_t close = out.find(']', open);
        if (close == std::string::npos) break;
        out.erase(open, close - open + 1);
        // A removal can join a new marker whose "[REF:" starts at most four bytes before the
        // gap; no marker starts earlier (the one removed was the first).
        from = open >= kOpen.size() - 1 ? open - (kOpen.size() - 1) : 0;
    }
    return std::string(text::trim_white_space(out));
}

}  // namespace lumora::gemini
