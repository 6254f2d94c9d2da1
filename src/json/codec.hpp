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
#pragma once

#include <array>
#include <bitset>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "core/utf8.hpp"
#include "json/error.hpp"
#include "json/number.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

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

// ============================================================================================
// Scalars
// ============================================================================================

namespace detail {

inline unsigned char peek_value(TextReader& r) {
    auto c = r.parse_whitespace();
    if (!c) throw r.peek_error(kEofWhileParsingValue);
    return *c;
}

// Reads a number at the current position (the reader's own errors carry positions),
// or fails with "invalid type" for a value of another kind.
inline Number read_number(TextReader& r, std::string_view expected) {
    const unsigned char c = peek_value(r);
    if (c == '-') {
        r.eat_char();
        return r.parse_number(false);
    }
    if (c >= '0' && c <= '9') return r.parse_number(true);
    throw r.peek_invalid_type(expected);
}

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

template <class I>
I integer_from(const Number& n) {
    constexpr std::string_view name = int_name<I>();
    switch (n.kind) {
        case Number::Kind::U64:
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                throw invalid_value(n.describe(), name);
            return static_cast<I>(n.u);
        case Number::Kind::I64:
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
        return std::move(v.get_ref<std::string&>());
    }
    static std::string from_text(TextReader& r) {
        if (detail::peek_value(r) == '"') {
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
    static std::filesystem::path from_value(Value&& v) { return Codec<std::string>::from_value(std::move(v)); }
    static std::filesystem::path from_text(TextReader& r) { return Codec<std::string>::from_text(r); }
    static void write(Writer& w, const std::filesystem::path& p) {
        const std::string& s = p.native();
        if (!utf8::is_valid(s)) throw EncodeError("path contains invalid UTF-8 characters");
        w.string(s);
    }
    static void debug(std::string& out, const std::filesystem::path& p) { append_quoted(out, p.native()); }
};

template <>
struct Codec<RawJson> {
    static void write(Writer& w, const RawJson& v) { w.raw(v.text); }
    static void debug(std::string& out, const RawJson& v) { out += v.text; }
};

// ============================================================================================
// Optional, list, map, pair
// ============================================================================================

template <class T>
struct Codec<std::optional<T>> {
    static constexpr bool is_optional = true;
    static std::string label() { return "optional<" + Codec<T>::label() + ">"; }
    static std::string expecting() { return Codec<T>::expecting(); }
    static std::optional<T> from_value(Value&& v) {
        if (v.is_null()) return std::nullopt;
        return Codec<T>::from_value(std::move(v));
    }
    static std::optional<T> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (c && *c == 'n') {
            r.eat_char();
            r.parse_ident("ull");
            return std::nullopt;
        }
        return Codec<T>::from_text(r);
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v)
            Codec<T>::write(w, *v);
        else
            w.null();
    }
    static void debug(std::string& out, const std::optional<T>& v) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        Codec<T>::debug(out, *v);
        out += ")";
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::string label() { return "list<" + Codec<T>::label() + ">"; }
    static std::string expecting() { return "a sequence"; }
    static std::vector<T> from_value(Value&& v) {
        if (!v.is_array()) throw invalid_type(describe(v), "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (auto& e : v) out.push_back(Codec<T>::from_value(std::move(e)));
        return out;
    }
    static std::vector<T> from_text(TextReader& r) {
        if (detail::peek_value(r) != '[') throw r.peek_invalid_type("a sequence");
        return r.container(false, [&] {
            std::vector<T> out;
            bool first = true;
            while (r.next_element(first)) out.push_back(Codec<T>::from_text(r));
            return out;
        });
    }
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& e : v) Codec<T>::write(w, e);
        w.end_array();
    }
    static void debug(std::string& out, const std::vector<T>& v) {
        out += "[";
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            Codec<T>::debug(out, v[i]);
        }
        out += "]";
    }
};

