// Identifiers: UUID version 4 texts for new rows, and the check that an outside id may
// become part of a file name.
#pragma once

#include <string>
#include <string_view>

namespace lumora::ids {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case hexadecimal, from the kernel's CSPRNG.
std::string new_uuid_v4();

// An id may name a file or folder when it is not empty, not "." or "..", and holds no "/"
// and no NUL byte.
bool is_safe_path_component(std::string_view id);

}  // namespace lumora::ids
