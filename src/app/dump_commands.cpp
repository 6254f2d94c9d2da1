/*
 * Builds the listing at compile-time-known types: the signature table is unrolled by index
 * sequences, one text line per command, while the same pass collects lines for the types its
 * arguments reach. Command lines go straight to the output string; type lines gather in a sorted
 * set that also marks which types were already walked. The set is appended once the commands are
 * done.
 */
#include "app/dump_commands.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/codec.hpp"
#include "types/commands.hpp"

namespace lumora::app {
namespace {

// Lines describing the records and enumerations met, sorted; each type is walked once.
using TypeLines = std::set<std::string>;

// Fallback for types that match no specialisation below: they have no line of their own, and their
// label in the using line is all that shows.
template <class T>
struct Walk {
    static void add(TypeLines&) {}
};

// `Walk<T>` is resolved when this is instantiated, so the specialisations below may refer to each
// other and to themselves through it.
template <class T>
void walk(TypeLines& out) {
    Walk<T>::add(out);
}

// Containers add no line; they pass on to what they hold, so an optional vector of records still
// reaches the record.
template <class T>
struct Walk<std::optional<T>> {
    static void add(TypeLines& out) { walk<T>(out); }
};
template <class T>
struct Walk<std::vector<T>> {
    static void add(TypeLines& out) { walk<T>(out); }
};
// The key is a string in every match, so just the value type can lead to more lines.
template <class V>
struct Walk<std::map<std::string, V>> {
    static void add(TypeLines& out) { walk<V>(out); }
};
template <class A, class B>
struct Walk<std::pair<A, B>> {
    static void add(TypeLines& out) {
        walk<A>(out);
        walk<B>(out);
    }
};

// Writes the record's own line first and then visits its field types. A field shows as its key,
// then an alias and a secret mark if it has them, then its type label.
template <class T>
requires json::RecordType<T>
struct Walk<T> {
    static void add(TypeLines& out) {
        constexpr auto& desc = json::Codec<T>::desc;
        std::string line = "record " + std::string(desc.name);
        if (desc.with_defaults) line += " with defaults";
        line += " {";
        bool first = true;
        // The comma fold calls the inner lambda once per field, left to right, which keeps
        // declaration order; `first` picks the separator.
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                        line += first ? " " : ", ";
                        first = false;
                        line += f.key;
                        if (!f.alias_key.empty()) line += " (alias " + std::string(f.alias_key) + ")";
                        if (f.is_secret) line += " (secret)";
                        line += ": " + json::Codec<M>::label();
                    }(),
                    ...);
            },
            desc.fields);
        line += first ? "}" : " }";
        // Inserting before the fields are walked is what ends the recursion: a record that
        // contains itself finds its line present and returns here.
        if (!out.insert(std::move(line)).second) return;
        std::apply([&](const auto&... f) { (walk<typename std::remove_cvref_t<decltype(f)>::member_type>(out), ...); },
                   desc.fields);
    }
};

template <class T>
requires json::EnumType<T>
struct Walk<T> {
    static void add(TypeLines& out) {
        constexpr auto& desc = json::Codec<T>::desc;
        std::string line = "enum " + std::string(desc.name) + " {";
        for (std::size_t i = 0; i < desc.variants.size(); ++i) {
            line += i ? ", " : " ";
            line += desc.variants[i].name;
        }
        line += desc.variants.empty() ? "}" : " }";
        out.insert(std::move(line));
    }
};

// Like a record, but over alternatives: one that carries a value shows its label in parentheses, a
// unit one just its name.
template <class T>
requires json::TaggedType<T>
struct Walk<T> {
    static void add(TypeLines& out) {
        constexpr auto& desc = json::Codec<T>::desc;
        std::string line = "enum " + std::string(desc.name) + " {";
        bool first = true;
        std::apply(
            [&](const auto&... a) {
                (
                    [&] {
                        using A = std::remove_cvref_t<decltype(a)>;
                        line += first ? " " : ", ";
                        first = false;
                        line += a.name;
                        // A unit alternative must not reach the `value` expression, so the test
                        // has to be made at compile time.
                        if constexpr (!A::is_unit) {
                            using D = decltype(std::declval<typename A::alt_type>().value);
                            line += "(" + json::Codec<D>::label() + ")";
                        }
                    }(),
                    ...);
            },
            desc.alts);
        line += first ? "}" : " }";
        // The same stop as for records, needed when an alternative's value leads back to this
        // type.
        if (!out.insert(std::move(line)).second) return;
        std::apply(
            [&](const auto&... a) {
                (
                    [&] {
                        using A = std::remove_cvref_t<decltype(a)>;
                        if constexpr (!A::is_unit) walk<decltype(std::declval<typename A::alt_type>().value)>(out);
                    }(),
                    ...);
            },
            desc.alts);
    }
};

// The injected kinds are matched first, so no codec is asked for them.
template <class A>
std::string arg_label() {
    if constexpr (std::is_same_v<A, sig::State>)
        return "injected DbState";
    else if constexpr (std::is_same_v<A, sig::App>)
        return "injected AppHandle";
    else if constexpr (std::is_same_v<A, sig::Capture>)
        return "injected CaptureState";
    else
        return json::Codec<A>::label();
}

template <class A>
void walk_arg(TypeLines& types) {
    if constexpr (!std::is_same_v<A, sig::State> && !std::is_same_v<A, sig::App> && !std::is_same_v<A, sig::Capture>)
        walk<A>(types);
}

// `I` indexes both the keys and the argument tuple, so the two must run in parallel. `S` is a
// reference template parameter, which lets its argument types be read at compile time.
template <const auto& S, std::size_t... I>
void command_line(std::string& out, TypeLines& types, std::index_sequence<I...>) {
    using Args = typename std::remove_cvref_t<decltype(S)>::args;
    out += S.name;
    out += "(";
    ((out += (I ? ", " : ""), out += S.keys[I], out += ": ", out += arg_label<std::tuple_element_t<I, Args>>(),
      walk_arg<std::tuple_element_t<I, Args>>(types)),
     ...);
    out += ")\n";
}

template <std::size_t... I>
void all_commands(std::string& out, TypeLines& types, std::index_sequence<I...>) {
    (command_line<std::get<I>(sig::all)>(
         out, types, std::make_index_sequence<std::remove_cvref_t<decltype(std::get<I>(sig::all))>::arity>{}),
     ...);
}

}  // namespace

std::string dump_commands() {
    std::string out;
    TypeLines types;
    all_commands(out, types, std::make_index_sequence<sig::kCommandCount>{});
    // Read from a text argument (lectures_list's filterJson) rather than from the arguments.
    walk<args::FilterQuery>(types);
    out += "\n";
    // The set orders whole lines, so the "enum" lines come before the "record" lines.
    for (const auto& line : types) {
        out += line;
        out += "\n";
    }
    return out;
}

}  // namespace lumora::app