// Map with text keys; written in ascending key order.
template <class V>
struct Codec<std::map<std::string, V>> {
    using M = std::map<std::string, V>;
    static std::string label() { return "map<string, " + Codec<V>::label() + ">"; }
    static std::string expecting() { return "a map"; }
    static M from_value(Value&& v) {
        if (!v.is_object()) throw invalid_type(describe(v), "a map");
        M out;
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = Codec<V>::from_value(std::move(it.value()));
        return out;
    }
    static M from_text(TextReader& r) {
        if (detail::peek_value(r) != '{') throw r.peek_invalid_type("a map");
        return r.container(true, [&] {
            M out;
            bool first = true;
            while (auto key = r.next_key(first)) {
                r.parse_object_colon();
                out[std::move(*key)] = Codec<V>::from_text(r);
            }
            return out;
        });
    }
    static void write(Writer& w, const M& m) {
        w.begin_object();
        for (const auto& [k, v] : m) {
            w.key(k);
            Codec<V>::write(w, v);
        }
        w.end_object();
    }
    static void debug(std::string& out, const M& m) {
        out += "{";
        bool first = true;
        for (const auto& [k, v] : m) {
            if (!first) out += ", ";
            first = false;
            append_quoted(out, k);
            out += ": ";
            Codec<V>::debug(out, v);
        }
        out += "}";
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
    static std::string label() { return "pair<" + Codec<A>::label() + ", " + Codec<B>::label() + ">"; }
    static std::string expecting() { return "a tuple of size 2"; }
    static std::pair<A, B> from_value(Value&& v) {
        if (!v.is_array()) throw invalid_type(describe(v), "a tuple of size 2");
        const std::size_t len = v.size();
        if (len < 1) throw invalid_length(0, "a tuple of size 2");
        A a = Codec<A>::from_value(std::move(v[0]));
        if (len < 2) throw invalid_length(1, "a tuple of size 2");
        B b = Codec<B>::from_value(std::move(v[1]));
        if (len > 2) throw invalid_length(len, "fewer elements in array");
        return {std::move(a), std::move(b)};
    }
    static std::pair<A, B> from_text(TextReader& r) {
        if (detail::peek_value(r) != '[') throw r.peek_invalid_type("a tuple of size 2");
        return r.container(false, [&] {
            bool first = true;
            if (!r.next_element(first)) throw invalid_length(0, "a tuple of size 2");
            A a = Codec<A>::from_text(r);
            if (!r.next_element(first)) throw invalid_length(1, "a tuple of size 2");
            B b = Codec<B>::from_text(r);
            return std::pair<A, B>(std::move(a), std::move(b));
        });
    }
    static void write(Writer& w, const std::pair<A, B>& p) {
        w.begin_array();
        Codec<A>::write(w, p.first);
        Codec<B>::write(w, p.second);
        w.end_array();
    }
    static void debug(std::string& out, const std::pair<A, B>& p) {
        out += "(";
        Codec<A>::debug(out, p.first);
        out += ", ";
        Codec<B>::debug(out, p.second);
        out += ")";
    }
};

// ============================================================================================
// Records
// ============================================================================================

template <class T, class M>
struct Field {
    using record_type = T;
    using member_type = M;
    std::string_view key;
    M T::*member;
    std::string_view alias_key{};
    bool is_secret = false;
    bool has_default = false;

