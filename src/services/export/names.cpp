/*
 * Turns stored titles, dates, paths and text into pieces that fit into HTML, YAML front matter or
 * a file name. The functions that judge whole characters first repair the input to valid UTF-8,
 * then walk it with utf8::decode, which moves the index past each character so that its original
 * bytes can be copied from `start` to `i`. File names are cut to their byte limit after the
 * replacements, and the ending is added last so the cut can't reach it. Nothing is kept between
 * calls.
 */
#include "services/export/names.hpp"

#include "core/utf8.hpp"
#include "platform/text/char_class.hpp"

namespace lumora::exports {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_hex_escape(std::string& out, char kind, char32_t c, int digits) {
    out += '\\';
    out += kind;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

// Characters a file name never shows: C0 controls, DEL, C1 controls, and the bidirectional
// formatting characters (marks, embeddings, overrides, isolates), which would make a name
// read in another order than it is stored.
bool hidden_in_names(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// `text` (valid UTF-8) with "/", "\\" and ":" replaced by "-" and the characters above dropped.
std::string dash_separators(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::decode(text, i);
        // The index has already moved on, so continuing drops the character. Replacements are one
        // byte long, so the result never outgrows the reserved size.
        if (hidden_in_names(c)) continue;
        if (c == '/' || c == '\\' || c == ':')
            out += '-';
        else
            out.append(text, start, i - start);
    }
    return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Going byte by byte is enough, since bytes of multi-byte UTF-8 characters are all 0x80 or
    // above and can't equal one of these four. Each input byte is seen once, so an inserted "&" is
    // not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The frame's pieces are copied unescaped and must already be HTML; only title and body are
// escaped here.
std::string framed_page(const PageFrame& frame, std::string_view title, std::string_view body) {
    const std::string escaped_title = html_escape(title);
    const std::string escaped_body = html_escape(body);
    std::string page;
    page.reserve(frame.head.size() + frame.after_title.size() + frame.after_heading.size() + frame.tail.size() +
                 2 * escaped_title.size() + escaped_body.size());
    page.append(frame.head).append(escaped_title).append(frame.after_title).append(escaped_title);
    page.append(frame.after_heading).append(escaped_body).append(frame.tail);
    return page;
}

std::string yaml_quoted(std::string_view raw) {
    const std::string text = utf8::lossy(raw);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::decode(text, i);
        // Each `continue` belongs to the while loop and skips the checks below; without it a tab
        // would come out twice, as \t and as \x09.
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF) {
            // These need the four-digit form because \x holds two digits. YAML 1.1 readers take
            // U+2028 and U+2029 as line breaks.
            append_hex_escape(out, 'u', c, 4);
        } else {
            out.append(text, start, i - start);
        }
    }
    out += '"';
    return out;
}

std::string yaml_date(std::string_view text) {
    for (char c : text) {
        const bool plain =
            (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == ':' || c == '.' || c == '+' || c == 'T' || c == 'Z';
        // One other character is enough to quote the whole: "2024-05-01T09:00:00Z" stays bare,
        // "2024-05-01 9am" gets quotes.
        if (!plain) return yaml_quoted(text);
    }
    return std::string(text);
}

std::optional<std::string> meeting_file_name(std::string_view created_at, std::string_view title, unsigned copy) {
    // Has to look at the raw texts, since dash_separators would silently drop a NUL.
    if (created_at.find('\0') != std::string_view::npos || title.find('\0') != std::string_view::npos)
        return std::nullopt;
    const auto t = created_at.find('T');
    // Without a "T", `t` is npos and substr takes the whole text.
    std::string date = dash_separators(utf8::lossy(created_at.substr(0, t)));
    std::string name = dash_separators(utf8::lossy(title));
    constexpr std::string_view kMiddle = " - ";
    const std::string suffix = (copy > 1 ? " (" + std::to_string(copy) + ")" : std::string()) + ".md";
    // 6 bytes for the first copy, 10 for " (2).md". A 10-byte date thus leaves the title 184 or
    // 180 bytes. Counting the number in keeps copies of a long title distinct.
    const std::size_t kFixed = kMiddle.size() + suffix.size();
    // The title gives way first; a date too long by itself is cut as well.
    if (date.size() + kFixed > kMaxFileNameBytes) {
        // Also keeps the subtraction below from wrapping around, as date and fixed parts now fit
        // the limit together.
        date = std::string(utf8::cut(date, kMaxFileNameBytes - kFixed));
        name.clear();
    }
    name = std::string(utf8::cut(name, kMaxFileNameBytes - kFixed - date.size()));
    return date + std::string(kMiddle) + name + suffix;
}

std::string lecture_file_name(std::string_view raw_title) {
    const std::string title = utf8::lossy(raw_title);
    std::string name;
    name.reserve(title.size());
    std::size_t i = 0;
    while (i < title.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::decode(title, i);
        // Dots and slashes are replaced too, so the title "../a" gives "___a.md" and can't name
        // another folder.
        if (c == '-' || c == ' ' || text::is_alphanumeric(c))
            name.append(title, start, i - start);
        else
            name += '_';
    }
    constexpr std::string_view kSuffix = ".md";
    return std::string(utf8::cut(name, kMaxFileNameBytes - kSuffix.size())) + std::string(kSuffix);
}

std::optional<std::string> screenshot_file_name(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view rest = path;
    while (!rest.empty()) {
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        const auto slash = rest.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (last == ".") {
            // "shots/a.png/./" loses its last slash, then the "." with the slash before it, and
            // the next round finds "a.png". A lone "." leaves nothing, which ends the loop without
            // a name.
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
            continue;
        }
        // `last` is empty when the path was only slashes. Refusing ".." means the result is a
        // plain name that stays inside the folder it is joined to.
        if (last.empty() || last == "..") return std::nullopt;
        return std::string(last);
    }
    return std::nullopt;
}

}  // namespace lumora::exports
