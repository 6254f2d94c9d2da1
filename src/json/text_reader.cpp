/*
 * Reads JSON strictly from a text with a single forward cursor, `i_` over `s_`, shared by all the
 * reading methods. parse_value builds a tree and ignore_value checks the same grammar without
 * building one; both recurse through next_element and next_key, while typed decoders can call the
 * smaller steps themselves. The usual order is to peek at a byte, eat it, then call the method
 * that reads what follows it. Failures are thrown as DecodeError, with line and column worked out
 * from the cursor only at that moment.
 */
#include "json/text_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/utf8.hpp"
#include "json/number.hpp"
#include "json/string_scan.hpp"

namespace lumora::json {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlChar = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is not a hexadecimal digit.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string Number::describe() const {
    switch (kind) {
        case Kind::U64: return describe_u64(u);
        case Kind::I64: return describe_i64(i);
        case Kind::F64: return describe_f64(f);
    }
    return {};
}

TextReader::Pos TextReader::position_of(std::size_t index) const {
    index = std::min(index, s_.size());
    std::size_t line = 1, line_start = 0;
    const char* p = s_.data();
    for (std::size_t k = 0; k < index;) {
        const void* nl = std::memchr(p + k, '\n', index - k);
        if (!nl) break;
        k = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
        ++line;
        line_start = k;
    }
    return {line, index - line_start};
}

// For a byte that has already been eaten: the position is that of the last byte consumed. Callers
// therefore advance the cursor over an offending byte before they throw this.
DecodeError TextReader::error(std::string_view message) const {
    Pos p = position_of(i_);
    return DecodeError(std::string(message), p.line, p.column);
}

// For a byte that was looked at but not eaten, hence the extra one. In "[1 2]" the cursor stands
// at index 3 when the 2 is found, and the error says column 4. At the end of the text the position
// stays at the end.
DecodeError TextReader::peek_error(std::string_view message) const {
    Pos p = position_of(std::min(s_.size(), i_ + 1));
    return DecodeError(std::string(message), p.line, p.column);
}

DecodeError TextReader::fix_position(DecodeError e) const {
    // An existing position is kept, so an error passing up through nested values still points at
    // the place where it arose.
    if (!e.has_position()) {
        Pos p = position_of(i_);
        e.set_position(p.line, p.column);
    }
    return e;
}

// Stops on the next significant byte without eating it; an empty result means the text has ended.
std::optional<unsigned char> TextReader::parse_whitespace() {
    while (i_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i_;
            continue;
        }
        return c;
    }
    return std::nullopt;
}

// Matches the rest of a literal whose first letter the caller has eaten. Each byte is consumed
// before it is compared, so that the error points at it: "nux" fails at column 3.
void TextReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (i_ >= s_.size()) throw error(kEofValue);
        const char c = s_[i_++];
        if (c != expected) throw error(kExpectedIdent);
    }
}

// Converts the number text starting at `start` (sign included) up to the current position.
double TextReader::long_float(std::size_t start, bool& out_of_range) const {
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    double v = 0;
    // The caller has already checked the JSON grammar, so the conversion can fail only on range.
    auto r = std::from_chars(b, e, v);
    out_of_range = false;
    // std::from_chars reports overflow and underflow with the same code and leaves `v` untouched,
    // so the digits must tell which it was. "1e400" has one digit before the point, giving 1 + 400
    // = 401, which is positive and out of range. "0.001e-400" has two zeros after the point,
    // giving -400 - 2 = -402, which becomes zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: decide by the magnitude of the decimal exponent.
        const bool negative = *b == '-';
        long long digits_before_point = 0;
        bool seen_nonzero = false, after_point = false;
        long long leading_zeros_after_point = 0;
        long long exp = 0;
        const char* p = negative ? b + 1 : b;
        for (; p < e && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                after_point = true;
                continue;
            }
            if (*p != '0') seen_nonzero = true;
            if (!after_point) {
                if (seen_nonzero) ++digits_before_point;
            } else if (!seen_nonzero) {
                ++leading_zeros_after_point;
            }
        }
        if (p < e) {
            ++p;
            bool eneg = false;
            // No bounds check is needed after the sign, because parse_number has made sure that a
            // digit follows.
            if (*p == '+' || *p == '-') eneg = *p++ == '-';
            for (; p < e; ++p) {
                // Once the exponent reaches 100000000 further digits are ignored, which keeps it
                // below 10^9 and free of overflow without changing its direction.
                if (exp < 100000000) exp = exp * 10 + (*p - '0');
            }
            if (eneg) exp = -exp;
        }
        const long long magnitude =
            digits_before_point > 0 ? digits_before_point + exp : exp - leading_zeros_after_point;
        if (magnitude > 0) {
            out_of_range = true;
            return 0;
        }
        // Underflow is not an error; the result is zero with the sign of the text.
        return negative ? -0.0 : 0.0;
    }
    return v;
}