    constexpr Field alias(std::string_view a) const {
        Field f = *this;
        f.alias_key = a;
        return f;
    }
    constexpr Field secret() const {
        Field f = *this;
        f.is_secret = true;
        return f;
    }
    constexpr Field or_default() const {
        Field f = *this;
        f.has_default = true;
        return f;
    }
    constexpr bool matches(std::string_view k) const { return k == key || (!alias_key.empty() && k == alias_key); }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
    return Field<T, M>{key, member};
}

template <class T, class... Fs>
struct Record {
    std::string_view name;
    std::tuple<Fs...> fields;
    bool with_defaults = false;
    static constexpr std::size_t size = sizeof...(Fs);
};

template <class T, class... Fs>
constexpr Record<T, Fs...> record(std::string_view name, Fs... fields) {
    return Record<T, Fs...>{name, std::tuple<Fs...>(fields...), false};
}

template <class T, class... Fs>
constexpr Record<T, Fs...> record_with_defaults(std::string_view name, Fs... fields) {
    return Record<T, Fs...>{name, std::tuple<Fs...>(fields...), true};
}

template <class D>
struct is_record_desc : std::false_type {};
template <class T, class... Fs>
struct is_record_desc<Record<T, Fs...>> : std::true_type {};

template <class T>
concept Described = requires {
    describe(Tag<T>{});
};

template <class T>
concept RecordType = Described<T> && is_record_desc<std::remove_cvref_t<decltype(describe(Tag<T>{}))>>::value;

namespace detail {

template <class M>
constexpr bool is_optional_member() {
    return requires { Codec<M>::is_optional; };
}

// Calls f(field) for the field with index `idx`.
template <class Tuple, class F, std::size_t... I>
void with_field(const Tuple& t, std::size_t idx, F&& f, std::index_sequence<I...>) {
    ((I == idx ? (f(std::get<I>(t)), 0) : 0), ...);
}

}  // namespace detail

template <RecordType T>
struct Codec<T> {
    static constexpr auto desc = describe(Tag<T>{});
    static constexpr std::size_t N = std::tuple_size_v<decltype(desc.fields)>;
    using Seq = std::make_index_sequence<N>;

    static std::string label() { return std::string(desc.name); }
    static std::string expecting() { return "struct " + std::string(desc.name); }

    static int match(std::string_view key) {
        int found = -1;
        std::size_t i = 0;
        std::apply(
            [&](const auto&... f) { ((found < 0 && f.matches(key) ? (found = static_cast<int>(i)) : 0, ++i), ...); },
            desc.fields);
        return found;
    }

    template <class F>
    static void with_field(std::size_t idx, F&& f) {
        detail::with_field(desc.fields, idx, std::forward<F>(f), Seq{});
    }

    static std::string_view key_of(std::size_t idx) {
        std::string_view k;
        with_field(idx, [&](const auto& f) { k = f.key; });
        return k;
    }

    // Whether a field may be left out (missing key, or an array that ends before it).
    static bool may_be_left_out(std::size_t idx) {
        bool d = desc.with_defaults;
        with_field(idx, [&](const auto& f) { d = d || f.has_default; });
        return d;
    }

