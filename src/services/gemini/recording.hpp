// The verbatim transcript of a recording already uploaded to the Gemini Files service (the
// end-of-recording pipeline's transcription). Runtime, key header and time-outs as in
// service.hpp; blocks until its requests end.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::gemini {

// The models tried when the candidates list gives none, in order.
inline constexpr std::string_view kRecordingTranscriptionModels[] = {
    "gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest",
    "gemini-3.7-flash",      "gemini-2.0-flash", "gemini-1.5-flash"};

// Asks each model in turn for a verbatim transcript of the uploaded file `file_uri` (sent as
// "audio/webm" with the fixed instruction, no system text): POST
// {gemini}/v1beta/models/{model}:generateContent with `key` in its header, the runtime's
// time-out, no retry. The first non-blank candidates[0].content.parts[0].text, trimmed of
// white space, is the answer. A reply outside 200-299 sets the last error to "Status {code
// reason}"; a failed send, a body that is not JSON and a missing or blank text move on and
// keep it. Error (Internal): "Audio transcription failed across all Gemini models. Last error:
// {last error}" once the list is used up.
AppResult<std::string> transcribe_uploaded_recording(std::string_view key, std::string_view file_uri,
                                                     std::span<const std::string> models);

}  // namespace lumora::gemini
