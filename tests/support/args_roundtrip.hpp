// The round trip of an argument type: decode a generic value (the argument path), write the
// result with its field table (object form, main keys, null for absent), read that text back
// with the strict reader (the text path) and write again. Both writes must agree, and so
// must both debug forms. A mistake in a field table (a key, a kind or an optionality that
// the writer and the readers see differently) breaks it without restating the table.
//
// A floating-point value that became infinite (an f32 beyond its range) is written as null
// and cannot come back; values holding one are left out of the comparison.
//
// Header-only and free of the test framework, so the fuzz targets use it as well.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/codec.hpp"

namespace lumora::test {

template <class T>
struct NonFinite {
    static bool in(const T& v) {
        if constexpr (std::is_floating_point_v<T>)
            return !std::isfinite(v);
        else
            return false;
    }
};

template <class T>
bool has_non_finite(const T& v) {
    return NonFinite<T>::in(v);
}

template <class T>
struct NonFinite<std::optional<T>> {
    static bool in(const std::optional<T>& v) { return v && has_non_finite(*v); }
};
template <class T>
struct NonFinite<std::vector<T>> {
    static bool in(const std::vector<T>& v) {
        for (const auto& e : v)
            if (has_non_finite(e)) return true;
        return false;
    }
};
template <class V>
struct NonFinite<std::map<std::string, V>> {
    static bool in(const std::map<std::string, V>& m) {
        for (const auto& [k, v] : m)
            if (has_non_finite(v)) return true;
        return false;
    }
};
template <class A, class B>
struct NonFinite<std::pair<A, B>> {
    static bool in(const std::pair<A, B>& p) { return has_non_finite(p.first) || has_non_finite(p.second); }
};
template <class T>
requires json::RecordType<T>
struct NonFinite<T> {
    static bool in(const T& v) {
        return std::apply([&](const auto&... f) { return (has_non_finite(v.*(f.member)) || ...); },
                          json::Codec<T>::desc.fields);
    }
};
template <class T>
requires json::TaggedType<T>
struct NonFinite<T> {
    static bool in(const T& v) {
        return std::visit(
            [](const auto& alt) {
                using Alt = std::remove_cvref_t<decltype(alt)>;
                if constexpr (requires(const Alt& a) { a.value; })
                    return has_non_finite(alt.value);
                else
                    return false;
            },
            v.value);
    }
};

// Empty when `value` does not decode as T or when it round-trips; otherwise what differed.
template <class T>
std::string round_trip_failure(const json::Value& value) {
    auto first = json::decode<T>(value);
    if (!first.ok()) return {};
    if (has_non_finite(*first)) return {};
    const std::string written = json::to_json(*first);
    auto second = json::decode_text<T>(written);
    if (!second.ok()) return "written form " + written + " does not read back: " + second.error();
    const std::string rewritten = json::to_json(*second);
    if (rewritten != written) return "written " + written + ", read back and written " + rewritten;
    const std::string d1 = json::debug_string(*first), d2 = json::debug_string(*second);
    if (d1 != d2) return "debug form " + d1 + " became " + d2;
    return {};
}

}  // namespace lumora::test
