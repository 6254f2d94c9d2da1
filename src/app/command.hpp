// Commands: an invocation, its one-time reply, and the binding of a command body to its
// signature (src/types/commands.hpp).
//
// A body is a plain function whose parameters follow the signature's arguments in order:
// `DbState&` for sig::State, `const app::AppHandle&` for sig::App, `CaptureState&` for
// sig::Capture, and the decoded type (by value or const&) for every sent argument. It
// returns AppResult<T> or Result<T, TextError> (a failure text of its own; see
// core/result.hpp); AppResult<void> answers null. A group binds its bodies in one table, one
// line each, in src/commands/<feature>/commands.cpp:
//
//   const app::Binding kLibraryCommands[] = {
//       app::bind<sig::lectures_get, &lectures_get>(),
//       ...
//   };
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/context.hpp"
#include "services/capture/state.hpp"
#include "core/error.hpp"
#include "core/result.hpp"
#include "database/state.hpp"
#include "json/codec.hpp"
#include "types/args/take_arg.hpp"
#include "types/commands.hpp"

namespace lumora::app {

// Answers one call exactly once. If it is dropped unanswered (a task that unwound), it
// answers with an internal error, so the page never waits forever.
class Reply {
public:
    // ok: true with the result's JSON text, false with the error's JSON value.
    using Sink = std::function<void(bool ok, std::string json)>;