    // After the entries: fields not seen take none or their default, or fail as missing.
    static void finish(const std::bitset<N>& seen) {
        if (desc.with_defaults) return;
        std::size_t i = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                        if (!seen[i] && !f.has_default && !detail::is_optional_member<M>()) throw missing_field(f.key);
                        ++i;
                    }(),
                    ...);
            },
            desc.fields);
    }

    static T from_value(Value&& v) {
        T out{};
        if (v.is_object()) {
            std::bitset<N> seen;
            for (auto it = v.begin(); it != v.end(); ++it) {
                const int idx = match(it.key());
                if (idx < 0) continue;
                if (seen[idx]) throw duplicate_field(key_of(idx));
                seen.set(idx);
                with_field(idx, [&](const auto& f) {
                    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                    out.*(f.member) = Codec<M>::from_value(std::move(it.value()));
                });
            }
            finish(seen);
            return out;
        }
        if (v.is_array()) {
            const std::size_t len = v.size();
            for (std::size_t i = 0; i < N; ++i) {
                if (i >= len) {
                    if (desc.with_defaults) break;
                    if (may_be_left_out(i)) continue;
                    throw invalid_length(i, struct_with_elements(desc.name, N));
                }
                with_field(i, [&](const auto& f) {
                    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                    out.*(f.member) = Codec<M>::from_value(std::move(v[i]));
                });
            }
            if (len > N) throw invalid_length(len, "fewer elements in array");
            return out;
        }
        throw invalid_type(describe(v), expecting());
    }

    static T from_text(TextReader& r) {
        const unsigned char c = detail::peek_value(r);
        if (c == '{') {
            return r.container(true, [&] {
                T out{};
                std::bitset<N> seen;
                bool first = true;
                while (auto key = r.next_key(first)) {
                    const int idx = match(*key);
                    if (idx < 0) {
                        r.parse_object_colon();
                        r.ignore_value();
                        continue;
                    }
                    if (seen[idx]) throw duplicate_field(key_of(idx));
                    seen.set(idx);
                    r.parse_object_colon();
                    with_field(idx, [&](const auto& f) {
                        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                        out.*(f.member) = Codec<M>::from_text(r);
                    });
                }
                finish(seen);
                return out;
            });
        }
        if (c == '[') {
            return r.container(false, [&] {
                T out{};
                bool first = true;
                for (std::size_t i = 0; i < N; ++i) {
                    if (!r.next_element(first)) {
                        if (desc.with_defaults) break;
                        if (may_be_left_out(i)) continue;
                        throw invalid_length(i, struct_with_elements(desc.name, N));
                    }
                    with_field(i, [&](const auto& f) {
                        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                        out.*(f.member) = Codec<M>::from_text(r);
                    });
                }
                return out;
            });
        }
        throw r.peek_invalid_type(expecting());
    }

    static void write(Writer& w, const T& v) {
        w.begin_object();
        std::apply(
            [&](const auto&... f) {
                ((w.key(f.key), Codec<typename std::remove_cvref_t<decltype(f)>::member_type>::write(w, v.*(f.member))),
                 ...);
            },
            desc.fields);
        w.end_object();
    }

    static void debug(std::string& out, const T& v) {
        out += desc.name;
        out += " { ";
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                        if (!first) out += ", ";
                        first = false;
                        out += f.key;
                        out += ": ";
                        if (f.is_secret) {
                            if constexpr (detail::is_optional_member<M>()) {
                                if (!(v.*(f.member))) {
                                    out += "None";
                                    return;
                                }
                            }
                            out += "<redacted>";
                        } else {
                            Codec<M>::debug(out, v.*(f.member));
                        }
                    }(),
                    ...);
            },
            desc.fields);
        out += first ? "}" : " }";
    }
};

// ============================================================================================
// Enumerations
// ============================================================================================

template <class E>
struct EnumVariant {
    std::string_view name;
    E value;
};

template <class E>
constexpr EnumVariant<E> variant(std::string_view name, E value) {
    return {name, value};
}

template <class E, std::size_t N>
struct Enumeration {
    std::string_view name;
    std::array<EnumVariant<E>, N> variants;
};

template <class E, class... V>
constexpr Enumeration<E, sizeof...(V)> enumeration(std::string_view name, V... variants) {
    return {name, {variants...}};
}

template <class D>
struct is_enum_desc : std::false_type {};
template <class E, std::size_t N>
struct is_enum_desc<Enumeration<E, N>> : std::true_type {};

template <class T>
concept EnumType = Described<T> && is_enum_desc<std::remove_cvref_t<decltype(describe(Tag<T>{}))>>::value;

namespace detail {

inline constexpr std::string_view kExpectedSomeValue = "expected value";

// Shared text-reader steps of an enumeration. `lookup(name)` returns the variant index
// (throwing unknown_variant); `unit(idx)` tells whether it carries no data;
// `read_data(idx)` reads its data.
template <class Lookup, class IsUnit, class ReadData>
void enum_from_text(TextReader& r, Lookup&& lookup, IsUnit&& is_unit, ReadData&& read_data) {
    auto c = r.parse_whitespace();
    if (!c) throw r.peek_error(kEofWhileParsingValue);
    if (*c == '"') {
        r.eat_char();
        std::size_t idx;
        std::string name = r.parse_str();
        try {
            idx = lookup(name);
        } catch (DecodeError& e) { throw r.fix_position(std::move(e)); }
        if (!is_unit(idx)) throw invalid_type(kUnitVariantDescription, "newtype variant");
        return;
    }
    if (*c != '{') throw r.peek_error(kExpectedSomeValue);
    r.enter();
    std::size_t idx;
    {
        auto k = r.parse_whitespace();
        if (!k) throw r.peek_error(kEofWhileParsingValue);
        if (*k != '"') throw r.peek_invalid_type("variant identifier");
        r.eat_char();
        std::string name = r.parse_str();
        try {
            idx = lookup(name);
        } catch (DecodeError& e) { throw r.fix_position(std::move(e)); }
    }
    r.parse_object_colon();
    if (is_unit(idx)) {
        auto v = r.parse_whitespace();
        if (!v) throw r.peek_error(kEofWhileParsingValue);
        if (*v != 'n') throw r.peek_invalid_type("unit");
        r.eat_char();
        r.parse_ident("ull");
    } else {
        read_data(idx);
    }
    r.leave();
    auto e = r.parse_whitespace();
    if (!e) throw r.error("EOF while parsing an object");
    if (*e != '}') throw r.error(kExpectedSomeValue);
    r.eat_char();
}

}  // namespace detail

