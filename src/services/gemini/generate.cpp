// Cached text and multimodal generation, and the service the AI layer's Gemini branch uses.
#include <charconv>
#include <cmath>

#include "json/codec.hpp"
#include "platform/http/status.hpp"
#include "services/ai/requests.hpp"
#include "services/gemini/detail.hpp"
#include "services/gemini/service.hpp"

namespace lumora::gemini {

namespace {

// Answers a text or multimodal prompt from the response cache, or else asks Gemini and stores the
// answer. Both public functions build a hash and a JSON body and hand them to one shared routine,
// together with a constant set of log texts and a fallback API version. That routine looks in the
// cache, gets the key, sends, and then sorts the reply by status: a success is stored, a 404 for
// an unknown model tries other models, and a 429 ends at once. The service class holds no state
// and forwards to those functions.
constexpr std::string_view kRetryInfo = "type.googleapis.com/google.rpc.RetryInfo";

// What differs between the text and the multimodal operation.
struct Flavour {
    std::string_view error_log;      // "GEMINI TEXT API ERROR "
    std::string_view rate_log;       // the 429 line
    std::string_view fallback_log;   // the dynamic fallback's first line
    std::string_view retrying;       // after "Found supported model: {}"
    std::string_view version;        // of the fallback's list and retries
};

constexpr Flavour kText{"GEMINI TEXT API ERROR ",
                        "Rate limit hit (429). Immediately aborting to trigger AI provider fallback.",
                        "Attempting dynamic fallback to find available models...", ", retrying...", "v1beta"};
constexpr Flavour kMultimodal{"GEMINI MULTIMODAL API ERROR ",
                              "Rate limit hit (429) multimodal. Immediately aborting to trigger AI provider fallback.",
                              "Attempting dynamic fallback to find available models for multimodal...",
                              ", retrying multimodal...", "v1"};

bool is_media_type(std::string_view text) {
    return text.size() >= 6 && (text.starts_with("image/") || text.starts_with("audio/") || text.starts_with("video/"));
}

// Puts the media parts ahead of the prompt, which is the last part of the single content entry;
// with no media it is the only part. The model is not in the body, so the fallback can send the
// same body to other models.
json::Value request_body(std::string_view prompt, std::string_view system_prompt, std::span<const MediaPart> media) {
    json::Value parts = json::Value::array();
    for (const auto& item : media) {
        // Only `data` is tested: when it reads "image/png", the two texts are taken as swapped and
        // the other field is sent as the data.
        const bool swapped = is_media_type(item.data);
        const std::string& data = swapped ? item.mime_type : item.data;
        const std::string& mime = swapped ? item.data : item.mime_type;
        parts.push_back({{"inlineData", {{"data", data}, {"mimeType", mime}}}});
    }
    parts.push_back({{"text", std::string(prompt)}});
    return {{"contents", json::Value::array({{{"parts", std::move(parts)}}})},
            {"systemInstruction", {{"parts", json::Value::array({{{"text", std::string(system_prompt)}}})}}}};
}

// The wait a 429 reply asks for: 30 s unless a RetryInfo detail says otherwise (the last one
// that reads wins), as ceil(seconds) + 1, at least 1.
std::uint64_t retry_delay(std::string_view body) {
    // Kept when the body is not JSON, has no details array or holds no readable delay, so the
    // caller has a number to report in each case.
    std::uint64_t delay = 30;
    auto reply = json::parse(body);
    if (!reply.ok()) return delay;
    const json::Value* details = ai::detail::value_at(*reply, {"error", "details"});
    if (!details || !details->is_array()) return delay;
    for (const auto& detail : *details) {
        const json::Value* type = ai::detail::value_at(detail, {"@type"});
        const json::Value* wait = ai::detail::value_at(detail, {"retryDelay"});
        if (!type || !type->is_string() || type->get_ref<const std::string&>() != kRetryInfo) continue;
        if (!wait || !wait->is_string()) continue;
        std::string_view text = wait->get_ref<const std::string&>();
        if (!text.ends_with('s')) continue;
        text.remove_suffix(1);
        double seconds = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // The whole text has to be consumed, so "12xs" is refused. from_chars also reads "inf" and
        // "nan", which the finite test drops.
        if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(seconds)) continue;
        const double rounded = std::ceil(seconds) + 1;
        // "12.3s" gives ceil 13, plus 1, so 14; "-5s" gives -4, raised to 1. Casting a double
        // beyond the integer's range is undefined behaviour, so values from 1.8e19, just under the
        // 64-bit maximum, become UINT64_MAX without a cast.
        delay = rounded < 1 ? 1 : rounded >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(rounded);
    }
    return delay;
}

// The dynamic fallback after a 404 "is not found": each listed model that can generate, in
// list order, until one answers. None when none did.
std::optional<std::string> fallback_answer(const ai::Runtime& rt, const Flavour& f, const json::Value& body,
                                           const std::string& key) {
    rt.write_log(std::string(f.fallback_log));
    const std::string version = "/" + std::string(f.version);
    auto listed = detail::send(rt, detail::gemini_request(rt, "GET", version + "/models", key), rt.request_options());
    if (!listed.ok()) return std::nullopt;
    auto list = json::parse(listed->body);
    if (!list.ok()) return std::nullopt;
    const json::Value* models = ai::detail::value_at(*list, {"models"});
    if (!models || !models->is_array()) return std::nullopt;
    for (const auto& element : *models) {
        auto name = detail::generating_model_name(element);
        if (!name) continue;
        rt.write_log("Found supported model: " + *name + std::string(f.retrying));
        auto reply = detail::send(
            rt, detail::gemini_json_post(rt, version + "/models/" + *name + ":generateContent", body, key),
            rt.request_options());
        if (!reply.ok() || !ai::detail::is_success(reply->status)) continue;
        auto parsed = json::parse(reply->body);
        if (!parsed.ok()) continue;
        // The first 2xx reply that reads as JSON ends the search, even when it holds no text and
        // the answer is "".
        return detail::answer_text(*parsed);
    }
    return std::nullopt;
}

// `hash` has to be computed from the same inputs as `body` and `model`, since a cached entry is
// returned without comparing them.
AppResult<std::string> generate(const Flavour& f, const std::string& hash, const json::Value& body,
                                std::string_view model, db::Pool& pool) {
    LUMORA_TRY(auto cached, detail::cached_response(pool, hash));
    if (cached) return std::move(*cached);
    LUMORA_TRY(auto key, get_gemini_api_key(&pool));
    const auto rt = ai::runtime();

    // The first request uses v1beta for both flavours; `f.version` applies to the fallback alone.
    const std::string path = "/v1beta/models/" + std::string(model) + ":generateContent";
    LUMORA_TRY(auto response, detail::send(*rt, detail::gemini_json_post(*rt, path, body, key), rt->request_options()));
    if (ai::detail::is_success(response.status)) {
        auto reply = json::parse(response.body);
        if (!reply.ok()) return Err{AppError::internal(std::move(reply).error())};
        std::string answer = detail::answer_text(*reply);
        // Reached only after a 2xx reply was read as JSON, so error replies stay out of the cache.
        // The answer is returned without looking at how the insert went.
        detail::store_response(pool, hash, answer);
        return answer;
    }

    const std::string status = http::status_text(response.status);
    // `text` is the body with the key taken out, for the log and the error; the tests below read
    // the raw body instead.
    const std::string text = ai::detail::body_text(response.body, key);
    rt->write_log(std::string(f.error_log) + status + ": " + text);
    if (response.status == 404 && response.body.find("is not found") != std::string::npos) {
        // When no listed model answers, control drops to the last return, so the caller sees the
        // first model's 404 and not the fallback's failures.
        if (auto answer = fallback_answer(*rt, f, body, key)) return std::move(*answer);
    } else if (response.status == 429) {
        // The delay only goes into the error text; nothing waits or sends again here.
        const std::uint64_t delay = retry_delay(response.body);
        rt->write_log(std::string(f.rate_log));
        return Err{AppError::internal("API Rate Limit (429) hit. Retry delayed by " + std::to_string(delay) +
                                      " seconds.")};
    }
    return Err{AppError::internal("API Error " + status + ": " + text)};
}

class MediaService final : public ai::GeminiService {
public:
    AppResult<std::vector<std::string>> list_model_candidates(db::Pool& pool) override {
        return list_gemini_model_candidates(pool);
    }
    AppResult<std::string> generate_cached(std::string_view prompt, std::string_view system_prompt,
                                           std::string_view model, db::Pool& pool) override {
        return gemini_generate_cached(prompt, system_prompt, model, pool);
    }
    AppResult<std::string> generate_multimodal_cached(std::string_view prompt, std::string_view system_prompt,
                                                      std::span<const MediaPart> media, std::string_view model,
                                                      db::Pool& pool) override {
        return gemini_generate_multimodal_cached(prompt, system_prompt, media, model, pool);
    }
};

}  // namespace

AppResult<std::string> gemini_generate_cached(std::string_view prompt, std::string_view system_prompt,
                                              std::string_view model, db::Pool& pool) {
    return generate(kText, request_hash({prompt, system_prompt, model}), request_body(prompt, system_prompt, {}),
                    model, pool);
}

AppResult<std::string> gemini_generate_multimodal_cached(std::string_view prompt, std::string_view system_prompt,
                                                         std::span<const MediaPart> media, std::string_view model,
                                                         db::Pool& pool) {
    // The views point into the caller's strings and are used up by the hash call before this
    // function returns. Two media items give 3 + 4 = 7 entries.
    std::vector<std::string_view> texts = {prompt, system_prompt, model};
    for (const auto& item : media) {
        texts.push_back(item.data);
        texts.push_back(item.mime_type);
    }
    const std::string hash = request_hash(texts);
    return generate(kMultimodal, hash, request_body(prompt, system_prompt, media), model, pool);
}

}  // namespace lumora::gemini

namespace lumora::ai {

// Defined here because the class sits in this file's unnamed namespace; callers get it as the
// interface type.
std::shared_ptr<GeminiService> make_gemini_media_service() { return std::make_shared<gemini::MediaService>(); }

}  // namespace lumora::ai
