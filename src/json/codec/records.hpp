// Records: the field table of a struct (json::record, json::field and its options) and the
// one codec that decodes, writes and prints every described struct from it. Include
// json/codec.hpp.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/codec/base.hpp"
#include "json/error.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace lumora::json {

// Describes a struct as a constexpr table of keys and member pointers, and drives decoding,
// writing and debug printing from that one table. Decoding starts from a default-constructed T and
// overwrites only the members found in the input, so a member that may be absent keeps its initial
// value. For objects, match() turns a key into a field index, a bitset records which fields were
// seen, and finish() then checks the rest. Arrays are read by position, so the order of the table
// is part of the accepted format as well as of the output.
template <class T, class M>
struct Field {
    using record_type = T;
    using member_type = M;
    std::string_view key;
    M T::*member;
    std::string_view alias_key{};
    bool is_secret = false;
    bool has_default = false;

    // Each option returns a changed copy, which lets options be chained in a constant expression,
    // as in field(...).alias(...).secret().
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
    // The empty test matters: without it an empty key in the input would match every field that
    // has no alias.
    constexpr bool matches(std::string_view k) const { return k == key || (!alias_key.empty() && k == alias_key); }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
    return Field<T, M>{key, member};
}

// Reordering the fields changes the written key order and, for array input, which element goes to
// which member.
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

// Takes the same fields as record() but sets the flag that makes finish() accept any missing key
// and lets an array stop early.
template <class T, class... Fs>
constexpr Record<T, Fs...> record_with_defaults(std::string_view name, Fs... fields) {
    return Record<T, Fs...>{name, std::tuple<Fs...>(fields...), true};
}

template <class D>
struct is_record_desc : std::false_type {};
template <class T, class... Fs>
struct is_record_desc<Record<T, Fs...>> : std::true_type {};

// Asks only that describe() can be called with Tag<T>. Argument-dependent lookup also searches T's
// namespace, which is why the table can live next to the type.
template <class T>
concept Described = requires {
    describe(Tag<T>{});
};

template <class T>
concept RecordType = Described<T> && is_record_desc<std::remove_cvref_t<decltype(describe(Tag<T>{}))>>::value;

namespace detail {

// Tests whether the codec declares is_optional, so a new optional-like codec joins in by declaring
// it.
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

    // Returns the table position, or -1 for an unknown key. Once found is set no later field is
    // tested, so the earliest field wins if two accept the same key.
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
        // An index outside the table calls nothing, so callers must rule out -1 from match()
        // first.
        detail::with_field(desc.fields, idx, std::forward<F>(f), Seq{});
    }

    static std::string_view key_of(std::size_t idx) {
        std::string_view k;
        with_field(idx, [&](const auto& f) { k = f.key; });
        return k;
    }

    // Whether a field may be left out (missing key, or an array that ends before it).
    static bool may_be_left_out(std::size_t idx) {
        // An optional type does not count here, unlike in finish(). With a required field and then
        // an optional one, {"a":1} leaves the second empty, but the array [1] fails with length 1.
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
                        // Nothing is assigned here, as unseen members already hold what T{} gave
                        // them. The first missing required field in table order is the one
                        // reported.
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
                // Unknown keys are skipped, so input with additional fields still decodes.
                if (idx < 0) continue;
                // A key and its alias share one index, so giving both counts as a duplicate. The
                // error names the main key, whichever was used.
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
                    // With defaults for all fields the rest needs no check. Otherwise the loop
                    // goes on, since a later field may be required: with three fields, only the
                    // second having a default, a one-element array passes i = 1 and fails at i =
                    // 2.
                    if (desc.with_defaults) break;
                    if (may_be_left_out(i)) continue;
                    throw invalid_length(i, struct_with_elements(desc.name, N));
                }
                with_field(i, [&](const auto& f) {
                    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                    out.*(f.member) = Codec<M>::from_value(std::move(v[i]));
                });
            }
            // Tested after the fields are decoded, so a bad element is reported ahead of a surplus
            // one.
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
                        // The value of an unknown key still has to be consumed, or the next call
                        // to next_key would start in the middle of it.
                        r.ignore_value();
                        continue;
                    }
                    // Checked before the colon, so the second value of a repeated field is never
                    // decoded and cannot overwrite the first.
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
                        // The loop calls next_element again for each remaining field, so it must
                        // keep returning false once the array has ended.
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

    // Writes every field under its main key, never the alias, and includes empty optionals. The
    // secret flag has no effect here: secret values are written in full.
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
                            // An empty secret optional prints None, so the debug form shows
                            // whether a secret is set but not what it is. The test sits in if
                            // constexpr because other member types may not convert to bool.
                            if constexpr (detail::is_optional_member<M>()) {
                                if (!(v.*(f.member))) {
                                    out += "None";
                                    // Leaves only the lambda of this field; the fold then goes on
                                    // with the next one.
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
        // A record without fields still has first set and prints as "Name { }", the space coming
        // from the opening part; otherwise a space is added before the brace.
        out += first ? "}" : " }";
    }
};

}  // namespace lumora::json
