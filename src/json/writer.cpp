/*
 * Builds JSON text by appending to a string the caller owns. Callers drive the Writer with a
 * sequence of events, or hand a whole tree to value(), which turns it into the same events
 * recursively. A stack of open containers and the after_key_ flag decide where commas, line breaks
 * and indentation go, so begin and end calls must be balanced, and inside an object a key must
 * come before its value. Strings are checked for valid UTF-8 on the way out unless the caller
 * vouches for them.
 */
#include "json/writer.hpp"

#include <array>
#include <cmath>

#include "core/utf8.hpp"
#include "json/number.hpp"

namespace lumora::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes from 0x80 up answer false, so multi-byte UTF-8 characters are copied through unescaped.
inline bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The bytes written as they stand that are also whole UTF-8 characters: 0x20-0x7F but '"' and '\\'.
constexpr auto kPlainAscii = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

// Copies unescaped stretches in one append each; run is the start of the stretch not yet written.
// For a"b the quote at index 1 flushes a, run becomes 2, the escape follows, and the append after
// the loop writes b.
void append_escaped_valid(std::string& out, std::string_view s) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
}

}  // namespace

void append_quoted_valid(std::string& out, std::string_view s) {
    out.push_back('"');
    append_escaped_valid(out, s);
    out.push_back('"');
}

void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    // A leading run of printable ASCII other than '"' and '\\' goes out as it stands; it holds
    // whole characters, so the rest is checked and repaired on its own.
    std::size_t plain = 0;
    while (plain < s.size() && kPlainAscii[static_cast<unsigned char>(s[plain])]) ++plain;
    out.append(s.data(), plain);
    s.remove_prefix(plain);
    if (!s.empty()) {
        if (utf8::is_valid(s)) {
            append_escaped_valid(out, s);
        } else {
            append_escaped_valid(out, utf8::lossy(s));
        }
    }
    out.push_back('"');
}

std::string quote(std::string_view s) {
    std::string out;
    // Room for the text and its two quotes; escapes or replacement characters can still make the
    // string grow.
    out.reserve(s.size() + 2);
    append_quoted(out, s);
    return out;
}

void Writer::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

// Runs ahead of every value, containers included. A value right after a key needs no separator,
// because key() has already written the comma, indentation and colon. At top level nothing is
// written either. Otherwise the value is an array element: for [1,2] the 1 finds has_items false
// and sets it, and the 2 then gets the comma.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& top = stack_.back();
    if (top.has_items) out_.push_back(',');
    // The stack size is the nesting depth of the element: 1 inside the outermost container, hence
    // two spaces.
    if (pretty_) newline_indent(stack_.size());
    top.has_items = true;
}

void Writer::null() {
    before_value();
    out_.append("null");
}

void Writer::boolean(bool b) {
    before_value();
    out_.append(b ? "true" : "false");
}

void Writer::u64(std::uint64_t v) {
    before_value();
    append_u64(out_, v);
}

void Writer::i64(std::int64_t v) {
    before_value();
    append_i64(out_, v);
}

void Writer::f64(double v) {
    before_value();
    // Tested after before_value(), so the null that stands in for NaN or infinity still gets its
    // comma and indentation.
    if (!std::isfinite(v)) {
        out_.append("null");
        return;
    }
    append_f64(out_, v);
}

void Writer::f32(float v) {
    before_value();
    if (!std::isfinite(v)) {
        out_.append("null");
        return;
    }
    append_f32(out_, v);
}

void Writer::string(std::string_view s) {
    before_value();
    append_quoted(out_, s);
}

void Writer::begin_object() {
    // Must precede the push: the separator belongs to the parent container, which is still on top
    // of the stack here.
    before_value();
    out_.push_back('{');
    stack_.push_back({true});
}

void Writer::key(std::string_view k) {
    // Needs an open object, as back() on an empty stack is undefined behaviour.
    Level& top = stack_.back();
    if (top.has_items) out_.push_back(',');
    if (pretty_) newline_indent(stack_.size());
    top.has_items = true;
    append_quoted(out_, k);
    out_.append(pretty_ ? ": " : ":");
    after_key_ = true;
}

void Writer::end_object() {
    const bool had = stack_.back().has_items;
    stack_.pop_back();
    // The level is already popped, so the closing brace lines up with the parent's depth. An empty
    // object stays {} on one line, even in pretty mode.
    if (pretty_ && had) newline_indent(stack_.size());
    out_.push_back('}');
}

void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    stack_.push_back({false});
}

void Writer::end_array() {
    const bool had = stack_.back().has_items;
    stack_.pop_back();
    if (pretty_ && had) newline_indent(stack_.size());
    out_.push_back(']');
}

// The text gets its separator like any other value but is neither parsed nor indented again, so it
// stays compact inside pretty output.
void Writer::raw(std::string_view json_text) {
    before_value();
    out_.append(json_text);
}

// Recurses once per nesting level, so stack use grows with the depth of the tree. Binary and
// discarded nodes have no JSON form here and become null.
void Writer::value(const Value& v) {
    using T = Value::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded:
        case T::binary: null(); break;
        case T::boolean: boolean(v.get<bool>()); break;
        case T::number_integer: i64(v.get<std::int64_t>()); break;
        case T::number_unsigned: u64(v.get<std::uint64_t>()); break;
        case T::number_float: f64(v.get<double>()); break;
        case T::string: string(v.get_ref<const std::string&>()); break;
        case T::array:
            begin_array();
            for (const auto& e : v) value(e);
            end_array();
            break;
        case T::object:
            begin_object();
            for (const auto& [k, e] : v.items()) {
                key(k);
                value(e);
            }
            end_object();
            break;
    }
}

std::string to_compact(const Value& v) {
    std::string out;
    Writer w(out);
    w.value(v);
    return out;
}

std::string to_pretty(const Value& v) {
    std::string out;
    Writer w(out, true);
    w.value(v);
    return out;
}

}  // namespace lumora::json
