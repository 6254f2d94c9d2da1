#include "services/ai/requests.hpp"

#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "platform/http/redact.hpp"
#include "services/ai/service.hpp"

namespace lumora::ai::detail {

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

std::string string_at(const json::Value& root, std::initializer_list<Step> path) {
    const json::Value* v = value_at(root, path);
    if (!v || !v->is_string()) return {};
    return v->get<std::string>();
}

bool is_success(long status) { return status >= 200 && status <= 299; }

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

AppResult<http::Response> send(const Runtime& rt, const http::Request& request) {
    auto res = rt.client().perform(request, rt.request_options());
    if (!res.ok()) return Err{AppError::internal(std::move(res).error().text)};
    return std::move(res).value();
}

std::string body_text(std::string_view body, std::string_view credential) {
    return http::redact(utf8::lossy(body), {credential});
}

AppResult<std::string> read_reply(const http::Response& response, std::initializer_list<Step> path,
                                  std::string_view error_prefix, std::string_view credential) {
    if (!is_success(response.status))
        return Err{AppError::internal(std::string(error_prefix) + body_text(response.body, credential))};
    auto parsed = json::parse(response.body);
    if (!parsed.ok()) return Err{AppError::internal(std::move(parsed).error())};
    return string_at(*parsed, path);
}

std::string ollama_address(db::Pool& pool) {
    auto found = resolve_provider_api_key(kOllama, pool);
    return without_trailing_slashes(found.ok() ? std::string_view(*found) : std::string_view("http://localhost:11434"));
}

Result<std::string, std::string> try_gemini_models(
    const Runtime& rt, db::Pool& pool, std::string_view kind,
    const std::function<AppResult<std::string>(GeminiService&, const std::string& model)>& attempt) {
    static constexpr std::string_view kDefaults[] = {"gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest",
                                                     "gemini-3.7-flash"};
    GeminiService& gemini = rt.gemini_service();
    auto candidates = gemini.list_model_candidates(pool);
    std::vector<std::string> models;
    if (candidates.ok() && !candidates->empty()) {
        models = std::move(*candidates);
    } else {
        models.assign(std::begin(kDefaults), std::end(kDefaults));
    }
    const std::string label = "[UniversalAI] Gemini " + std::string(kind) + "model ";
    std::string last_error;
    for (const auto& model : models) {
        rt.write_log("[UniversalAI] Trying Gemini " + std::string(kind) + "model: " + model);
        auto reply = attempt(gemini, model);
        if (reply.ok()) {
            rt.write_log(label + model + " succeeded");
            return Result<std::string, std::string>(std::in_place, std::move(reply).value());
        }
        last_error = reply.error().display();
        rt.write_log(label + model + " failed: " + last_error);
    }
    return Err{std::move(last_error)};
}

}  // namespace lumora::ai::detail
