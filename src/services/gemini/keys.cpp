// The Gemini key and the model candidates.
#include <algorithm>

#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "platform/text/case.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"
#include "services/ai/store.hpp"
#include "services/gemini/detail.hpp"
#include "services/gemini/service.hpp"

namespace lumora::gemini {

namespace {

using namespace std::chrono_literals;

// Finds the Gemini key, works out which models to try, and holds the helpers that build, send and
// read Gemini requests. The key comes from the credential store, the environment or the settings,
// in that order. With it the candidate list asks the service for its models, filters and ranks
// them, and puts the user's preferred model in front; the names below serve when both sources are
// empty. The helpers in `detail` are shared with generation and transcription, so a change to them
// reaches those requests too.
constexpr std::string_view kDefaultModels[] = {"gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest",
                                               "gemini-3.7-flash",      "gemini-2.0-flash", "gemini-1.5-flash",
                                               "gemini-1.5-pro"};

// The discovered models of GET {gemini}/v1beta/models; empty on any failure.
std::vector<std::string> discovered_models(const ai::Runtime& rt, const std::string& key) {
    std::vector<std::string> names;
    auto response = detail::send(rt, detail::gemini_request(rt, "GET", "/v1beta/models", key),
                                 detail::capped_options(rt, 10s));
    if (!response.ok() || !ai::detail::is_success(response->status)) return names;
    auto reply = json::parse(response->body);
    if (!reply.ok()) return names;
    const json::Value* models = ai::detail::value_at(*reply, {"models"});
    if (!models || !models->is_array()) return names;
    for (const auto& element : *models) {
        auto name = detail::generating_model_name(element);
        if (!name) continue;
        const std::string lower = text::to_lower(*name);
        if (lower.find("tts") != std::string::npos || lower.find("embedding") != std::string::npos ||
            lower.find("aqa") != std::string::npos)
            continue;
        if (std::find(names.begin(), names.end(), *name) != names.end()) continue;
        names.push_back(std::move(*name));
    }
    // Stable, so models of equal rank stay in the order the service listed them.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ai::gemini_model_rank(a) < ai::gemini_model_rank(b);
    });
    return names;
}

}  // namespace

AppResult<std::string> get_gemini_api_key(db::Pool* pool) {
    const auto rt = ai::runtime();
    // A source that cannot be read or holds nothing usable falls through to the next, so the order
    // of these blocks is the order of precedence.
    if (auto secret = rt->credentials().get("gemini_api_key"); secret.ok())
        if (auto key = ai::detail::usable_setting(*secret)) return std::move(*key);
    // The variable's "true" is a key: only the settings hold the flag.
    if (auto value = rt->variable("GEMINI_API_KEY"))
        if (auto key = ai::detail::usable_secret(*value)) return std::move(*key);
    if (auto key = detail::first_setting(pool, {"gemini_api_key", "apiKey", "geminiApiKey", "lumora.gemini", "gemini"}))
        return std::move(*key);
    return Err{AppError::internal(std::string(kNoKey))};
}

AppResult<std::vector<std::string>> list_gemini_model_candidates(db::Pool& pool) {
    LUMORA_TRY(auto key, get_gemini_api_key(&pool));
    const auto rt = ai::runtime();
    const auto preferred = detail::first_setting(&pool, {"gemini_model", "ai_model", "selected_model", "model"});
    std::vector<std::string> models = discovered_models(*rt, key);
    if (preferred) {
        // Removing it first keeps the preferred model from appearing twice: with "b" preferred, a,
        // b, c becomes b, a, c. It leads even when the service did not list it, and when discovery
        // gave nothing it is the whole list, without the defaults.
        std::erase(models, *preferred);
        models.insert(models.begin(), *preferred);
        return models;
    }
    if (models.empty()) return std::vector<std::string>(std::begin(kDefaultModels), std::end(kDefaultModels));
    return models;
}

namespace detail {

std::optional<std::string> first_setting(db::Pool* pool, std::initializer_list<std::string_view> keys) {
    if (!pool) return std::nullopt;
    for (const auto key : keys) {
        auto row = ai::store::setting(*pool, key);
        // `row` is a result around an optional: a failed query and a missing row are both skipped,
        // so a later key can still supply the value.
        if (!row.ok() || !*row) continue;
        if (auto value = ai::detail::usable_setting(**row)) return value;
    }
    return std::nullopt;
}

http::Request gemini_request(const ai::Runtime& rt, std::string method, std::string_view path, std::string_view key) {
    http::Request request;
    request.method = std::move(method);
    // The path has to bring its own leading slash and API version, as nothing is put between it
    // and the base address.
    request.url = rt.base_url(endpoints::Service::Gemini) + std::string(path);
    ai::apply_gemini_auth(request, key);
    return request;
}

http::Request gemini_json_post(const ai::Runtime& rt, std::string_view path, const json::Value& body,
                               std::string_view key) {
    http::Request request = ai::detail::json_post(rt.base_url(endpoints::Service::Gemini) + std::string(path), body);
    ai::apply_gemini_auth(request, key);
    return request;
}

http::Options capped_options(const ai::Runtime& rt, std::chrono::milliseconds cap) {
    http::Options options = rt.request_options();
    // Zero counts as no limit and is capped too: with a cap of 10 s, 0 and 300 s become 10 s,
    // while 5 s stays.
    if (options.timeout.count() == 0 || options.timeout > cap) options.timeout = cap;
    return options;
}

AppResult<http::Response> send(const ai::Runtime& rt, const http::Request& request, const http::Options& options) {
    auto response = rt.client().perform(request, options);
    // Only a failure of the exchange itself becomes an error here. A 404 or 500 comes back as a
    // normal response, so callers have to test the status.
    if (!response.ok()) return Err{AppError::internal(std::move(response).error().text)};
    return std::move(response).value();
}

std::string answer_text(const json::Value& reply) {
    // A typed index, since a bare 0 is also a null pointer constant in C++.
    constexpr std::size_t kFirst = 0;
    return ai::detail::string_at(reply, {"candidates", kFirst, "content", "parts", kFirst, "text"});
}

std::optional<std::string> generating_model_name(const json::Value& element) {
    const json::Value* methods = ai::detail::value_at(element, {"supportedGenerationMethods"});
    const json::Value* name = ai::detail::value_at(element, {"name"});
    if (!methods || !methods->is_array() || !name || !name->is_string()) return std::nullopt;
    const bool generates = std::any_of(methods->begin(), methods->end(), [](const json::Value& m) {
        return m.is_string() && m.get_ref<const std::string&>() == "generateContent";
    });
    if (!generates) return std::nullopt;
    std::string_view n = name->get_ref<const std::string&>();
    // "models/gemini-2.0-flash" becomes "gemini-2.0-flash"; 7 is the prefix's length. Request
    // paths put "/models/" before the name themselves, so a kept prefix would double it.
    if (n.starts_with("models/")) n.remove_prefix(7);
    return std::string(n);
}

}  // namespace detail

}  // namespace lumora::gemini