// Integers keep full precision where 64 bits allow: U64 for zero and above, I64 for negative ones.
// A fraction, an exponent or too large a magnitude gives F64. The cursor ends just after the last
// byte of the number, and what follows is left to the caller.
Number TextReader::parse_number(bool positive) {
    // `start` includes the minus sign, which was eaten by the caller.
    const std::size_t start = positive ? i_ : i_ - 1;
    Number n;
    if (i_ >= s_.size()) throw error(kEofValue);
    const auto first = static_cast<unsigned char>(s_[i_++]);
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // A leading zero must stand alone, so "01" fails with the position of the 1.
        if (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_]))) throw peek_error(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        significand = first - '0';
        while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_]))) {
            const unsigned digit = static_cast<unsigned char>(s_[i_]) - '0';
            // Tested before multiplying, so the sum never wraps. After 1844674407370955161 a
            // further 5 still fits, giving the largest 64-bit value, while a 6 does not. On
            // overflow the remaining digits are still consumed, since the whole text is then
            // converted as a floating-point number.
            if (!overflow && (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)) overflow = true;
            if (!overflow) significand = significand * 10 + digit;
            ++i_;
        }
    } else {
        throw error(kInvalidNumber);
    }
    bool is_float = overflow;
    if (i_ < s_.size() && s_[i_] == '.') {
        is_float = true;
        ++i_;
        bool any = false;
        while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_]))) {
            ++i_;
            any = true;
        }
        // A point needs a digit after it: "1." at the end of the text is reported as an early end,
        // "1.x" as an invalid number.
        if (!any) throw peek_error(i_ < s_.size() ? kInvalidNumber : kEofValue);
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        is_float = true;
        ++i_;
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (i_ >= s_.size()) throw error(kInvalidNumber);
        // The byte is eaten before the test so that the error position falls on it.
        if (!is_digit(static_cast<unsigned char>(s_[i_++]))) throw error(kInvalidNumber);
        while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    if (is_float) {
        bool out_of_range = false;
        n.kind = Number::Kind::F64;
        n.f = long_float(start, out_of_range);
        if (out_of_range) throw error(kNumberOutOfRange);
        return n;
    }
    if (positive) {
        n.kind = Number::Kind::U64;
        n.u = significand;
        return n;
    }
    if (significand == 0) {  // "-0" reads as the integer 0
        n.kind = Number::Kind::U64;
        n.u = 0;
        return n;
    }
    // The negative range reaches one further than the positive, down to -2^63. Subtracting from 0
    // in unsigned arithmetic wraps without overflow: 5 becomes 2^64 - 5, which converts to -5, and
    // 2^63 maps to the smallest int64.
    if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.kind = Number::Kind::I64;
        n.i = static_cast<std::int64_t>(0 - significand);
        return n;
    }
    // Magnitudes above 2^63 that still fit 64 unsigned bits end up here and lose their exactness.
    n.kind = Number::Kind::F64;
    n.f = -static_cast<double>(significand);
    return n;
}

char16_t TextReader::decode_hex_escape() {
    // With fewer than four bytes left the cursor goes to the end, so the error is placed there and
    // not at the escape.
    if (s_.size() - i_ < 4) {
        i_ = s_.size();
        throw error(kEofString);
    }
    int v = 0;
    bool ok = true;
    // All four bytes are consumed before a bad one is reported, so the position is that of the
    // fourth. For "00e9" the value is 233.
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(static_cast<unsigned char>(s_[i_ + k]));
        if (h < 0) ok = false;
        v = v * 16 + (h < 0 ? 0 : h);
    }
    i_ += 4;
    if (!ok) throw error(kInvalidEscape);
    return static_cast<char16_t>(v);
}

