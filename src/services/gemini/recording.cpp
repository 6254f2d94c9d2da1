// The verbatim transcript of an uploaded recording, model after model.
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "platform/http/status.hpp"
#include "services/ai/requests.hpp"
#include "services/gemini/detail.hpp"
#include "services/gemini/recording.hpp"

namespace lumora::gemini {

namespace {

// Asks one model after another to transcribe an uploaded file and returns the first answer that is
// not blank. The request body is built once and reused, since the model's name is only in the
// path. A failure moves on to the next model, and an error is returned only when the list is used
// up.
constexpr std::string_view kInstruction =
    "Please provide a complete, detailed, word-for-word transcript of the entire audio in this file. Transcribe all "
    "spoken dialogue and speech in full in its native script without summarizing or omitting anything.";

json::Value transcription_body(std::string_view file_uri) {
    json::Value parts = json::Value::array();
    parts.push_back({{"fileData", {{"mimeType", "audio/webm"}, {"fileUri", std::string(file_uri)}}}});
    parts.push_back({{"text", std::string(kInstruction)}});
    return {{"contents", json::Value::array({{{"parts", std::move(parts)}}})}};
}

}  // namespace

AppResult<std::string> transcribe_uploaded_recording(std::string_view key, std::string_view file_uri,
                                                     std::span<const std::string> models) {
    const auto rt = ai::runtime();
    const json::Value body = transcription_body(file_uri);
    // Set by error statuses alone: if each send fails, or `models` is empty, the final message
    // ends after "Last error: ".
    std::string last_error;
    for (const auto& model : models) {
        const auto request = detail::gemini_json_post(*rt, "/v1beta/models/" + model + ":generateContent", body, key);
        auto response = detail::send(*rt, request, rt->request_options());
        if (!response.ok()) continue;
        if (!ai::detail::is_success(response->status)) {
            last_error = "Status " + http::status_text(response->status);
            continue;
        }
        auto reply = json::parse(response->body);
        if (!reply.ok()) continue;
        const std::string text = detail::answer_text(*reply);
        const std::string_view trimmed = text::trim_white_space(text);
        // `trimmed` is a view into `text`, so it is copied out before `text` goes out of scope.
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return Err{AppError::internal("Audio transcription failed across all Gemini models. Last error: " + last_error)};
}

}  // namespace lumora::gemini
