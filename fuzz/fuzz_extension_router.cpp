// The router's decision on any envelope text: ids that reach a file name pass the file-name
// rule, decoded chunks are canonical Base64, debug lines are single lines; image headers give
// sizes within bounds; HTML bound for a note comes out of the sanitiser with the allowed
// markup only, and unchanged by a second pass.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base64.hpp"
#include "core/ids.hpp"
#include "core/image_header.hpp"
#include "core/utf8.hpp"
#include "services/extension/note_html.hpp"
#include "services/extension/route.hpp"

namespace {

using namespace lumora;

void require(bool ok) {
    if (!ok) std::abort();
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Every tag of sanitised HTML: an allowed name with allowed attributes only.
void check_markup(std::string_view html) {
    static const std::string_view kTags[] = {"p",    "br",  "ul",     "ol", "li", "label", "input",
                                             "span", "div", "strong", "b",  "em", "i",     "u",
                                             "s",    "code", "pre",   "a",  "blockquote"};
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        const std::size_t end = html.find('>', i);
        require(end != std::string_view::npos);
        std::string_view tag = html.substr(i + 1, end - i - 1);
        if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
        const std::size_t space = tag.find(' ');
        const std::string_view name = tag.substr(0, space);
        require(std::find(std::begin(kTags), std::end(kTags), name) != std::end(kTags));
        // Attributes: ` name` or ` name="value"`, values free of quotes.
        std::string_view rest = space == std::string_view::npos ? std::string_view() : tag.substr(space);
        while (!rest.empty()) {
            require(rest[0] == ' ');
            rest.remove_prefix(1);
            const std::size_t stop = std::min(rest.find(' '), rest.find('='));
            const std::string_view attr = rest.substr(0, stop);
            require(attr == "data-type" || attr == "data-checked" || attr == "checked" || attr == "type" ||
                     attr == "href");
            rest.remove_prefix(attr.size());
            if (!rest.empty() && rest[0] == '=') {
                require(rest.size() >= 2 && rest[1] == '"');
                const std::size_t close = rest.find('"', 2);
                require(close != std::string_view::npos);
                const std::string value = lower(rest.substr(2, close - 2));
                if (attr == "href") require(value.find("http://") == 0 || value.find("https://") == 0);
                rest.remove_prefix(close + 1);
            }
        }
        i = end + 1;
    }
    require(lower(html).find("<script") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string text = utf8::is_valid(raw) ? std::string(raw) : utf8::lossy(raw);

    // Any bytes as an image header: an accepted size is within the limits.
    if (image::acceptable_for_decoding(raw)) {
        const auto d = image::read_dimensions(raw);
        require(d && d->width <= image::kMaxSide && d->height <= image::kMaxSide);
    }

    // Any text straight through the sanitiser.
    const std::string clean = extension::sanitize_note_html(text);
    check_markup(clean);
    require(extension::sanitize_note_html(clean) == clean);

    auto m = records::deserialize_native_message(text);
    if (!m.ok()) return 0;
    const auto plan = extension::plan_route(*m);
    for (const auto& line : plan.debug_lines) require(line.find('\n') == std::string::npos);
    using namespace extension::route;
    if (const auto* c = std::get_if<StoreChunk>(&plan.action)) {
        require(ids::is_valid_session_id(c->sessionId));
        auto back = base64::decode_strict(base64::encode(c->bytes));
        require(back.ok() && *back == c->bytes);
    } else if (const auto* s = std::get_if<StopSession>(&plan.action)) {
        require(ids::is_valid_session_id(s->sessionId));
    } else if (const auto* s = std::get_if<Snapshot>(&plan.action)) {
        require(ids::is_valid_session_id(s->sessionId));
    } else if (const auto* n = std::get_if<LiveNote>(&plan.action)) {
        check_markup(extension::live_note_content(n->text));
    }
    return 0;
}
