// Result<T, E>: a small expected-like type used by every service and command.
// (Our own, because clang 14 cannot compile libstdc++'s <expected>.)
//
// Which error channel each layer uses:
// - AppResult<T> (Result<T, AppError>, core/error.hpp) for everything that can fail in
//   services/, database/ and command bodies: the page receives the error's display text
//   ("Database error: …"). Always spelled AppResult<T>, never Result<T>. An error crosses
//   layers unchanged (LUMORA_TRY, LUMORA_CHECK); a command that must report a database
//   failure as Internal says so with internal_on_error().
// - Result<T, TextError>: only a command body whose failure the page receives as a text of
//   its own rather than an AppError (list_providers, the "not implemented" batch commands).
// - Result<T, std::string>: the base library's decoders of outside text and values (json/,
//   types/), whose text is the exact error the page sees, and the platform and shell layers,
//   whose failures are plain messages; whoever calls them into a service or command turns
//   the text into an AppError (usually AppError::internal) or logs it. Services do not
//   return it.
// - Exceptions report nothing expected. They are thrown inside the JSON codec only
//   (DecodeError, caught at json::decode / decode_text; EncodeError, caught where a command's
//   result is written) and for broken invariants the program cannot go on from (no random
//   bytes, a built-in version that does not parse). The dispatcher answers any exception
//   escaping a command body as "Internal error: …", so it is never a lost reply; the task
//   pool drops one escaping a task (a task handles its own errors).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumora {

class AppError;

// Wraps an error value so that `return Err{e};` is unambiguous even when T and E are the same type.
template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E = AppError>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    template <class U = T,
              std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                                   !std::is_same_v<std::remove_cvref_t<U>, E>,
                               int> = 0>
    Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}

    // Always a success, also when T and E are the same type.
    template <class... Args>
    explicit Result(std::in_place_t, Args&&... args) : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}

    template <class G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
    Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

    template <class U = T, std::enable_if_t<!std::is_same_v<U, E>, int> = 0>
    Result(const E& e) : v_(std::in_place_index<1>, e) {}
    template <class U = T, std::enable_if_t<!std::is_same_v<U, E>, int> = 0>
    Result(E&& e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(v_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(v_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
    Result(Err<G> e) : err_(std::move(e.error)), failed_(true) {}
    Result(const E& e) : err_(e), failed_(true) {}
    Result(E&& e) : err_(std::move(e)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    void value() const { assert(ok()); }

    E& error() & {
        assert(!ok());
        return err_;
    }
    const E& error() const& {
        assert(!ok());
        return err_;
    }
    E&& error() && {
        assert(!ok());
        return std::move(err_);
    }

private:
    E err_{};
    bool failed_ = false;
};

// A failure reported with a text of its own instead of an AppError (some commands do that);
// the page receives the text as a JSON string.
struct TextError {
    std::string text;
};

}  // namespace lumora

// Propagates the error of `expr` (a Result) from the enclosing function, otherwise binds its value.
//   LUMORA_TRY(auto rows, store.list(conn));
#define LUMORA_CONCAT_INNER(a, b) a##b
#define LUMORA_CONCAT(a, b) LUMORA_CONCAT_INNER(a, b)
#define LUMORA_TRY(decl, expr) LUMORA_TRY_IMPL(LUMORA_CONCAT(lumora_try_, __LINE__), decl, expr)
#define LUMORA_TRY_IMPL(tmp, decl, expr)                         \
    auto tmp = (expr);                                           \
    if (!tmp.ok()) return ::lumora::Err{std::move(tmp).error()}; \
    decl = std::move(tmp).value()
// Same for a Result<void>.
#define LUMORA_CHECK(expr)                                                                 \
    do {                                                                                   \
        auto lumora_check_r = (expr);                                                      \
        if (!lumora_check_r.ok()) return ::lumora::Err{std::move(lumora_check_r).error()}; \
    } while (0)
