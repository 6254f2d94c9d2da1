// The readers of model answers and stored values used by the one-shot AI questions: the
// folder question's response body and stored summaries, the teaching mode's reply, and the
// memory chat's stored vectors with their cosine. Pure functions of their input; none throws.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "types/records/search.hpp"

namespace lumora::chat {

inline constexpr std::string_view kFolderNotFound = "I couldn't find that information in this folder.";
inline constexpr std::string_view kTeachingNotFound = "I couldn't find that information in this lecture.";

// The summary a folder question reads from a lecture's intelligence content: the top-level
// "summary" string, else the "executive_summary" string (what the pipeline writes); none when
// the text is not JSON or has neither.
std::optional<std::string> folder_summary_of(std::string_view content_json);

// The answer in a generateContent response body, whatever its status: the first candidate's
// first part's text when it is a string, else kFolderNotFound. Error: the JSON reader's text
// for a body that is not JSON.
Result<std::string, std::string> read_folder_answer(std::string_view body);

// The model's reply as a GroundedAnswer: fences removed; the not-found sentence (confidence
// "low", no citations) when the cleaned reply holds "couldn't find that information" in any
// letter case; otherwise the JSON members with their defaults, or the raw reply with
// confidence "medium" when it is not JSON. Never fails.
records::GroundedAnswer read_teaching_reply(std::string_view raw, std::string_view persona);

// A stored embedding (`embedding_json`, a JSON array of numbers) as 32-bit floats: each
// number read as a double, then rounded to the nearest float (beyond the float range:
// ±infinity). None when the text is not an array of numbers. The common form (numbers,
// commas and JSON blank space) is read directly; anything else goes through the strict JSON
// reader, so both always agree.
std::optional<std::vector<float>> read_stored_vector(std::string_view text);
// The same into `out` (its storage reused); false, with `out` unspecified, when it does not read.
bool read_stored_vector_into(std::string_view text, std::vector<float>& out);
// The same through the strict JSON reader only.
std::optional<std::vector<float>> read_stored_vector_strict(std::string_view text);

// Cosine similarity in single precision, sums taken in index order; 0 when either vector's
// sum of squares is 0. Vectors of the same length.
float cosine_f32(std::span<const float> a, std::span<const float> b);

}  // namespace lumora::chat
