#include "database/busy_retry.hpp"

#include <charconv>
#include <string>

namespace lumora::db {

bool is_busy(const AppError& error) {
    if (error.kind() != AppError::Kind::Database) return false;
    const std::string text = error.message();
    if (error == AppError::db_pool_timeout()) return true;
    // "error returned from database: (code: N) …" with the extended result code.
    constexpr std::string_view head = "error returned from database: (code: ";
    if (text.rfind(head, 0) != 0) return false;
    int code = 0;
    const char* begin = text.data() + head.size();
    if (std::from_chars(begin, text.data() + text.size(), code).ec != std::errc()) return false;
    const int primary = code & 0xff;
    return primary == 5 /* SQLITE_BUSY */ || primary == 6 /* SQLITE_LOCKED */;
}

}  // namespace lumora::db
