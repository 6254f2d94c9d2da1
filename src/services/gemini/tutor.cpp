// Tutor actions: one Gemini answer on a piece of a lecture, cached in `ai_cache`.
#include "json/codec.hpp"
#include "platform/http/status.hpp"
#include "services/ai/requests.hpp"
#include "services/gemini/detail.hpp"
#include "services/gemini/service.hpp"

namespace lumora::gemini {

namespace {

using namespace std::chrono_literals;

constexpr int kRetries = 2;  // so at most three sends, 3 s apart

// The match is exact, and an unknown action is no error: "Math" gets the general instruction at
// the end. The returned view points at a literal and needs no owner.
std::string_view instruction_for(std::string_view action) {
    static constexpr std::pair<std::string_view, std::string_view> kInstructions[] = {
        {"math", "Explain the mathematical intuition behind this:"},
        {"visual", "Explain how you would visualize this concept:"},
        {"explain", "Explain the following in detail:"},
        {"simplify", "Simplify this concept so a beginner can understand it:"},
        {"examples", "Provide concrete examples for the following:"},
        {"exam_prep", "Explain this from the perspective of preparing for a difficult exam:"},
        {"explain_code", "Explain this code snippet line by line, focusing on its purpose in the lecture:"},
        {"explain_formula",
         "Explain this mathematical formula, define all its variables, and describe its intuition:"},
    };
    for (const auto& [type, text] : kInstructions)
        if (type == action) return text;
    return "Explain the following:";
}

// The newest finished lecture intelligence summary's grounding text, if the lecture has one.
AppResult<std::optional<std::string>> intelligence_context(db::Pool& pool, const std::string& lecture_id) {
    // A failed query leaves the function here as an error; a lecture without such a row gives an
    // empty optional instead.
    LUMORA_TRY(auto stored, detail::first_text(pool,
                                               "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ? AND "
                                               "artifact_type = 'lecture_intelligence' AND status = 'done' "
                                               "ORDER BY version DESC LIMIT 1",
                                               lecture_id));
    // Empty tells run_tutor_action to fall back to the lecture's own text.
    if (!stored) return stored;
    auto parsed = json::parse(*stored);
    // Prefers the `ai_chat_context` string. If the stored text is not JSON or lacks that string,
    // the whole stored text serves as context.
    if (parsed.ok())
        if (const json::Value* context = ai::detail::value_at(*parsed, {"ai_chat_context"}); context && context->is_string())
            return std::optional<std::string>(context->get<std::string>());
    return stored;
}

}  // namespace

// The order saves work: the cache is read before the context is loaded and the key is fetched, so
// a cached answer needs neither a key nor the network.
AppResult<std::string> run_tutor_action(db::Pool* pool, const args::TutorActionInput& input,
                                        LectureTextSource& source) {
    if (!pool) return Err{AppError::internal("Database is not available")};
    const std::string target_id = input.targetId.value_or("");
    const std::string target_text = input.targetText.value_or("");
    const std::string prompt = std::string(instruction_for(input.actionType)) + "\n\n" + target_text;
    // The hash takes in the lecture, action, target id and target text, but not the grounding
    // context. A newer summary alone therefore does not lead to a new answer.
    const std::string hash = request_hash({input.lectureId, input.actionType, target_id, target_text});

    LUMORA_TRY(auto cached, detail::cached_response(*pool, hash));
    // An empty cached answer counts as a miss, so the question is sent again.
    if (cached && !cached->empty()) return std::move(*cached);

    LUMORA_TRY(auto context, intelligence_context(*pool, input.lectureId));
    // The lecture text is loaded only when no summary exists. After this block `context` holds a
    // value, which the dereference below relies on.
    if (!context) {
        LUMORA_TRY(auto payload, source.lecture_text(*pool, input.lectureId));
        context = std::move(payload);
    }
    const std::string system_text =
        "You are an expert AI Tutor. Use the provided lecture intelligence to ground your explanation. LECTURE "
        "CONTENT:\n" +
        *context;

    LUMORA_TRY(auto key, get_gemini_api_key(pool));
    const auto rt = ai::runtime();
    // The question goes in as the user's turn and the lecture as the system instruction, which
    // keeps the grounding apart from what is asked.
    const json::Value body = {
        {"contents", json::Value::array({{{"parts", json::Value::array({{{"text", prompt}}})}, {"role", "user"}}})},
        {"systemInstruction", {{"parts", json::Value::array({{{"text", system_text}}})}}}};
    const http::Request request =
        detail::gemini_json_post(*rt, "/v1beta/models/gemini-2.0-flash:generateContent", body, key);
    // Ends by returning: on success, on a status not worth repeating, or when the retries are used
    // up. Three 503 answers in a row mean two waits and then the error. A failed send returns at
    // once through LUMORA_TRY and is not repeated.
    for (int retries = 0;;) {
        LUMORA_TRY(auto response, detail::send(*rt, request, rt->request_options()));
        if (ai::detail::is_success(response.status)) {
            auto reply = json::parse(response.body);
            if (!reply.ok()) return Err{AppError::internal(std::move(reply).error())};
            std::string answer = detail::answer_text(*reply);
            detail::store_response(*pool, hash, answer);
            return answer;
        }
        // Rate limiting and server errors may pass with time; others, such as 400 or 403, are
        // returned at once.
        const bool retryable = response.status == 429 || (response.status >= 500 && response.status <= 599);
        if (retryable && retries < kRetries) {
            ++retries;
            rt->wait(3s);
            continue;
        }
        return Err{AppError::internal("API Error " + http::status_text(response.status) + ": " +
                                      ai::detail::body_text(response.body, key))};
    }
}

}  // namespace lumora::gemini
