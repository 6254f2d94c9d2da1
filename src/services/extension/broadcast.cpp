#include "services/extension/broadcast.hpp"

namespace lumora::extension {

bool broadcast_to_extensions(std::string_view) { return false; }

}  // namespace lumora::extension