template <EnumType E>
struct Codec<E> {
    static constexpr auto desc = describe(Tag<E>{});
    static constexpr std::size_t N = desc.variants.size();

    static std::string label() { return std::string(desc.name); }
    static std::string expecting() { return "string or map"; }

    static std::size_t lookup(std::string_view name) {
        for (std::size_t i = 0; i < N; ++i)
            if (desc.variants[i].name == name) return i;
        std::array<std::string_view, N> names{};
        for (std::size_t i = 0; i < N; ++i) names[i] = desc.variants[i].name;
        throw unknown_variant(name, names.data(), N);
    }

    static E from_value(Value&& v) {
        if (v.is_string()) return desc.variants[lookup(v.get_ref<const std::string&>())].value;
        if (v.is_object()) {
            if (v.size() != 1) throw invalid_value(kMapDescription, "map with a single key");
            auto it = v.begin();
            const E e = desc.variants[lookup(it.key())].value;
            if (!it.value().is_null()) throw invalid_type(describe(it.value()), "unit");
            return e;
        }
        throw invalid_type(describe(v), "string or map");
    }

    static E from_text(TextReader& r) {
        std::size_t found = 0;
        detail::enum_from_text(
            r,
            [&](std::string_view name) {
                found = lookup(name);
                return found;
            },
            [](std::size_t) { return true; }, [](std::size_t) {});
        return desc.variants[found].value;
    }

    static std::string_view name_of(E e) {
        for (const auto& v : desc.variants)
            if (v.value == e) return v.name;
        return {};
    }
    static void write(Writer& w, E e) { w.string(name_of(e)); }
    static void debug(std::string& out, E e) { out += name_of(e); }
};

// Enumerations whose variants may carry data (see the header comment).
template <class T, class Alt>
struct Alternative {
    using alt_type = Alt;
    std::string_view name;
    static constexpr bool is_unit = !requires(Alt a) { a.value; };
};

template <class Alt, class T = void>
constexpr Alternative<T, Alt> alt(std::string_view name) {
    return {name};
}

template <class T, class... As>
struct Tagged {
    std::string_view name;
    std::tuple<As...> alts;
};

template <class T, class... As>
constexpr Tagged<T, As...> tagged(std::string_view name, As... alts) {
    return {name, std::tuple<As...>(alts...)};
}

template <class D>
struct is_tagged_desc : std::false_type {};
template <class T, class... As>
struct is_tagged_desc<Tagged<T, As...>> : std::true_type {};

template <class T>
concept TaggedType = Described<T> && is_tagged_desc<std::remove_cvref_t<decltype(describe(Tag<T>{}))>>::value;

template <TaggedType T>
struct Codec<T> {
    static constexpr auto desc = describe(Tag<T>{});
    static constexpr std::size_t N = std::tuple_size_v<decltype(desc.alts)>;
    using Seq = std::make_index_sequence<N>;

    static std::string label() { return std::string(desc.name); }
    static std::string expecting() { return "string or map"; }