void TextReader::parse_escape(std::string& out) {
    if (i_ >= s_.size()) throw error(kEofString);
    const char c = s_[i_++];
    switch (c) {
        case '"': out.push_back('"'); return;
        case '\\': out.push_back('\\'); return;
        case '/': out.push_back('/'); return;
        case 'b': out.push_back('\b'); return;
        case 'f': out.push_back('\f'); return;
        case 'n': out.push_back('\n'); return;
        case 'r': out.push_back('\r'); return;
        case 't': out.push_back('\t'); return;
        case 'u': break;
        default: throw error(kInvalidEscape);
    }
    char16_t n = decode_hex_escape();
    if (n >= 0xDC00 && n <= 0xDFFF) throw error(kLoneSurrogate);
    if (n < 0xD800 || n > 0xDBFF) {
        utf8::append_code_point(out, n);
        return;
    }
    const char16_t lead = n;
    if (i_ >= s_.size()) throw error(kEofString);
    // The unexpected byte is eaten first, so that the error points at it.
    if (s_[i_] != '\\') {
        ++i_;
        throw error(kEndOfHexEscape);
    }
    ++i_;
    if (i_ >= s_.size()) throw error(kEofString);
    if (s_[i_] != 'u') {
        ++i_;
        throw error(kEndOfHexEscape);
    }
    ++i_;
    const char16_t trail = decode_hex_escape();
    if (trail < 0xDC00 || trail > 0xDFFF) throw error(kLoneSurrogate);
    // Each half carries ten bits. For D83D and DE00 these are 0x3D and 0x200, which combine to
    // 0xF600; adding 0x10000 gives the code point 0x1F600.
    const char32_t cp = ((static_cast<char32_t>(lead - 0xD800) << 10) | (trail - 0xDC00)) + 0x10000;
    utf8::append_code_point(out, cp);
}

// Looks ahead without moving the cursor and drops the ASCII finding, so a caller learns where the
// run ends but not whether it is valid UTF-8.
std::size_t TextReader::scan_plain(std::size_t from) const {
    bool ascii = true;
    return scan_string_run(s_, from, ascii);
}

// Starts after the opening quote and leaves the cursor after the closing one. `run` marks the
// start of raw bytes not yet copied: they are appended when an escape or the closing quote is met,
// so that raw and decoded parts keep their order.
std::string TextReader::parse_str() {
    std::string out;
    std::size_t run = i_;
    const std::size_t first = i_;
    bool ascii = true;  // raw runs all ASCII: with escapes' whole characters, valid UTF-8
    for (;;) {
        i_ = scan_string_run(s_, i_, ascii);
        if (i_ >= s_.size()) throw error(kEofString);
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"') {
            // An escape takes at least two bytes and moves `run` forward, so equality means there
            // was none.
            if (run == first) {
                out.assign(s_.data() + run, i_ - run);  // escape-free: one copy
            } else {
                out.append(s_.data() + run, i_ - run);
            }
            ++i_;
            // Checked once over the whole text and after the closing quote, so a control character
            // or a bad escape later in the string is reported in preference to invalid UTF-8.
            if (!ascii && !utf8::is_valid(out)) throw error(kInvalidCodePoint);
            return out;
        }
        if (c == '\\') {
            out.append(s_.data() + run, i_ - run);
            ++i_;
            parse_escape(out);
            run = i_;
            continue;
        }
        ++i_;
        throw error(kControlChar);
    }
}

