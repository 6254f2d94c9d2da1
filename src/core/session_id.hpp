// The rule for the ids that the browser extension sends and that name its recording and
// snapshot files.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumora::ids {

// A single plain path component: not empty, not "." or "..", no "/", backslash or ":", no
// control character (NUL and DEL included), at most 200 bytes.
inline constexpr std::size_t kMaxSessionIdBytes = 200;
bool is_session_file_id(std::string_view id);

}  // namespace lumora::ids