    static std::size_t lookup(std::string_view name) {
        std::array<std::string_view, N> names{};
        std::size_t i = 0;
        std::apply([&](const auto&... a) { ((names[i++] = a.name), ...); }, desc.alts);
        for (std::size_t k = 0; k < N; ++k)
            if (names[k] == name) return k;
        throw unknown_variant(name, names.data(), N);
    }

    template <class F>
    static void with_alt(std::size_t idx, F&& f) {
        detail::with_field(desc.alts, idx, std::forward<F>(f), Seq{});
    }

    static bool is_unit(std::size_t idx) {
        bool u = false;
        with_alt(idx, [&](const auto& a) { u = std::remove_cvref_t<decltype(a)>::is_unit; });
        return u;
    }

    static T from_value(Value&& v) {
        T out{};
        if (v.is_string()) {
            const std::size_t idx = lookup(v.get_ref<const std::string&>());
            with_alt(idx, [&](const auto& a) {
                using A = std::remove_cvref_t<decltype(a)>;
                if constexpr (A::is_unit)
                    out.value = typename A::alt_type{};
                else
                    throw invalid_type(kUnitVariantDescription, "newtype variant");
            });
            return out;
        }
        if (v.is_object()) {
            if (v.size() != 1) throw invalid_value(kMapDescription, "map with a single key");
            auto it = v.begin();
            const std::size_t idx = lookup(it.key());
            with_alt(idx, [&](const auto& a) {
                using A = std::remove_cvref_t<decltype(a)>;
                using Alt = typename A::alt_type;
                if constexpr (A::is_unit) {
                    if (!it.value().is_null()) throw invalid_type(describe(it.value()), "unit");
                    out.value = Alt{};
                } else {
                    Alt alt{};
                    alt.value = Codec<decltype(alt.value)>::from_value(std::move(it.value()));
                    out.value = std::move(alt);
                }
            });
            return out;
        }
        throw invalid_type(describe(v), "string or map");
    }

    static T from_text(TextReader& r) {
        T out{};
        std::size_t found = 0;
        detail::enum_from_text(
            r,
            [&](std::string_view name) {
                found = lookup(name);
                return found;
            },
            [&](std::size_t idx) { return is_unit(idx); },
            [&](std::size_t idx) {
                with_alt(idx, [&](const auto& a) {
                    using A = std::remove_cvref_t<decltype(a)>;
                    using Alt = typename A::alt_type;
                    if constexpr (!A::is_unit) {
                        Alt alt{};
                        alt.value = Codec<decltype(alt.value)>::from_text(r);
                        out.value = std::move(alt);
                    }
                });
            });
        if (is_unit(found)) {
            with_alt(found, [&](const auto& a) {
                using A = std::remove_cvref_t<decltype(a)>;
                if constexpr (A::is_unit) out.value = typename A::alt_type{};
            });
        }
        return out;
    }

    template <class F>
    static void visit_active(const T& v, F&& f) {
        std::apply(
            [&](const auto&... a) {
                (
                    [&] {
                        using Alt = typename std::remove_cvref_t<decltype(a)>::alt_type;
                        if (auto* p = std::get_if<Alt>(&v.value)) f(a, *p);
                    }(),
                    ...);
            },
            desc.alts);
    }

    static void write(Writer& w, const T& v) {
        visit_active(v, [&](const auto& a, const auto& alt) {
            using A = std::remove_cvref_t<decltype(a)>;
            if constexpr (A::is_unit) {
                w.string(a.name);
            } else {
                w.begin_object();
                w.key(a.name);
                Codec<std::remove_cvref_t<decltype(alt.value)>>::write(w, alt.value);
                w.end_object();
            }
        });
    }

    static void debug(std::string& out, const T& v) {
        visit_active(v, [&](const auto& a, const auto& alt) {
            using A = std::remove_cvref_t<decltype(a)>;
            out += a.name;
            if constexpr (!A::is_unit) {
                out += "(";
                Codec<std::remove_cvref_t<decltype(alt.value)>>::debug(out, alt.value);
                out += ")";
            }
        });
    }
};

// ============================================================================================
// Entry points
// ============================================================================================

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
