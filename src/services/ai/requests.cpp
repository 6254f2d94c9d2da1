/*
 * Carries a provider request from key lookup to reply text. The one-shot calls resolve a
 * credential, build a JSON POST, send it once and let read_reply turn the status and body into a
 * string or an error. The credential stays at hand until the end so that it can be removed from a
 * quoted error body. Ollama's address and model list and the loop over Gemini models are built
 * from the same pieces. Nothing here retries a request; moving on to another model or provider is
 * done by loops around these calls.
 */
#include "services/ai/requests.hpp"

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "platform/http/redact.hpp"
#include "services/ai/service.hpp"
#include "services/ai/store.hpp"

namespace lumora::ai::detail {

// Checks the type before each step, so a reply of unexpected shape gives null instead of an
// exception. For {"choices": []} the path "choices", 0 stops at the index, since 0 is not below
// the size 0. The pointer refers into `root` and is valid only while that value lives unchanged;
// an empty path gives `root` itself.
const json::Value* value_at(const json::Value& root, std::initializer_list<Step> path) {
    const json::Value* v = &root;
    for (const auto& step : path) {
        if (const auto* key = std::get_if<std::string_view>(&step)) {
            if (!v->is_object()) return nullptr;
            auto it = v->find(*key);
            if (it == v->end()) return nullptr;
            v = &*it;
        } else {
            const std::size_t index = std::get<std::size_t>(step);
            if (!v->is_array() || index >= v->size()) return nullptr;
            v = &(*v)[index];
        }
    }
    return v;
}

// Returns a copy, so the result may outlive the parsed document. A caller cannot tell a missing
// value from an empty string.
std::string string_at(const json::Value& root, std::initializer_list<Step> path) {
    const json::Value* v = value_at(root, path);
    if (!v || !v->is_string()) return {};
    return v->get<std::string>();
}

// Both ends count: 200 and 299 pass, 199 and 300 do not.
bool is_success(long status) { return status >= 200 && status <= 299; }

// Validity is checked before trimming, so the trimmer sees only well-formed UTF-8. A value of "
// abc " gives "abc".
std::optional<std::string> usable_secret(std::string_view value) {
    if (!utf8::is_valid(value)) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> usable_setting(std::string_view value) {
    auto v = usable_secret(value);
    // Compared after trimming and with case: " true " is refused too, while "True" passes.
    if (v && *v == "true") return std::nullopt;
    return v;
}

std::string without_trailing_slashes(std::string_view address) {
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    return std::string(address);
}

http::Request json_post(std::string url, const json::Value& body) {
    http::Request r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = json::to_compact(body);
    return r;
}

// An answer with any HTTP status counts as success here; callers that care must test the status
// themselves.
AppResult<http::Response> send(const Runtime& rt, const http::Request& request) {
    auto res = rt.client().perform(request, rt.request_options());
    if (!res.ok()) return Err{AppError::internal(std::move(res).error().text)};
    return std::move(res).value();
}

// Replaces invalid bytes first, so redaction works on the text that will be shown. It matters when
// a service repeats the key in its error body.
std::string body_text(std::string_view body, std::string_view credential) {
    return http::redact(utf8::lossy(body), {credential});
}

AppResult<std::string> read_reply(const http::Response& response, std::initializer_list<Step> path,
                                  std::string_view error_prefix, std::string_view credential) {
    // The status comes before parsing because an error body need not be JSON; it is quoted as
    // text.
    if (!is_success(response.status))
        return Err{AppError::internal(std::string(error_prefix) + body_text(response.body, credential))};
    auto parsed = json::parse(response.body);
    if (!parsed.ok()) return Err{AppError::internal(std::move(parsed).error())};
    return string_at(*parsed, path);
}

AppResult<std::string> bearer_chat(const Runtime& rt, std::string_view id, const std::string& url,
                                   const json::Value& body, std::string_view error_prefix, db::Pool& pool) {
    // The key must outlive the request, since read_reply needs it again to redact an error body.
    LUMORA_TRY(auto key, resolve_provider_api_key(id, pool));
    auto request = json_post(url, body);
    request.headers.push_back({"Authorization", "Bearer " + key, true});
    LUMORA_TRY(auto response, send(rt, request));
    return read_reply(response, {"choices", std::size_t{0}, "message", "content"}, error_prefix, key);
}

AppResult<std::string> anthropic_messages(const Runtime& rt, json::Value content, std::string_view system_prompt,
                                          std::string_view error_prefix, db::Pool& pool) {
    LUMORA_TRY(auto key, resolve_provider_api_key(kAnthropic, pool));
    // The system prompt is a top-level field here, not a message with its own role as in the chat
    // completions.
    const json::Value body = {{"model", "claude-3-5-sonnet-20240620"},
                              {"max_tokens", 4096},
                              {"system", std::string(system_prompt)},
                              {"messages", json::Value::array({{{"role", "user"}, {"content", std::move(content)}}})}};
    auto request = json_post(rt.base_url(endpoints::Service::Anthropic) + "/v1/messages", body);
    request.headers.push_back({"x-api-key", key, true});
    request.headers.push_back({"anthropic-version", "2023-06-01"});
    LUMORA_TRY(auto response, send(rt, request));
    return read_reply(response, {"content", std::size_t{0}, "text"}, error_prefix, key);
}

std::optional<std::string> configured_ollama_model(db::Pool& pool) {
    // A failed read, a missing model and an empty one all end as "none", which leaves the choice
    // to the caller.
    auto row = store::default_model(pool, "ollama");
    if (row.ok() && row->model && !row->model->empty()) return *row->model;
    return std::nullopt;
}

std::optional<json::Value> ollama_models(const Runtime& rt, const std::string& base) {
    http::Request tags;
    tags.url = base + "/api/tags";
    auto response = send(rt, tags);
    if (!response.ok()) return std::nullopt;
    auto parsed = json::parse(response->body);
    if (!parsed.ok()) return std::nullopt;
    const json::Value* models = value_at(*parsed, {"models"});
    if (!models || !models->is_array()) return std::nullopt;
    // Copies the array, because `models` points into the local parsed document.
    return *models;
}

// For Ollama the credential lookup yields an address instead of a key. The view into `found` is
// valid here because the callee copies it before `found` goes away.
std::string ollama_address(db::Pool& pool) {
    auto found = resolve_provider_api_key(kOllama, pool);
    return without_trailing_slashes(found.ok() ? std::string_view(*found) : std::string_view("http://localhost:11434"));
}

AppResult<std::string> try_gemini_models(
    const Runtime& rt, db::Pool& pool, std::string_view kind,
    const std::function<AppResult<std::string>(GeminiService&, const std::string& model)>& attempt) {
    static constexpr std::string_view kDefaults[] = {"gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest",
                                                     "gemini-3.7-flash"};
    GeminiService& gemini = rt.gemini_service();
    auto candidates = gemini.list_model_candidates(pool);
    std::vector<std::string> models;
    // A failed listing and an empty one both lead to the defaults, so there is at least one model
    // to try.
    if (candidates.ok() && !candidates->empty()) {
        models = std::move(*candidates);
    } else {
        models.assign(std::begin(kDefaults), std::end(kDefaults));
    }
    const std::string label = "[UniversalAI] Gemini " + std::string(kind) + "model ";
    AppError last_error = AppError::internal("no Gemini model to try");
    for (const auto& model : models) {
        rt.write_log("[UniversalAI] Trying Gemini " + std::string(kind) + "model: " + model);
        auto reply = attempt(gemini, model);
        if (reply.ok()) {
            rt.write_log(label + model + " succeeded");
            return reply;
        }
        // Any error moves on to the next model. It is taken out of the reply first, so the log
        // line below must read last_error and not the reply.
        last_error = std::move(reply).error();
        rt.write_log(label + model + " failed: " + last_error.display());
    }
    return Err{std::move(last_error)};
}

}  // namespace lumora::ai::detail
