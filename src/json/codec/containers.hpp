// Codecs of std::optional, std::vector, maps with text keys and std::pair, each over the
// codec of its elements. Include json/codec.hpp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/codec/base.hpp"
#include "json/error.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace lumora::json {

// Decodes, writes and prints optional values, lists, text-keyed maps and pairs by passing each
// element to the codec of its own type, so these containers can be nested in one another.
// from_value works on an already parsed value and moves elements out of it, while from_text takes
// them from the reader one by one in document order. Lists, maps and pairs test the outer JSON
// kind first, so a wrong kind fails before an element is decoded. Nothing is kept between calls: a
// DecodeError thrown by an element passes straight through and the partly built container is
// dropped.
template <class T>
struct Codec<std::optional<T>> {
    // The record codec looks for this name, not its value: finish() lets a missing field of such a
    // type pass, and debug() prints None for an empty secret one.
    static constexpr bool is_optional = true;
    static std::string label() { return "optional<" + Codec<T>::label() + ">"; }
    static std::string expecting() { return Codec<T>::expecting(); }
    static std::optional<T> from_value(Value&& v) {
        // Null is settled here, before T's codec sees it, so for a nested optional null gives an
        // empty outer optional, never an outer one holding an empty inner one.
        if (v.is_null()) return std::nullopt;
        return Codec<T>::from_value(std::move(v));
    }
    static std::optional<T> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        // One byte decides: a leading n must go on as null, and anything else is left unread for
        // T's codec. At the end of the text c is empty, so that case goes to T's codec too.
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
        // Elements are moved out one at a time, so if one fails, the earlier ones in v are already
        // moved from and v should not be decoded again.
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
                // The right side of an assignment is evaluated first, so a value that fails to
                // decode adds no entry. A repeated key overwrites: {"a":1,"a":2} ends with a = 2.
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
        // The first element is decoded before the length is tested again, so in a one-element
        // array a bad first element is reported rather than the length. Each index is used only
        // after the length has been shown to cover it.
        A a = Codec<A>::from_value(std::move(v[0]));
        if (len < 2) throw invalid_length(1, "a tuple of size 2");
        B b = Codec<B>::from_value(std::move(v[1]));
        // Extra elements are reported last: [1,2,3] decodes 1 and 2, then fails with length 3.
        if (len > 2) throw invalid_length(len, "fewer elements in array");
        return {std::move(a), std::move(b)};
    }
    static std::pair<A, B> from_text(TextReader& r) {
        if (detail::peek_value(r) != '[') throw r.peek_invalid_type("a tuple of size 2");
        return r.container(false, [&] {
            // One flag serves both next_element calls, so that the second call knows an element
            // came before it and a separator is due.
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

}  // namespace lumora::json
