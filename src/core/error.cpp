/*
 * Builds the fixed error texts and renders an AppError in its several forms. The named factories
 * only compose a message and pass it to the general factory of their kind, so the kind and the
 * text are all that is stored. Prefixes such as "Database error: " are added by display() and are
 * not part of the message, which lets as_internal wrap a message without doubling them.
 */
#include "core/error.hpp"

#include <cstring>

#include "json/writer.hpp"

namespace lumora {

AppError AppError::db_no_rows() {
    return database("no rows returned by a query that expected to return at least one row");
}
AppError AppError::db_engine(std::string_view engine_message) {
    return database("error returned from database: " + std::string(engine_message));
}
AppError AppError::db_pool_timeout() { return database("pool timed out while waiting for an open connection"); }
AppError AppError::db_decode(std::string_view column, std::string_view detail) {
    return database("error occurred while decoding column " + std::string(column) + ": " + std::string(detail));
}
AppError AppError::db_io(std::string_view detail) {
    return database("error communicating with database: " + std::string(detail));
}

AppError AppError::io(const std::error_code& ec) {
    // On Linux, error code 2 gives "No such file or directory (os error 2)".
    return io(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}
// Takes the errno value as an argument, so callers should save it before another call can
// overwrite it.
AppError AppError::io_errno(int err) { return io(std::error_code(err, std::generic_category())); }

AppError AppError::keyring_no_entry() { return keyring("No matching entry found in secure storage"); }
AppError AppError::keyring_failure(std::string_view detail) {
    return keyring("Platform secure storage failure: " + std::string(detail));
}
AppError AppError::keyring_access(std::string_view detail) {
    return keyring("Couldn't access platform secure storage: " + std::string(detail));
}

AppError AppError::migration_modified(std::int64_t v) {
    return migration("migration " + std::to_string(v) + " was previously applied but has been modified");
}
AppError AppError::migration_missing_in_resolved(std::int64_t v) {
    return migration("migration " + std::to_string(v) +
                     " was previously applied but is missing in the resolved migrations");
}
AppError AppError::migration_not_present(std::int64_t v) {
    return migration("migration " + std::to_string(v) + " is not present in the migration source");
}

std::string AppError::message() const {
    // A rate limit keeps its number in seconds_ and leaves message_ empty. With 30 seconds this
    // gives "30", so as_internal would display "Internal error: 30".
    if (kind_ == Kind::RateLimit) return std::to_string(seconds_);
    return message_;
}

std::string AppError::display() const {
    switch (kind_) {
        case Kind::Database: return "Database error: " + message_;
        case Kind::Io: return "IO error: " + message_;
        case Kind::Keyring: return "Keyring error: " + message_;
        case Kind::Migration: return "Migration error: " + message_;
        case Kind::Internal: return "Internal error: " + message_;
        case Kind::RateLimit: return "Rate limit exceeded. Retry after " + std::to_string(seconds_) + " seconds";
    }
    // Reached only if kind_ holds no listed value. The switch has no default, so a compiler can
    // warn when a new kind lacks a case.
    return message_;
}

// Only the display text is sent, so the page can tell kinds apart only by its prefix.
std::string AppError::to_json() const { return json::quote(display()); }

// Quoting the payload as JSON escapes quotes and line breaks, which keeps the payload's limits
// visible.
std::string AppError::debug() const {
    switch (kind_) {
        case Kind::Database: return "Database(" + json::quote(message_) + ")";
        case Kind::Io: return "Io(" + json::quote(message_) + ")";
        case Kind::Keyring: return "Keyring(" + json::quote(message_) + ")";
        case Kind::Migration: return "Migration(" + json::quote(message_) + ")";
        case Kind::Internal: return "Internal(" + json::quote(message_) + ")";
        case Kind::RateLimit: return "RateLimit(" + std::to_string(seconds_) + ")";
    }
    return {};
}

}  // namespace lumora
