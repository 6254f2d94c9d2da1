// The strict JSON text reader. It reads a text token by token, so typed decoders can
// read records straight from the text: keys in text order, repeated known keys refused,
// a depth limit of 127 nested containers, and error texts that end in
// " at line L column C" (line from 1; column = bytes since the last line feed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace lumora::json {

// A number as read from the text: a non-negative integer, a negative integer, or a
// floating-point number (every number with a fraction or exponent, and every integer
// outside the two integer ranges).
struct Number {
    enum class Kind { U64, I64, F64 } kind = Kind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    std::string describe() const;
};

class TextReader {
public:
    explicit TextReader(std::string_view text) : s_(text) {}

    // --- positions and errors ----------------------------------------------------------------
    // Error at the current position (bytes consumed so far).
    DecodeError error(std::string_view message) const;
    // Error that counts the next byte as consumed.
    DecodeError peek_error(std::string_view message) const;
    // Gives an error without a position the current position.
    DecodeError fix_position(DecodeError e) const;

    // --- bytes ----------------------------------------------------------------------------------
    // Skips white space and returns the next byte without consuming it.
    std::optional<unsigned char> parse_whitespace();
    std::optional<unsigned char> peek() const {
        if (i_ < s_.size()) return static_cast<unsigned char>(s_[i_]);
        return std::nullopt;
    }
    void eat_char() { ++i_; }
    std::size_t offset() const { return i_; }
    std::string_view text() const { return s_; }

    // --- scalars ----------------------------------------------------------------------------------
    // After the first letter was eaten: the rest of "null", "true" or "false".
    void parse_ident(std::string_view rest);
    // At a '-' or digit (a '-' already eaten when !positive).
    Number parse_number(bool positive);
    // After the opening quote was eaten: the string's content, escapes resolved.
    std::string parse_str();
    // The value at the current position is of the wrong kind for `expected`: consumes a
    // scalar to describe it (not a container) and gives the "invalid type" error.
    DecodeError peek_invalid_type(std::string_view expected);

    // --- containers --------------------------------------------------------------------------------
    // Opening bracket at the current position: checks the depth limit, eats it.
    void enter();
    void leave() { ++remaining_depth_; }
    // Positions on the next element; false at the closing bracket (not eaten).
    bool next_element(bool& first);
    // Reads the next key of an object; nullopt at the closing brace (not eaten).
    std::optional<std::string> next_key(bool& first);
    void parse_object_colon();
    void end_seq();
    void end_map();

    // --- whole values ------------------------------------------------------------------------------
    // Any JSON value as a generic tree (objects keep the last of repeated keys).
    Value parse_value();
    // Reads and drops one value: the same checks and errors as parse_value, without building
    // the value (a long string is scanned, not copied).
    void ignore_value();
    // After the top-level value: only white space may follow.
    void end();

    // Runs `visit` inside a container opened at the current position (the bracket is
    // checked against `open`), then closes it: an error of `visit` wins over an error of
    // the closing step, and gets the position reached after it.
    template <class F>
    auto container(bool is_map, F&& visit) -> decltype(visit());

private:
    struct Pos {
        std::size_t line, column;
    };
    Pos position_of(std::size_t index) const;
    char16_t decode_hex_escape();
    void parse_escape(std::string& out);
    // From the current position: the index of the next '"', '\\' or control byte (or the end).
    std::size_t scan_plain(std::size_t from) const;
    void skip_str();
    double long_float(std::size_t start, bool& out_of_range) const;

    std::string_view s_;
    std::size_t i_ = 0;
    int remaining_depth_ = kMaxDepth;
};

template <class F>
auto TextReader::container(bool is_map, F&& visit) -> decltype(visit()) {
    enter();
    std::optional<DecodeError> err;
    using R = decltype(visit());
    std::optional<R> ret;
    try {
        ret.emplace(visit());
    } catch (DecodeError& e) { err = std::move(e); }
    leave();
    if (err) {
        try {
            is_map ? end_map() : end_seq();
        } catch (DecodeError&) {}
        throw fix_position(std::move(*err));
    }
    try {
        is_map ? end_map() : end_seq();
    } catch (DecodeError& e) { throw fix_position(std::move(e)); }
    return std::move(*ret);
}

// Parses a whole JSON text into a generic value.
// Errors: the reader's texts with their positions.
Value parse_text(std::string_view text);  // throws DecodeError

}  // namespace lumora::json