// parse_str without the copy. Escapes always produce whole characters, so the raw runs
// between them are valid UTF-8 exactly when the whole decoded text is; like parse_str, an
// invalid run is reported after the closing quote.
void TextReader::skip_str() {
    std::size_t run = i_;
    bool valid = true;
    std::string scratch;
    for (;;) {
        bool ascii = true;
        i_ = scan_string_run(s_, i_, ascii);
        if (i_ >= s_.size()) throw error(kEofString);
        const auto c = static_cast<unsigned char>(s_[i_]);
        // The slice must be checked before the cursor moves on. Once one run is invalid the
        // remaining ones are not checked, but the scan continues to the closing quote.
        if (c == '"' || c == '\\') valid = valid && (ascii || utf8::is_valid(s_.substr(run, i_ - run)));
        if (c == '"') {
            ++i_;
            if (!valid) throw error(kInvalidCodePoint);
            return;
        }
        if (c == '\\') {
            ++i_;
            // The decoded character is thrown away; going through parse_escape keeps the checks
            // and messages the same as in parse_str.
            scratch.clear();
            parse_escape(scratch);
            run = i_;
            continue;
        }
        ++i_;
        throw error(kControlChar);
    }
}

DecodeError TextReader::peek_invalid_type(std::string_view expected) {
    // The end of the text becomes 0, which matches no case and ends in "expected value".
    const auto c = peek().value_or(0);
    std::string found;
    switch (c) {
        case 'n':
            eat_char();
            parse_ident("ull");
            found = std::string(kUnitDescription);
            break;
        case 't':
            eat_char();
            parse_ident("rue");
            found = describe_bool(true);
            break;
        case 'f':
            eat_char();
            parse_ident("alse");
            found = describe_bool(false);
            break;
        case '-':
            eat_char();
            found = parse_number(false).describe();
            break;
        case '"':
            eat_char();
            found = describe_string(parse_str());
            break;
        case '[': found = std::string(kSeqDescription); break;
        case '{': found = std::string(kMapDescription); break;
        default:
            if (is_digit(c)) {
                found = parse_number(true).describe();
                break;
            }
            return peek_error(kExpectedValue);
    }
    return fix_position(invalid_type(found, expected));
}

void TextReader::enter() {
    // The depth is restored before the throw, so a refused container leaves the count as it was.
    // The bracket is eaten only on success, which is why the error uses the peeked position.
    if (--remaining_depth_ == 0) {
        ++remaining_depth_;
        throw peek_error(kRecursionLimit);
    }
    eat_char();
}

// Moves to the start of the next element and returns true, or returns false with the closing
// bracket still unread for end_seq. The caller sets `first` to true before the loop and must read
// one whole element after each true. In "[1,2]" the second call eats the comma and stops on the 2;
// in "[1,]" it finds the bracket after the comma and fails.
bool TextReader::next_element(bool& first) {
    auto c = parse_whitespace();
    if (!c) throw peek_error(kEofList);
    if (*c == ']') return false;
    if (!first) {
        if (*c != ',') throw peek_error(kExpectedListCommaOrEnd);
        eat_char();
        c = parse_whitespace();
    }
    first = false;
    if (!c) throw peek_error(kEofValue);
    if (*c == ']') throw peek_error(kTrailingComma);
    return true;
}

// Works like next_element but also reads the key, leaving the cursor before the colon.
// parse_object_colon must come next, then the value. An empty result means the closing brace was
// seen but not eaten; an empty key is still a key.
std::optional<std::string> TextReader::next_key(bool& first) {
    auto c = parse_whitespace();
    if (!c) throw peek_error(kEofObject);
    if (*c == '}') return std::nullopt;
    if (!first) {
        if (*c != ',') throw peek_error(kExpectedObjectCommaOrEnd);
        eat_char();
        c = parse_whitespace();
    }
    first = false;
    if (!c) throw peek_error(kEofValue);
    if (*c == '"') {
        eat_char();
        return parse_str();
    }
    if (*c == '}') throw peek_error(kTrailingComma);
    throw peek_error(kKeyMustBeString);
}

void TextReader::parse_object_colon() {
    auto c = parse_whitespace();
    if (!c) throw peek_error(kEofObject);
    if (*c != ':') throw peek_error(kExpectedColon);
    eat_char();
}

// Closes an array after its reader has stopped, which may be before the last element. A comma
// followed by a bracket is a trailing comma; a further element counts as trailing characters.
void TextReader::end_seq() {
    auto c = parse_whitespace();
    if (!c) throw peek_error(kEofList);
    if (*c == ']') {
        eat_char();
        return;
    }
    if (*c == ',') {
        eat_char();
        auto d = parse_whitespace();
        if (d && *d == ']') throw peek_error(kTrailingComma);
    }
    throw peek_error(kTrailingCharacters);
}

