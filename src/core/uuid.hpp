// Row ids: random UUID version 4 texts, hyphenated lower case, 36 characters.
#pragma once

#include <string>

namespace lumora {

std::string new_uuid_v4();

}  // namespace lumora
