// Codecs of scalars: text, booleans, integers (with their range checks), floating point,
// any JSON value, file-system paths and pre-encoded JSON. Include json/codec.hpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/utf8.hpp"
#include "json/codec/base.hpp"
#include "json/error.hpp"
#include "json/number.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace lumora::json {

namespace detail {

// Reads a number at the current position (the reader's own errors carry positions),
// or fails with "invalid type" for a value of another kind.
inline Number read_number(TextReader& r, std::string_view expected) {
    const unsigned char c = peek_value(r);
    // The sign must be eaten before the call, because parse_number(false) takes the byte before
    // the cursor as the start of the number's text.
    if (c == '-') {
        r.eat_char();
        return r.parse_number(false);
    }
    if (c >= '0' && c <= '9') return r.parse_number(true);
    throw r.peek_invalid_type(expected);
}

// Brings a stored number into the form parse_number gives for text: a signed value of zero or more
// becomes U64, so I64 means strictly negative. integer_from depends on this, since it checks I64
// against the lower bound alone. A stored signed 5 becomes U64 5, while -3 stays I64.
inline Number number_of(const Value& v, std::string_view expected) {
    Number n;
    switch (v.type()) {
        case Value::value_t::number_unsigned:
            n.kind = Number::Kind::U64;
            n.u = v.get<std::uint64_t>();
            return n;
        case Value::value_t::number_integer: {
            const auto i = v.get<std::int64_t>();
            if (i >= 0) {
                n.kind = Number::Kind::U64;
                n.u = static_cast<std::uint64_t>(i);
            } else {
                n.kind = Number::Kind::I64;
                n.i = i;
            }
            return n;
        }
        case Value::value_t::number_float:
            n.kind = Number::Kind::F64;
            n.f = v.get<double>();
            return n;
        default: throw invalid_type(describe(v), expected);
    }
}

// Compares exact types, not widths; a type that matches none of the tests gets the last name. The
// result serves both as the codec's label and as the "expected" part of its errors.
template <class I>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>)
        return "i32";
    else
        return "i64";
}

// Narrows without wrapping, because the bound is tested in 64 bits before the cast. For u8, 300
// exceeds 255 and gives "invalid value: integer `300`, expected u8"; for i8, -200 is below -128
// and fails the same way. A floating-point number is refused as a wrong type even when it is
// whole, so 1.0 does not decode as an integer.
template <class I>
I integer_from(const Number& n) {
    constexpr std::string_view name = int_name<I>();
    switch (n.kind) {
        case Number::Kind::U64:
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                throw invalid_value(n.describe(), name);
            return static_cast<I>(n.u);
        case Number::Kind::I64:
            // I64 carries negative numbers alone, so for an unsigned target there is nothing to
            // compare.
            if constexpr (std::is_unsigned_v<I>) {
                throw invalid_value(n.describe(), name);
            } else {
                if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
                    throw invalid_value(n.describe(), name);
                return static_cast<I>(n.i);
            }
        case Number::Kind::F64: throw invalid_type(n.describe(), name);
    }
    return I{};
}

// Integers are accepted too, so 3 decodes as 3.0. Beyond 2^53 they may round: 9007199254740993
// becomes 9007199254740992.
inline double float_from(const Number& n) {
    switch (n.kind) {
        case Number::Kind::U64: return static_cast<double>(n.u);
        case Number::Kind::I64: return static_cast<double>(n.i);
        case Number::Kind::F64: return n.f;
    }
    return 0;
}

}  // namespace detail

template <>
struct Codec<std::string> {
    static std::string label() { return "string"; }
    static std::string expecting() { return "a string"; }
    static std::string from_value(Value&& v) {
        if (!v.is_string()) throw invalid_type(describe(v), "a string");
        // Takes the text out of the value without copying it, which leaves the caller's value
        // holding a moved-from string.
        return std::move(v.get_ref<std::string&>());
    }
    static std::string from_text(TextReader& r) {
        if (detail::peek_value(r) == '"') {
            // parse_str starts after the opening quote and consumes the closing one itself.
            r.eat_char();
            return r.parse_str();
        }
        throw r.peek_invalid_type("a string");
    }
    static void write(Writer& w, const std::string& v) { w.string(v); }
    static void debug(std::string& out, const std::string& v) { append_quoted(out, v); }
};

