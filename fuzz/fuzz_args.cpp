// Argument decoding of every command: the first byte picks a command of the signature
// table, the rest is the call's JSON text. Each argument either decodes or fails with an
// "invalid args" text; a decoded value written back and read again (by the text reader)
// gives the same value. The same text also goes through the lecture-list filter reader.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/support/args_roundtrip.hpp"
#include "json/codec.hpp"
#include "types/args/library.hpp"
#include "types/args/take_arg.hpp"
#include "types/commands.hpp"

namespace {

using namespace lumora;

// The written form of `v` reads back to the same value (unless it holds an infinite float,
// which is written as null).
template <class A>
void check_round_trip(const A& v) {
    if (test::has_non_finite(v)) return;
    const std::string once = json::to_json(v);
    auto back = json::decode_text<A>(once);
    if (!back.ok()) std::abort();
    if (json::to_json(*back) != once) std::abort();
    if (json::debug_string(*back) != json::debug_string(v)) std::abort();
}

template <class A>
void check_arg(std::string_view cmd, std::string_view key, args::Payload& payload) {
    if constexpr (std::is_same_v<A, sig::State> || std::is_same_v<A, sig::App> || std::is_same_v<A, sig::Capture>) {
        return;
    } else {
        auto r = args::take_arg<A>(cmd, key, payload);
        if (!r.ok()) {
            if (r.error().rfind("invalid args `", 0) != 0) std::abort();
            return;
        }
        // A secret argument has no written form (no answer may carry it): nothing to round-trip.
        if constexpr (requires(json::Writer& w, const A& a) { json::Codec<A>::write(w, a); }) check_round_trip(*r);
    }
}

template <const auto& S, std::size_t... I>
void check_sig(args::Payload& payload, std::index_sequence<I...>) {
    using Args = typename std::remove_cvref_t<decltype(S)>::args;
    (check_arg<std::tuple_element_t<I, Args>>(S.name, S.keys[I], payload), ...);
}

template <std::size_t... I>
void check_command(std::size_t which, args::Payload& payload, std::index_sequence<I...>) {
    ((I == which
          ? (check_sig<std::get<I>(sig::all)>(
                 payload, std::make_index_sequence<std::remove_cvref_t<decltype(std::get<I>(sig::all))>::arity>{}),
             0)
          : 0),
     ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t which = data[0] % sig::kCommandCount;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (auto filter = args::parse_filter_query(text); filter.ok()) check_round_trip(*filter);
    auto parsed = json::parse(text);
    if (!parsed.ok()) return 0;
    args::Payload payload(std::move(*parsed));
    check_command(which, payload, std::make_index_sequence<sig::kCommandCount>{});
    return 0;
}
