// Enumerations: plain ones (json::enumeration of json::variant names) and those whose
// variants may carry data (json::tagged of json::alt). Include json/codec.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/codec/base.hpp"
#include "json/codec/records.hpp"
#include "json/error.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace lumora::json {

// Maps names in JSON to C++ enumerators, or to the alternatives of a std::variant, using a
// constexpr table that describe() returns for the type. The concepts look at the kind of table and
// so select the plain or the tagged codec. Both codecs turn a name into a table index with
// lookup() and share enum_from_text for reading text; the tagged one then uses the index to reach
// the matching alternative type. A variant without data is written as a bare string and one with
// data as an object with a single key, and decoding also accepts {"name": null} for the former.
template <class E>
struct EnumVariant {
    std::string_view name;
    E value;
};

// E is deduced from the enumerator, so a table entry needs no explicit type.
template <class E>
constexpr EnumVariant<E> variant(std::string_view name, E value) {
    return {name, value};
}

// Table order matters only when two entries share a name or a value: lookup() and name_of() both
// stop at the first match.
template <class E, std::size_t N>
struct Enumeration {
    std::string_view name;
    std::array<EnumVariant<E>, N> variants;
};

// E is given by the caller and N is the number of variants passed, so the array always fits the
// list exactly.
template <class E, class... V>
constexpr Enumeration<E, sizeof...(V)> enumeration(std::string_view name, V... variants) {
    return {name, {variants...}};
}

// Tells an enumeration table from the other table kinds. Since a described type has one table, at
// most one of the enumeration, tagged and record codecs can match it.
template <class D>
struct is_enum_desc : std::false_type {};
template <class E, std::size_t N>
struct is_enum_desc<Enumeration<E, N>> : std::true_type {};

// Described comes first because the second half is then not formed for a type without describe(),
// and the concept is simply false.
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
    // The short form, a bare name. It can only stand for a variant without data, so a known name
    // that needs data still fails after the lookup.
    if (*c == '"') {
        r.eat_char();
        std::size_t idx;
        std::string name = r.parse_str();
        // lookup() knows nothing of the reader and throws without a position, so the error is
        // caught here and given the reader's position before it goes on.
        try {
            idx = lookup(name);
        } catch (DecodeError& e) { throw r.fix_position(std::move(e)); }
        if (!is_unit(idx)) throw invalid_type(kUnitVariantDescription, "newtype variant");
        return;
    }
    // Only a string or an object can hold a variant, so a number, an array or a bare null stops
    // here.
    if (*c != '{') throw r.peek_error(kExpectedSomeValue);
    r.enter();
    std::size_t idx;
    {
        auto k = r.parse_whitespace();
        if (!k) throw r.peek_error(kEofWhileParsingValue);
        // An empty object fails at this test, because the next byte is the closing brace and not
        // the quote of a key.
        if (*k != '"') throw r.peek_invalid_type("variant identifier");
        r.eat_char();
        std::string name = r.parse_str();
        try {
            idx = lookup(name);
        } catch (DecodeError& e) { throw r.fix_position(std::move(e)); }
    }
    r.parse_object_colon();
    // The long form of a variant without data must carry null: {"Summary": null} is accepted and
    // {"Summary": 1} fails as not a unit.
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
    // Exactly one key is allowed. After the value in {"a":1,"b":2} the next byte is a comma, not
    // the closing brace, so the object is rejected without reading the second key.
    auto e = r.parse_whitespace();
    if (!e) throw r.error("EOF while parsing an object");
    if (*e != '}') throw r.error(kExpectedSomeValue);
    r.eat_char();
}

}  // namespace detail

template <EnumType E>
struct Codec<E> {
    // Evaluated at compile time, so describe() must be constexpr and declared before this codec is
    // first used for E.
    static constexpr auto desc = describe(Tag<E>{});
    static constexpr std::size_t N = desc.variants.size();

    static std::string label() { return std::string(desc.name); }
    static std::string expecting() { return "string or map"; }

    // Linear search with an exact, case-sensitive comparison. The list of names is built only
    // after the search fails, to let the error show the accepted ones.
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
            // The size is tested before begin() is read, which keeps an empty object from being
            // dereferenced.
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
        // Every variant here is a unit, so the data callback has nothing to do. The index is kept
        // in found because enum_from_text returns nothing.
        detail::enum_from_text(
            r,
            [&](std::string_view name) {
                found = lookup(name);
                return found;
            },
            [](std::size_t) { return true; }, [](std::size_t) {});
        return desc.variants[found].value;
    }

    // An enumerator that is not in the table gives an empty view, so each value that may be
    // written needs an entry.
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
    // Decided by the mere presence of a member called value, whatever its type. Adding such a
    // member to an empty struct changes its JSON from a string to an object.
    static constexpr bool is_unit = !requires(Alt a) { a.value; };
};

// Alt is named explicitly and T stays void by default: alt<scope::Lecture>("lecture") gives an
// Alternative<void, scope::Lecture>.
template <class Alt, class T = void>
constexpr Alternative<T, Alt> alt(std::string_view name) {
    return {name};
}

// The alternatives have different types, so they sit in a tuple and not in an array, and an index
// known only at run time has to go through with_alt.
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

    // Copies the names out of the tuple in declaration order, so the index returned is also the
    // tuple position that with_alt expects.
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
        // The callback is compiled for every alternative though it runs for one. That is why
        // callbacks that touch alt.value guard it with if constexpr.
        detail::with_field(desc.alts, idx, std::forward<F>(f), Seq{});
    }

    static bool is_unit(std::size_t idx) {
        bool u = false;
        with_alt(idx, [&](const auto& a) { u = std::remove_cvref_t<decltype(a)>::is_unit; });
        return u;
    }

    static T from_value(Value&& v) {
        // T must be default-constructible. The alternative it starts with is only a placeholder,
        // replaced on each path that returns.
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
                    // The payload type is taken from the member itself, so changing the type of
                    // value in the struct changes the codec used without touching the table.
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
                // Runs while the reader stands on the payload, before the closing brace is
                // checked. If that later check throws, out is dropped with the value already
                // stored in it.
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
        // enum_from_text makes no callback for a unit variant, so its alternative is stored here.
        // For "library" found is its index and out.value becomes that empty struct; for a variant
        // with data read_data has already filled out.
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
        // Tries each listed type against the variant. A type must be listed once: left out, f is
        // never called and nothing is written; listed under two names, f runs twice.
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
                // The payload goes through its own codec, so a record inside a variant is written
                // as a nested object under the variant's name.
                Codec<std::remove_cvref_t<decltype(alt.value)>>::write(w, alt.value);
                w.end_object();
            }
        });
    }

    static void debug(std::string& out, const T& v) {
        visit_active(v, [&](const auto& a, const auto& alt) {
            using A = std::remove_cvref_t<decltype(a)>;
            // Prints the name used in JSON, not the C++ type, and the payload in brackets. The
            // payload's own debug form still hides its secret fields.
            out += a.name;
            if constexpr (!A::is_unit) {
                out += "(";
                Codec<std::remove_cvref_t<decltype(alt.value)>>::debug(out, alt.value);
                out += ")";
            }
        });
    }
};

}  // namespace lumora::json