template <>
struct Codec<bool> {
    static std::string label() { return "bool"; }
    static std::string expecting() { return "a boolean"; }
    static bool from_value(Value&& v) {
        if (!v.is_boolean()) throw invalid_type(describe(v), "a boolean");
        return v.get<bool>();
    }
    // The first letter picks the literal and is eaten, then parse_ident demands the remaining
    // letters. What follows is not looked at here, so `truex` leaves the x for the next read.
    static bool from_text(TextReader& r) {
        const unsigned char c = detail::peek_value(r);
        if (c == 't') {
            r.eat_char();
            r.parse_ident("rue");
            return true;
        }
        if (c == 'f') {
            r.eat_char();
            r.parse_ident("alse");
            return false;
        }
        throw r.peek_invalid_type("a boolean");
    }
    static void write(Writer& w, bool v) { w.boolean(v); }
    static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
    static std::string label() { return std::string(detail::int_name<I>()); }
    static std::string expecting() { return std::string(detail::int_name<I>()); }
    static I from_value(Value&& v) { return detail::integer_from<I>(detail::number_of(v, detail::int_name<I>())); }
    static I from_text(TextReader& r) {
        const Number n = detail::read_number(r, detail::int_name<I>());
        try {
            return detail::integer_from<I>(n);
        } catch (DecodeError& e) { throw r.fix_position(std::move(e)); }
    }
    static void write(Writer& w, I v) {
        if constexpr (std::is_unsigned_v<I>)
            w.u64(v);
        else
            w.i64(v);
    }
    static void debug(std::string& out, I v) {
        if constexpr (std::is_unsigned_v<I>)
            append_u64(out, v);
        else
            append_i64(out, v);
    }
};

// Both sources go through double and are narrowed at the end, so a 32-bit result is rounded from
// the double and not directly from the text.
template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static constexpr std::string_view name = sizeof(F) == 4 ? "f32" : "f64";
    static std::string label() { return std::string(name); }
    static std::string expecting() { return std::string(name); }
    static F from_value(Value&& v) { return static_cast<F>(detail::float_from(detail::number_of(v, name))); }
    static F from_text(TextReader& r) { return static_cast<F>(detail::float_from(detail::read_number(r, name))); }
    static void write(Writer& w, F v) {
        if constexpr (sizeof(F) == 4)
            w.f32(v);
        else
            w.f64(v);
    }
    static void debug(std::string& out, F v) {
        // NaN and infinities must be caught first: append_f32 and append_f64 split the number's
        // text at its exponent, which these values do not have.
        if (std::isnan(v))
            out += "NaN";
        else if (std::isinf(v))
            out += v < 0 ? "-inf" : "inf";
        else if constexpr (sizeof(F) == 4)
            append_f32(out, v);
        else
            append_f64(out, v);
    }
};

// Any JSON value, taken unchanged.
template <>
struct Codec<Value> {
    static constexpr bool required_even_if_null = true;
    static std::string label() { return "json"; }
    static std::string expecting() { return "any valid JSON value"; }
    static Value from_value(Value&& v) { return std::move(v); }
    static Value from_text(TextReader& r) { return r.parse_value(); }
    static void write(Writer& w, const Value& v) { w.value(v); }
    static void debug(std::string& out, const Value& v) { out += to_compact(v); }
};

// File-system paths are written as text; a path whose bytes are not UTF-8 has no JSON form.
template <>
struct Codec<std::filesystem::path> {
    static std::string label() { return "path"; }
    static std::string expecting() { return "a string"; }
    // Sharing the string codec gives a wrong kind the same "expected a string" error and a text
    // path the same UTF-8 check.
    static std::filesystem::path from_value(Value&& v) { return Codec<std::string>::from_value(std::move(v)); }
    static std::filesystem::path from_text(TextReader& r) { return Codec<std::string>::from_text(r); }
    static void write(Writer& w, const std::filesystem::path& p) {
        const std::string& s = p.native();
        // The check comes before the write, so a rejected path adds nothing to the output.
        if (!utf8::is_valid(s)) throw EncodeError("path contains invalid UTF-8 characters");
        w.string(s);
    }
    static void debug(std::string& out, const std::filesystem::path& p) { append_quoted(out, p.native()); }
};

// Encoding only: there is no from_value or from_text. This codec passes the text on without
// looking at it, so whoever fills a RawJson must make sure it holds one well-formed JSON value.
template <>
struct Codec<RawJson> {
    static void write(Writer& w, const RawJson& v) { w.raw(v.text); }
    static void debug(std::string& out, const RawJson& v) { out += v.text; }
};

}  // namespace lumora::json