// Unlike end_seq, this does not look past a comma: it is reported as a trailing comma whatever
// follows.
void TextReader::end_map() {
    auto c = parse_whitespace();
    if (!c) throw peek_error(kEofObject);
    if (*c == '}') {
        eat_char();
        return;
    }
    if (*c == ',') throw peek_error(kTrailingComma);
    throw peek_error(kTrailingCharacters);
}

Value TextReader::parse_value() {
    auto c = parse_whitespace();
    if (!c) throw peek_error(kEofValue);
    // Errors raised without a position get that of the cursor here; those that have one pass
    // through unchanged.
    try {
        switch (*c) {
            case 'n':
                eat_char();
                parse_ident("ull");
                return Value(nullptr);
            case 't':
                eat_char();
                parse_ident("rue");
                return Value(true);
            case 'f':
                eat_char();
                parse_ident("alse");
                return Value(false);
            case '"': eat_char(); return Value(parse_str());
            case '-': {
                eat_char();
                Number n = parse_number(false);
                // A minus sign does not settle the kind: -0 arrives as U64 and magnitudes above
                // 2^63 as F64, so all three must be handled.
                if (n.kind == Number::Kind::I64) return Value(n.i);
                if (n.kind == Number::Kind::U64) return Value(n.u);
                return Value(n.f);
            }
            case '[':
                return container(false, [&] {
                    Value arr = Value::array();
                    bool first = true;
                    while (next_element(first)) arr.push_back(parse_value());
                    return arr;
                });
            case '{':
                return container(true, [&] {
                    Value obj = Value::object();
                    bool first = true;
                    // The loop ends with the closing brace unread, as the array loop above ends
                    // with its bracket unread.
                    while (auto key = next_key(first)) {
                        parse_object_colon();
                        // A repeated key overwrites the earlier value, so {"a":1,"a":2} yields 2.
                        // The value is parsed before the key is inserted.
                        obj[std::move(*key)] = parse_value();
                    }
                    return obj;
                });
            default:
                if (is_digit(*c)) {
                    Number n = parse_number(true);
                    if (n.kind == Number::Kind::U64) return Value(n.u);
                    return Value(n.f);
                }
                throw peek_error(kExpectedValue);
        }
    } catch (DecodeError& e) { throw fix_position(std::move(e)); }
}

// Applies the same checks as parse_value, so a skipped value can still fail, for example on 1e400
// or a bad escape. Plain strings are not copied, but keys are, because next_key returns them.
void TextReader::ignore_value() {
    auto c = parse_whitespace();
    if (!c) throw peek_error(kEofValue);
    try {
        switch (*c) {
            case 'n':
                eat_char();
                parse_ident("ull");
                return;
            case 't':
                eat_char();
                parse_ident("rue");
                return;
            case 'f':
                eat_char();
                parse_ident("alse");
                return;
            case '"':
                eat_char();
                skip_str();
                return;
            case '-':
                eat_char();
                (void)parse_number(false);
                return;
            case '[':
                container(false, [&] {
                    bool first = true;
                    while (next_element(first)) ignore_value();
                    return 0;
                });
                return;
            case '{':
                container(true, [&] {
                    bool first = true;
                    while (next_key(first)) {
                        parse_object_colon();
                        ignore_value();
                    }
                    return 0;
                });
                return;
            default:
                if (is_digit(*c)) {
                    (void)parse_number(true);
                    return;
                }
                throw peek_error(kExpectedValue);
        }
    } catch (DecodeError& e) { throw fix_position(std::move(e)); }
}

// Whitespace is allowed after the value, but no other byte.
void TextReader::end() {
    if (parse_whitespace()) throw peek_error(kTrailingCharacters);
}

Value parse_text(std::string_view text) {
    TextReader r(text);
    Value v = r.parse_value();
    // Without this call a text such as "1 2" would be accepted as 1.
    r.end();
    return v;
}

}  // namespace lumora::json
