// The pieces every codec shares: the Tag of a described type, the Codec template that
// json/codec/*.hpp specialise, the encode error and pre-encoded JSON. Include json/codec.hpp.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "json/text_reader.hpp"

namespace lumora::json {

template <class T>
struct Tag {};

template <class T, class Enable = void>
struct Codec;  // specialised below for every supported type

inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";

// A value that has no JSON form; the command answers with this text instead of a result.
class EncodeError : public std::exception {
public:
    explicit EncodeError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Pre-encoded compact JSON text of one value, written as it stands (results built in one pass).
struct RawJson {
    std::string text;
};

namespace detail {

// The first byte of the next value, after white space; EOF is an error.
inline unsigned char peek_value(TextReader& r) {
    auto c = r.parse_whitespace();
    if (!c) throw r.peek_error(kEofWhileParsingValue);
    return *c;
}

}  // namespace detail

}  // namespace lumora::json
