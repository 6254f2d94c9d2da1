// AppError: the one error type of services and most commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace lumora {

class AppError {
public:
    // Variants in their fixed order.
    enum class Kind : std::uint8_t { Database = 0, Io, Keyring, Migration, Internal, RateLimit };

    AppError() = default;

    // --- Database: the SQL layer's messages -------------------------------------------------
    static AppError database(std::string message) { return {Kind::Database, std::move(message)}; }
    static AppError db_no_rows();
    static AppError db_engine(std::string_view engine_message);  // "error returned from database: …"
    static AppError db_pool_timeout();
    static AppError db_decode(std::string_view column, std::string_view detail);
    static AppError db_io(std::string_view detail);  // "error communicating with database: …"

    // --- Io -----------------------------------------------------------------------------------
    static AppError io(std::string message) { return {Kind::Io, std::move(message)}; }
    static AppError io(const std::error_code& ec);
    static AppError io_errno(int err);  // strerror text plus the OS code

    // --- Keyring --------------------------------------------------------------------------------
    static AppError keyring(std::string message) { return {Kind::Keyring, std::move(message)}; }
    static AppError keyring_no_entry();
    static AppError keyring_failure(std::string_view detail);
    static AppError keyring_access(std::string_view detail);

    // --- Migration ------------------------------------------------------------------------------
    static AppError migration(std::string message) { return {Kind::Migration, std::move(message)}; }
    static AppError migration_modified(std::int64_t version);
    static AppError migration_missing_in_resolved(std::int64_t version);
    static AppError migration_not_present(std::int64_t version);

    // --- Internal and RateLimit ---------------------------------------------------------------
    static AppError internal(std::string text) { return {Kind::Internal, std::move(text)}; }
    static AppError rate_limit(std::uint64_t seconds) {
        AppError e{Kind::RateLimit, {}};
        e.seconds_ = seconds;
        return e;
    }

    Kind kind() const noexcept { return kind_; }
    // The payload's own display text (the wrapped message, the Internal text, or the digits).
    std::string message() const;
    std::uint64_t retry_after_seconds() const noexcept { return seconds_; }

    // "Database error: …", "IO error: …", …, "Rate limit exceeded. Retry after N seconds".
    std::string display() const;
    // The page's error value: the display text as a JSON string.
    std::string to_json() const;
    // Variant name and payload: Internal("text \"quoted\""), RateLimit(30), Database("…").
    std::string debug() const;

    bool operator==(const AppError&) const = default;

private:
    AppError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}

    Kind kind_ = Kind::Internal;
    std::string message_;
    std::uint64_t seconds_ = 0;
};

template <class T>
using AppResult = Result<T, AppError>;

// The same failure as Internal with the error's own message, the way some commands report
// their database failures ("Internal error: error returned from database: …").
inline AppError as_internal(const AppError& e) { return AppError::internal(e.message()); }

// The result unchanged, or with its error turned as_internal.
template <class T>
AppResult<T> internal_on_error(AppResult<T> r) {
    if (r.ok()) return r;
    return Err{as_internal(r.error())};
}

}  // namespace lumora
