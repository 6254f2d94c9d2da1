/*
 * Scans the id's bytes and stops at the first forbidden one; bytes from 0x80 up pass, so UTF-8 ids
 * are accepted.
 */
#include "core/session_id.hpp"

namespace lumora::ids {

bool is_session_file_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxSessionIdBytes || id == "." || id == "..") return false;
    for (char ch : id) {
        // Where char is signed, bytes from 0x80 up would otherwise be negative and fail the < 0x20
        // test.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace lumora::ids
