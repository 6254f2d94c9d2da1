// Media upload and text embeddings.
#include <cerrno>
#include <cstdio>

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "platform/http/status.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"
#include "services/gemini/detail.hpp"
#include "services/gemini/service.hpp"

namespace lumora::gemini {

namespace {

using namespace std::chrono_literals;
using ai::detail::is_success;

// At most five sends, with 150 s of waiting in between.
constexpr int kUploadRetries = 4;           // waits 15, 30, 45, 60 s
// Counted over the whole polling of one file and not reset by a good reply; the waits add up to
// 150 s, which also count towards kProcessingLimit.
constexpr int kStatusRateLimitRetries = 5;  // waits 10, 20, 30, 40, 50 s
// At most four sends, so up to 180 s of waiting; embed_query_gemini passes 0 instead.
constexpr int kEmbeddingRetries = 3;        // each 60 s
constexpr auto kPollInterval = 5s;
constexpr auto kProcessingLimit = 300s;

// Too many requests and server errors may pass with time; other statuses, such as 400 or 403,
// would come back the same and are reported at once.
bool is_retryable(long status) { return status == 429 || (status >= 500 && status <= 599); }

// The file can be opened for reading; else its reading error, before anything is sent.
AppResult<void> check_readable(const std::filesystem::path& path) {
    std::error_code ec;
    // Directories are tested first because fopen in read mode can succeed on one, and the failure
    // would show only during the upload. The error_code form does not throw; a missing path gives
    // false here and gets its error from fopen.
    if (std::filesystem::is_directory(path, ec)) return Err{AppError::internal(AppError::io_errno(EISDIR).message())};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // errno is read straight after the failed fopen, before another call can change it.
    if (!f) return Err{AppError::internal(AppError::io_errno(errno).message())};
    std::fclose(f);
    return {};
}

// The upload, sent again after 429 and 5xx; its reply's file URI and name.
AppResult<std::pair<std::string, std::string>> send_upload(const ai::Runtime& rt, const std::filesystem::path& path,
                                                           std::string_view mime_type, const std::string& key) {
    http::Request request = detail::gemini_request(rt, "POST", "/upload/v1beta/files?uploadType=media", key);
    request.headers.push_back({"X-Goog-Upload-Protocol", "raw"});
    request.headers.push_back({"Content-Type", std::string(mime_type)});
    request.body_file = path;  // streamed from disk, rewound for each attempt
    for (int retries = 0;;) {
        // A transport failure leaves the function at once; only a reply with a retryable status
        // leads to another send.
        LUMORA_TRY(auto response, detail::send(rt, request, rt.request_options()));
        if (is_success(response.status)) {
            auto reply = json::parse(response.body);
            if (!reply.ok()) return Err{AppError::internal(std::move(reply).error())};
            return std::pair{ai::detail::string_at(*reply, {"file", "uri"}),
                             ai::detail::string_at(*reply, {"file", "name"})};
        }
        if (!is_retryable(response.status))
            return Err{AppError::internal("Upload API Error: " + http::status_text(response.status))};
        // Tested before counting up: after the fifth failed reply `retries` is 4 and the upload
        // gives up without a further wait.
        if (retries >= kUploadRetries)
            return Err{AppError::internal(
                "Upload Failed: AI API Rate Limit or Server Error exceeded. Please wait a minute and try again.")};
        // Counted up before the wait, so the first pause is 15 s and not 0.
        ++retries;
        rt.wait(15s * retries);
    }
}

// Asks for the file's state until it is ACTIVE.
AppResult<void> wait_until_active(const ai::Runtime& rt, const std::string& name, const std::string& key) {
    // `name` is the file.name of the upload reply and goes into the path as it came. The request
    // does not change, so one object serves all polls.
    const http::Request request = detail::gemini_request(rt, "GET", "/v1beta/" + name, key);
    const auto start = rt.now();
    for (int rate_limited = 0;;) {
        // Checked before each request, not during waits, so the call can last somewhat longer than
        // the limit: a poll sent at 299 s is still answered, and only the next round gives up.
        if (rt.now() - start > kProcessingLimit)
            return Err{AppError::internal("Gemini file processing timed out after 5 minutes")};
        LUMORA_TRY(auto response, detail::send(rt, request, rt.request_options()));
        if (!is_success(response.status)) {
            // Only 429 is tried again here; a 5xx ends the polling, unlike in send_upload.
            if (response.status == 429 && rate_limited < kStatusRateLimitRetries) {
                ++rate_limited;
                rt.wait(10s * rate_limited);
                // Goes back to the time check without the usual poll interval, having waited
                // already.
                continue;
            }
            return Err{AppError::internal("File Status API Error " + http::status_text(response.status) + ": " +
                                          ai::detail::body_text(response.body, key))};
        }
        auto reply = json::parse(response.body);
        if (!reply.ok()) return Err{AppError::internal(std::move(reply).error())};
        // A reply with a success status can still carry an error object, so it is looked for
        // before the state.
        if (const json::Value* error = ai::detail::value_at(*reply, {"error"}))
            return Err{AppError::internal("Gemini file status returned error: " + json::to_compact(*error))};
        const std::string state = ai::detail::string_at(*reply, {"state"});
        if (state == "ACTIVE") return {};
        if (state == "FAILED") return Err{AppError::internal("Gemini File processing failed")};
        // Reached for every state other than ACTIVE and FAILED, so an unfamiliar state means
        // asking again until the limit.
        rt.wait(kPollInterval);
    }
}

// Gives {"model": ..., "content": {"parts": [{"text": ...}]}}; array() makes `parts` a list
// holding one object.
json::Value embedding_body(std::string_view text) {
    return {{"model", "models/text-embedding-004"},
            {"content", {{"parts", json::Value::array({{{"text", std::string(text)}}})}}}};
}

}  // namespace

AppResult<std::string> upload_gemini_file(db::Pool* pool, const std::filesystem::path& path,
                                          std::string_view mime_type) {
    // Comes first, so a missing key fails before the file is touched, and the file check in turn
    // comes before any sending.
    LUMORA_TRY(auto key, get_gemini_api_key(pool));
    const auto rt = ai::runtime();
    LUMORA_CHECK(check_readable(path));
    LUMORA_TRY(auto file, send_upload(*rt, path, mime_type, key));
    // The name serves for polling and the URI is the answer; it is handed out only once the file
    // is ACTIVE.
    LUMORA_CHECK(wait_until_active(*rt, file.second, key));
    return std::move(file.first);
}

namespace {

// Shared by the two functions below, which differ in patience: `retries_allowed` counts the sends
// after the first, and `limit` caps the time of each request, not of the whole call.
AppResult<std::vector<float>> embed(std::string_view text, db::Pool& pool, int retries_allowed,
                                    std::optional<std::chrono::milliseconds> limit) {
    LUMORA_TRY(auto key, get_gemini_api_key(&pool));
    const auto rt = ai::runtime();
    const http::Request request =
        detail::gemini_json_post(*rt, "/v1/models/text-embedding-004:embedContent", embedding_body(text), key);
    const http::Options options = limit ? detail::capped_options(*rt, *limit) : rt->request_options();
    for (int retries = 0;;) {
        LUMORA_TRY(auto response, detail::send(*rt, request, options));
        if (!is_success(response.status)) {
            // With 0 retries allowed the first 429 or 5xx falls through to the error below; with
            // 3, the fourth does.
            if (is_retryable(response.status) && retries < retries_allowed) {
                ++retries;
                rt->wait(60s);
                continue;
            }
            return Err{AppError::internal("Embedding API Error " + http::status_text(response.status) + ": " +
                                          ai::detail::body_text(response.body, key))};
        }
        auto reply = json::parse(response.body);
        if (!reply.ok()) return Err{AppError::internal(std::move(reply).error())};
        const json::Value* values = ai::detail::value_at(*reply, {"embedding", "values"});
        if (!values || !values->is_array()) return Err{AppError::internal("No embedding values in response")};
        return json_numbers_to_f32(*values);
    }
}

}  // namespace

AppResult<std::vector<float>> embed_text_gemini(std::string_view text, db::Pool& pool) {
    return embed(text, pool, kEmbeddingRetries, std::nullopt);
}

AppResult<std::vector<float>> embed_query_gemini(std::string_view text, db::Pool& pool) {
    // No retry, since a single one would mean a 60 s pause, and the request time is capped by the
    // runtime's interactive_timeout.
    return embed(text, pool, 0, ai::runtime()->interactive_timeout);
}

// Elements that are not numbers are left out, so [0.5, "x", 2] gives two floats; a value that is
// not an array gives an empty vector. Doubles are narrowed to float.
std::vector<float> json_numbers_to_f32(const json::Value& values) {
    std::vector<float> out;
    if (!values.is_array()) return out;
    out.reserve(values.size());
    for (const auto& v : values)
        if (v.is_number()) out.push_back(static_cast<float>(v.get<double>()));
    return out;
}

std::string f32_vector_json(std::span<const float> vector) {
    std::string out;
    // An estimate of 12 bytes per number plus the two brackets, 38 for three numbers. It only
    // saves reallocations; longer text still fits because the string grows.
    out.reserve(vector.size() * 12 + 2);
    json::Writer w(out);
    w.begin_array();
    for (const float v : vector) w.f32(v);
    w.end_array();
    return out;
}

// The stored credential wins and the environment variable is the fallback. The key is fixed here,
// so an existing object does not notice a later change.
EmbeddingService EmbeddingService::create() {
    const auto rt = ai::runtime();
    if (auto secret = rt->credentials().get("gemini_api_key"); secret.ok()) return EmbeddingService(std::move(*secret));
    return EmbeddingService(rt->variable("GEMINI_API_KEY"));
}

AppResult<std::vector<float>> EmbeddingService::embed_text(std::string_view text) const {
    // create() does not fail for want of a key; the lack is reported here, before anything is
    // sent.
    if (!key_) return Err{AppError::internal("Gemini API key missing")};
    const auto rt = ai::runtime();
    const http::Request request =
        detail::gemini_json_post(*rt, "/v1beta/models/text-embedding-004:embedContent", embedding_body(text), *key_);
    // One send without a retry, under the runtime's ordinary options.
    LUMORA_TRY(auto response, detail::send(*rt, request, rt->request_options()));
    auto reply = json::parse(response.body);
    if (!reply.ok()) return Err{AppError::internal(std::move(reply).error())};
    const json::Value* values = ai::detail::value_at(*reply, {"embedding", "values"});
    if (!values || !values->is_array()) return Err{AppError::internal("Failed to parse Gemini embedding")};
    return json_numbers_to_f32(*values);
}

}  // namespace lumora::gemini
