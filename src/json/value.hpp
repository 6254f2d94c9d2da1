// The generic JSON value: nlohmann's tree. Its objects hold one value per key in
// ascending byte order of the keys, which is the order the argument decoders visit.
#pragma once

#include <nlohmann/json.hpp>

namespace lumora::json {

using Value = nlohmann::json;

// Depth limit of every parser: the outermost container is level 1; level 128 fails.
inline constexpr int kMaxDepth = 128;

}  // namespace lumora::json
