// Identifiers: UUID version 4 texts for new rows, and the check that an outside id may
// become part of a file name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::ids {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case hexadecimal, from the kernel's CSPRNG.
std::string new_uuid_v4();

// An id may name a file or folder when it is not empty, not "." or "..", and holds no "/"
// and no NUL byte.
bool is_safe_path_component(std::string_view id);

// The stricter rule for a session or lecture id that comes from the page or the browser
// extension and becomes one file name (Data/videos/{id}.webm, keyframes/{id}_{ms}.jpg, …):
// 1 to 200 bytes, not "." or "..", and no "/", backslash, ":", NUL or other control character
// (bytes below 0x20 and 0x7F).
inline constexpr std::size_t kMaxSessionIdBytes = 200;
bool is_valid_session_id(std::string_view id);

}  // namespace lumora::ids
