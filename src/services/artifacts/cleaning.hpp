// The stored form of a model's answer to an artifact prompt. Pure text work, no database, so
// the fuzz targets link it with the base library alone.
#pragma once

#include <string>
#include <string_view>

namespace lumora::artifacts {

// The content_json stored for the answer `answer`:
// - when the answer, white space trimmed (Unicode), begins with "{" or "[": the untrimmed
//   answer without every leading "```json", then every leading "```", then every trailing
//   "```", trimmed; when json::parse accepts that, it is the content byte for byte (never
//   re-encoded);
// - otherwise, and when it does not parse: wrap_answer(answer).
// So "{…}```" followed by a line feed keeps its fence, does not parse and is wrapped.
std::string artifact_content_of(std::string_view answer);

// {"content":<the whole answer as a JSON string>}: compact, characters beyond ASCII as UTF-8,
// invalid UTF-8 as U+FFFD.
std::string wrap_answer(std::string_view answer);

}  // namespace lumora::artifacts