    Reply() = default;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    Reply(Reply&& o) noexcept : sink_(std::exchange(o.sink_, nullptr)) {}
    Reply& operator=(Reply&& o) noexcept {
        if (this != &o) {
            drop();
            sink_ = std::exchange(o.sink_, nullptr);
        }
        return *this;
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { drop(); }

    void ok(std::string json) { send(true, std::move(json)); }
    void fail(std::string json_value) { send(false, std::move(json_value)); }
    bool answered() const { return !sink_; }

private:
    void send(bool ok, std::string json) {
        if (auto s = std::exchange(sink_, nullptr)) s(ok, std::move(json));
    }
    void drop();
    Sink sink_;
};

struct Invocation {
    std::string name;
    args::Payload payload;
    Reply reply;
    std::shared_ptr<AppContext> ctx;
    std::string window = "main";  // label of the calling window
};

using Handler = void (*)(Invocation&);

struct Binding {
    std::string_view name;
    Handler handler;
};

// ---------------------------------------------------------------------------------------------
namespace detail {

inline std::string error_json(const AppError& e) { return e.to_json(); }
inline std::string error_json(const TextError& e) { return json::quote(e.text); }

template <class T, class E>
void answer(Reply& reply, Result<T, E>&& r) {
    if (!r.ok()) {
        reply.fail(error_json(r.error()));
        return;
    }
    if constexpr (std::is_void_v<T>) {
        reply.ok("null");
    } else if constexpr (std::is_same_v<T, json::RawJson>) {
        reply.ok(std::move(r->text));  // already compact JSON: handed over, not copied
    } else {
        std::string text;
        try {
            text = json::to_json(*r);
        } catch (const json::EncodeError& e) {
            reply.fail(json::quote(e.what()));
            return;
        }
        reply.ok(std::move(text));
    }
}

// Holds one decoded or injected argument until the body runs.
template <class A>
struct Arg {
    std::optional<A> value;
    bool read(Invocation& inv, std::string_view key) {
        auto r = args::take_arg<A>(inv.name, key, inv.payload);
        if (!r.ok()) {
            inv.reply.fail(json::quote(r.error()));
            return false;
        }
        value.emplace(std::move(*r));
        return true;
    }
    A&& get() { return std::move(*value); }
};

template <>
struct Arg<sig::State> {
    std::shared_ptr<DbState> state;
    bool read(Invocation& inv, std::string_view key) {
        state = inv.ctx ? inv.ctx->db() : nullptr;
        if (!state) {
            inv.reply.fail(json::quote(args::state_not_managed(key, inv.name)));
            return false;
        }
        return true;
    }
    DbState& get() { return *state; }
};

template <>
struct Arg<sig::Capture> {
    std::shared_ptr<CaptureState> state;
    bool read(Invocation& inv, std::string_view key) {
        state = inv.ctx ? inv.ctx->capture() : nullptr;
        if (!state) {
            inv.reply.fail(json::quote(args::state_not_managed(key, inv.name)));
            return false;
        }
        return true;
    }
    CaptureState& get() { return *state; }
};

template <>
struct Arg<sig::App> {
    AppHandle handle;
    bool read(Invocation& inv, std::string_view) {
        handle = AppHandle(inv.ctx, inv.window);
        return true;
    }
    const AppHandle& get() { return handle; }
};

// Reads every argument in declaration order; the first failure answers the call.
template <const auto& S, std::size_t... I>
bool read_all(Invocation& inv, auto& holders, std::index_sequence<I...>) {
    bool ok = true;
    ((ok = ok && std::get<I>(holders).read(inv, S.keys[I])), ...);
    return ok;
}

template <class Tuple>
struct holders_of;
template <class... A>
struct holders_of<std::tuple<A...>> {
    using type = std::tuple<Arg<A>...>;
};
template <const auto& S>
using Holders = typename holders_of<typename std::remove_cvref_t<decltype(S)>::args>::type;

template <class F>
struct fn_traits;
template <class R, class... P>
struct fn_traits<R (*)(P...)> {
    using result = R;
    using params = std::tuple<P...>;
};

// Whether a body parameter of type P can take the signature's argument A.
template <class A, class P>
constexpr bool param_matches() {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<A, sig::State>)
        return std::is_same_v<D, DbState> && std::is_lvalue_reference_v<P>;
    else if constexpr (std::is_same_v<A, sig::Capture>)
        return std::is_same_v<D, CaptureState> && std::is_lvalue_reference_v<P>;
    else if constexpr (std::is_same_v<A, sig::App>)
        return std::is_same_v<D, AppHandle>;
    else
        return std::is_same_v<D, A> && (!std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>);
}

template <class Args, class Params, std::size_t... I>
constexpr bool params_match(std::index_sequence<I...>) {
    return ((param_matches<std::tuple_element_t<I, Args>, std::tuple_element_t<I, Params>>()) && ...);
}

}  // namespace detail

// The handler of a command whose body is `F`.
template <const auto& S, auto F>
void bound(Invocation& inv) {
    using SigT = std::remove_cvref_t<decltype(S)>;
    detail::Holders<S> holders;
    if (!detail::read_all<S>(inv, holders, std::make_index_sequence<SigT::arity>{})) return;
    auto result = std::apply([](auto&... h) { return F(h.get()...); }, holders);
    detail::answer(inv.reply, std::move(result));
}

// The handler of a command without a body: reads its arguments, then answers
// "Internal error: not implemented: {name}".
template <const auto& S>
void not_implemented(Invocation& inv) {
    using SigT = std::remove_cvref_t<decltype(S)>;
    detail::Holders<S> holders;
    if (!detail::read_all<S>(inv, holders, std::make_index_sequence<SigT::arity>{})) return;
    inv.reply.fail(AppError::internal("not implemented: " + std::string(S.name)).to_json());
}

template <const auto& S, auto F>
constexpr Binding bind() {
    using SigT = std::remove_cvref_t<decltype(S)>;
    using Traits = detail::fn_traits<decltype(F)>;
    static_assert(std::tuple_size_v<typename Traits::params> == SigT::arity,
                  "the body's parameters must follow the command's signature");
    static_assert(
        detail::params_match<typename SigT::args, typename Traits::params>(std::make_index_sequence<SigT::arity>{}),
        "a parameter type of the body does not match the command's signature");
    return Binding{S.name, &bound<S, F>};
}

}  // namespace lumora::app
