// Texts the folder features read from outside or from stored rows, as pure functions (no
// database, no logging), shared by the services and the fuzz targets:
// - the model's reply to the folder suggestion question, cleaned and read;
// - the tag list of a workspace note (`tags_json`) and its stored times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "types/records/ai_answers.hpp"

namespace lumora::records {

// The suggestion reply without its code fence, in four steps:
//   T = the reply without white space at both ends;
//   S = T without a leading "```json" when T has one, else the reply as received;
//   U = S without a trailing "```" when S has one, else the reply as received (so a fence
//       opened but never closed is not removed);
//   U without white space at both ends.
std::string_view clean_folder_suggestion_reply(std::string_view reply);

// The cleaned reply read as one JSON array of FolderSuggestion (the three keys required,
// others ignored, only white space after). The error is the JSON reader's text with its
// position.
Result<std::vector<FolderSuggestion>, std::string> read_folder_suggestion_reply(std::string_view reply);

// A stored `tags_json`: the strings of a JSON array of strings; anything else (not JSON,
// another value, one element that is not a string) gives the empty list.
std::vector<std::string> read_note_tags(std::string_view tags_json);

// A stored RFC 3339 date-time as milliseconds since the epoch (UTC), rounded down; 0 when it
// does not parse. Lenient where RFC 3339 allows it: "T", "t" or a blank between date and
// time, any number of fraction digits (beyond milliseconds they are dropped), the offset "Z",
// "z" or "+hh:mm"/"-hh:mm" (required). Seconds may be 60 (a leap second counts as the next).
std::int64_t read_note_time_ms(std::string_view text);

}  // namespace lumora::records
