// Typed JSON: one Codec<T> per type decodes from a generic value, decodes straight from
// text (through TextReader), writes JSON and prints a redacted debug form.
//
// Records and enumerations are declared once, as a table next to the type, and the
// generic codecs below do the rest:
//
//   struct SaveKeyframeInput { std::string lectureId; std::uint64_t timestampMs; std::string imageBase64; };
//   constexpr auto describe(json::Tag<SaveKeyframeInput>) {
//       using T = SaveKeyframeInput;
//       return json::record<T>("SaveKeyframeInput",
//                              json::field("lectureId", &T::lectureId),
//                              json::field("timestampMs", &T::timestampMs),
//                              json::field("imageBase64", &T::imageBase64));
//   }
//
//   enum class GenerationKind { Summary, Flashcards, Quiz };
//   constexpr auto describe(json::Tag<GenerationKind>) {
//       return json::enumeration<GenerationKind>("GenerationKind",
//           json::variant("Summary", GenerationKind::Summary), ...);
//   }
//
// Field options: `.alias("page_id")` (one second key), `.secret()` (never printed by the
// debug form), `.or_default()` (a missing key, or an array that ends before the field, leaves
// the member as a default-constructed T has it; null is still read by the field's type).
// `json::record_with_defaults<T>` makes every field optional, taking its value from a
// default-constructed T. Optional fields are std::optional<T> (absent and null are
// both "none"; written as null). A required field of type json::Value takes null as a value
// and fails only when absent.
//
// Enumerations whose variants carry data are a struct holding a std::variant of small
// structs; a struct with a member `value` is a data variant, an empty one a unit variant:
//
//   struct ChatScope { std::variant<scope::Lecture, ..., scope::Library> value; };
//   constexpr auto describe(json::Tag<ChatScope>) {
//       return json::tagged<ChatScope>("ChatScope", json::alt<scope::Lecture>("lecture"), ...);
//   }
//
// The codecs live in json/codec/: scalars.hpp, containers.hpp, records.hpp,
// enumerations.hpp; this header includes them all and adds the entry points.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "json/codec/base.hpp"
#include "json/codec/containers.hpp"
#include "json/codec/enumerations.hpp"
#include "json/codec/records.hpp"
#include "json/codec/scalars.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace lumora::json {

// Decodes a generic value (argument decoding; errors carry no position).
template <class T>
Result<T, std::string> decode(Value&& v) {
    try {
        return Result<T, std::string>(std::in_place, Codec<T>::from_value(std::move(v)));
    } catch (const DecodeError& e) { return Err{e.text()}; }
}

template <class T>
Result<T, std::string> decode(const Value& v) {
    return decode<T>(Value(v));
}

// Decodes a whole JSON text with the strict reader (errors end in " at line L column C").
template <class T>
Result<T, std::string> decode_text(std::string_view text) {
    try {
        TextReader r(text);
        T v = Codec<T>::from_text(r);
        r.end();
        return Result<T, std::string>(std::in_place, std::move(v));
    } catch (const DecodeError& e) { return Err{e.text()}; }
}

// Parses a JSON text into a generic value with the strict reader.
Result<Value, std::string> parse(std::string_view text);

template <class T>
void write(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

template <class T>
std::string to_json(const T& v) {
    std::string out;
    out.reserve(128);
    Writer w(out);
    Codec<T>::write(w, v);
    return out;
}

// The value as a generic JSON value (objects then hold their keys in byte order).
template <class T>
Value to_value(const T& v) {
    return parse_text(to_json(v));
}

template <class T>
std::string to_json_pretty(const T& v) {
    std::string out;
    out.reserve(128);
    Writer w(out, true);
    Codec<T>::write(w, v);
    return out;
}

template <class T>
std::string debug_string(const T& v) {
    std::string out;
    Codec<T>::debug(out, v);
    return out;
}

}  // namespace lumora::json
