/*
 * Builds note HTML from outside text. The sanitiser scans once from left to right: runs of text
 * are escaped, while each tag is parsed into a Tag and, if its name is allowed, written anew from
 * the parts that are recognised, so unknown attributes have no way into the output. Plain text
 * takes another path and becomes escaped paragraphs. The task functions join ready markup as
 * strings; of these only task_item escapes its argument, so the others must be given HTML.
 */
#include "services/extension/note_html.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "core/white_space.hpp"
#include "services/export/names.hpp"

namespace lumora::extension {
namespace {

// Compared with names that read_tag has lower-cased, so entries must be in lower case. A name
// added here still gets only the attributes that emit_tag knows.
constexpr std::array<std::string_view, 19> kAllowedTags = {"p",    "br",     "ul", "ol", "li", "label", "input",
                                                           "span", "div",    "strong", "b", "em", "i", "u",
                                                           "s",    "code",   "pre", "a",  "blockquote"};
constexpr std::array<std::string_view, 14> kDroppedWithContent = {
    "script", "style", "iframe", "object", "embed", "template", "noscript",
    "textarea", "select", "svg", "math", "title", "xmp", "noembed"};
// Closing tags of these are ignored. The allow-list is asked first, so img and hr are already
// dropped there.
constexpr std::array<std::string_view, 4> kVoidTags = {"br", "input", "img", "hr"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters for bytes above 127: a negative char passed to tolower is undefined
    // behaviour.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

// "&name;", "&#123;" or "&#x1F;" at s[i].
bool entity_at(std::string_view s, std::size_t i) {
    // Only the form is tested, not whether the name exists. For &#x1F; two hex digits are followed
    // by a semicolon, so it counts; &#; has no digit and the ampersand in AT&T has no semicolon,
    // so both are escaped by the callers.
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
        ++j;
        const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
        if (hex) ++j;
        const std::size_t start = j;
        while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                                    : std::isdigit(static_cast<unsigned char>(s[j]))))
            ++j;
        return j > start && j - start <= 8 && j < s.size() && s[j] == ';';
    }
    const std::size_t start = j;
    while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
    return j > start && j - start <= 32 && j < s.size() && s[j] == ';';
}

void append_text(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            // For an entity just the ampersand is written here; the following rounds copy the
            // rest. Without the test, text that already holds &amp; would be escaped twice.
            out += entity_at(text, i) ? "&" : "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out.push_back(c);
        }
    }
}

// Names are ready for comparison, but values are kept as they came and need escaping when written,
// which append_attribute does.
struct Tag {
    std::string name;
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;  // name lower-cased, value raw
    std::size_t end = 0;  // index after '>'
};

// A tag starting at s[i] == '<' followed by a letter or "/letter"; none when unterminated.
std::optional<Tag> read_tag(std::string_view s, std::size_t i) {
    Tag tag;
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '/') {
        tag.closing = true;
        ++j;
    }
    const std::size_t name_start = j;
    while (j < s.size() && is_name_char(s[j])) ++j;
    tag.name = lower(s.substr(name_start, j - name_start));
    // Each round reads one attribute, with or without a value, and moves j forward. Running out of
    // input before the closing bracket gives no tag at all.
    while (j < s.size()) {
        while (j < s.size() && (is_space(s[j]) || s[j] == '/')) ++j;
        if (j >= s.size()) return std::nullopt;
        if (s[j] == '>') {
            tag.end = j + 1;
            return tag;
        }
        const std::size_t a = j;
        while (j < s.size() && !is_space(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') ++j;
        // Only an equals sign can stop the name at once, as spaces, slashes and the closing
        // bracket were handled above. It becomes the name itself, which emit_tag does not know and
        // leaves out.
        if (j == a) ++j;  // a lone quote or similar: skip it
        std::string name = lower(s.substr(a, j - a));
        while (j < s.size() && is_space(s[j])) ++j;
        std::string value;
        if (j < s.size() && s[j] == '=') {
            ++j;
            while (j < s.size() && is_space(s[j])) ++j;
            if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
                // A quoted value may hold a closing bracket, which does not end the tag. If the
                // quote is never closed, the whole tag counts as unterminated.
                const char q = s[j++];
                const std::size_t v = j;
                while (j < s.size() && s[j] != q) ++j;
                if (j >= s.size()) return std::nullopt;
                value = std::string(s.substr(v, j - v));
                ++j;
            } else {
                // Without quotes, a slash belongs to the value, so an address stays in one piece.
                const std::size_t v = j;
                while (j < s.size() && !is_space(s[j]) && s[j] != '>') ++j;
                value = std::string(s.substr(v, j - v));
            }
        }
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    return std::nullopt;
}

// Tested on a lower-cased copy, so the scheme may be in capitals, but it must be the very start: a
// leading space or a relative address fails. The link then loses its href and keeps its text.
bool safe_href(std::string_view href) {
    const std::string h = lower(href);
    return h.starts_with("http://") || h.starts_with("https://");
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    // Output is always in double quotes, whichever quotes the source used, so a double quote from
    // a single-quoted value has to be escaped.
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') out += "&quot;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += entity_at(value, i) ? "&" : "&amp;";
        else out.push_back(c);
    }
    out += '"';
}

