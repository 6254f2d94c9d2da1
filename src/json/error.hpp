// Decoding errors and the descriptions they are built from ("invalid type: …, expected …").
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace lumora::json {

// Raised inside the decoders; the public entry points turn it into a text.
// A text reader's error carries the position where it was found (line from 1, column in
// bytes since the last line feed); a value decoder's error carries none.
class DecodeError : public std::exception {
public:
    explicit DecodeError(std::string message) : message_(std::move(message)) {}
    DecodeError(std::string message, std::size_t line, std::size_t column)
        : message_(std::move(message)), line_(line), column_(column) {}

    const std::string& message() const noexcept { return message_; }
    bool has_position() const noexcept { return line_ != 0; }
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }
    void set_position(std::size_t line, std::size_t column) {
        line_ = line;
        column_ = column;
    }
    // "message" or "message at line L column C".
    std::string text() const;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};

// Found-value descriptions.
std::string describe_bool(bool b);                // boolean `true`
std::string describe_u64(std::uint64_t v);        // integer `5`
std::string describe_i64(std::int64_t v);         // integer `-3`
std::string describe_f64(double v);               // floating point `1.5`
std::string describe_string(std::string_view s);  // string "text"
std::string describe(const Value& v);             // any generic value
inline constexpr std::string_view kUnitDescription = "null";
inline constexpr std::string_view kSeqDescription = "sequence";
inline constexpr std::string_view kMapDescription = "map";
inline constexpr std::string_view kUnitVariantDescription = "unit variant";

// The error texts of the decoders.
DecodeError invalid_type(std::string_view found, std::string_view expected);
DecodeError invalid_value(std::string_view found, std::string_view expected);
DecodeError invalid_length(std::size_t len, std::string_view expected);
DecodeError missing_field(std::string_view key);
DecodeError duplicate_field(std::string_view key);
// names: the variants in declaration order.
DecodeError unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

// "struct X with N elements" ("element" when N is 1).
std::string struct_with_elements(std::string_view name, std::size_t count);

}  // namespace lumora::json