void emit_tag(std::string& out, const Tag& tag) {
    if (tag.closing) {
        out += "</" + tag.name + ">";
        return;
    }
    if (tag.name == "input") {
        // An input without a type is a text field in HTML, so a missing type drops the element
        // just as another type does.
        bool checkbox = false;
        for (const auto& [n, v] : tag.attributes)
            if (n == "type" && lower(v) == "checkbox") checkbox = true;
        if (!checkbox) return;
    }
    out += "<" + tag.name;
    for (const auto& [n, v] : tag.attributes) {
        if (n == "data-type" && (v == "taskList" || v == "taskItem")) {
            append_attribute(out, n, v);
        } else if (n == "data-checked" && (v == "true" || v == "false")) {
            append_attribute(out, n, v);
        } else if (n == "checked" && tag.name == "input") {
            // A boolean attribute counts by its presence, so any value sent with it is dropped.
            out += " checked";
        } else if (n == "type" && tag.name == "input") {
            // The check above has already required a checkbox, so the value is written as a
            // constant.
            out += " type=\"checkbox\"";
        } else if (n == "href" && tag.name == "a" && safe_href(v)) {
            append_attribute(out, n, v);
        }
    }
    out += ">";
}

}  // namespace

std::string sanitize_note_html(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // Everything before text_start has been written or dropped. flush_text does not move it, so
    // each branch that consumes markup must set it past that markup, or the markup would be
    // written again as text.
    std::size_t text_start = 0;
    auto flush_text = [&](std::size_t until) {
        append_text(out, s.substr(text_start, until - text_start));
    };
    while (i < s.size()) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        // Comments, declarations, processing instructions: up to their end.
        if (s.compare(i, 4, "<!--") == 0) {
            flush_text(i);
            // Searched from behind the opening marker. A comment that is never closed swallows the
            // rest of the input.
            const std::size_t end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 3;
            text_start = i;
            continue;
        }
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (next == '!' || next == '?') {
            flush_text(i);
            const std::size_t end = s.find('>', i + 2);
            i = end == std::string_view::npos ? s.size() : end + 1;
            text_start = i;
            continue;
        }
        // The letter that makes this a tag: behind the slash for a closing tag, else right after
        // the bracket. In "a < b" it is a space, so the bracket remains text.
        const char first = next == '/' && i + 2 < s.size() ? s[i + 2] : next;
        if (!std::isalpha(static_cast<unsigned char>(first))) {
            ++i;  // a lone "<": escaped with the text
            continue;
        }
        auto tag = read_tag(s, i);
        flush_text(i);
        if (!tag) {  // unterminated: the rest is text
            // The text before it was just flushed; the flush after the loop escapes the remainder,
            // bracket included.
            text_start = i;
            i = s.size();
            break;
        }
        i = tag->end;
        text_start = i;
        // A stray closing tag of this kind holds nothing to skip, so it goes on to the allow-list
        // and vanishes there.
        if (!tag->closing && contains(kDroppedWithContent, tag->name)) {
            // Skip to the matching close tag (case-insensitive), or to the end.
            const std::string close = "</" + tag->name;
            std::size_t k = i;
            std::size_t found = std::string_view::npos;
            while (k < s.size()) {
                const std::size_t lt = s.find("</", k);
                if (lt == std::string_view::npos) break;
                if (lower(s.substr(lt, close.size())) == close) {
                    found = lt;
                    break;
                }
                k = lt + 2;
            }
            if (found == std::string_view::npos) {
                i = text_start = s.size();
                break;
            }
            const std::size_t gt = s.find('>', found);
            i = text_start = gt == std::string_view::npos ? s.size() : gt + 1;
            continue;
        }
        // text_start is already behind the tag, so a name not listed loses only its tags and the
        // text between them is still copied.
        if (contains(kAllowedTags, tag->name)) {
            if (tag->closing && contains(kVoidTags, tag->name)) continue;
            emit_tag(out, *tag);
        }
    }
    flush_text(s.size());
    return out;
}

std::string live_note_content(std::string_view text) {
    // The first character alone decides: HTML behind a leading space is treated as plain text and
    // shows its tags.
    if (!text.empty() && text.front() == '<') return sanitize_note_html(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        // For the last line the count is npos, which substr takes as the rest. The text "a\n\nb"
        // gives the pieces a, empty and b; the blank one is skipped, leaving two paragraphs.
        const std::string_view piece = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        if (!text::is_blank(piece)) out += "<p>" + exports::html_escape(piece) + "</p>";
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    // Reached for an empty or all-white text, so that the result still holds a paragraph.
    if (out.empty()) out = "<p>" + exports::html_escape(text) + "</p>";
    return out;
}

std::string task_item(std::string_view text) {
    return "<li data-type=\"taskItem\" data-checked=\"false\"><label><input type=\"checkbox\"><span></span></label>"
           "<div><p>" +
           exports::html_escape(text) + "</p></div></li>";
}

// The items are inserted as they are; plain text must go through task_item first.
std::string task_list(std::string_view items) { return "<ul data-type=\"taskList\">" + std::string(items) + "</ul>"; }

std::string append_task_item(std::string_view content, std::string_view item) {
    if (text::is_blank(content)) return task_list(item);
    const std::size_t close = content.find("</ul>");
    if (close != std::string_view::npos) {
        // The item becomes the last entry of that list, and whatever follows the list keeps its
        // place.
        std::string out(content.substr(0, close));
        out += item;
        out += content.substr(close);
        return out;
    }
    return std::string(content) + task_list(item);
}

}  // namespace lumora::extension
