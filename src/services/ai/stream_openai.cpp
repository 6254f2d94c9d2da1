// OpenAI-compatible streaming chat: OpenAI, xAI Grok, OpenRouter, LM Studio.
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"
#include "services/ai/store.hpp"
#include "services/ai/streaming.hpp"

namespace lumora::ai {

namespace {

// Streams one chat answer from an endpoint that speaks the OpenAI chat format. The provider
// identifier, with or without its "lumora." prefix, decides which stored credential is looked up,
// then which address, built-in model and headers make up the request. A text piece found in a
// response line is appended to the answer and emitted to the event sink in the same step, so both
// grow together while the call blocks. The HTTP status is checked once the stream has ended,
// because the response comes back only then.
constexpr std::size_t kFirst = 0;
// Sent to OpenRouter, which shows requests by the calling application.
constexpr std::string_view kSiteUrl = "https://lumora.app";
constexpr std::string_view kSiteTitle = "Lumora Copilot";

// Filled by position in stream_chat, so the order of the fields matters. A target given just an
// address and a model sends the bearer header and leaves out the OpenRouter ones.
struct Target {
    std::string url;
    std::string model;  // the built-in one
    bool authorization = true;
    bool openrouter = false;
};

// LM Studio: a configured address is used only when it starts with "http"; a final "/v1"
// is dropped so the address of the one-shot requests ("…:1234/v1") serves here too.
std::string lmstudio_url(std::string_view configured) {
    if (!configured.starts_with("http")) return "http://localhost:1234/v1/chat/completions";
    std::string base = detail::without_trailing_slashes(configured);
    // Slashes have to go first: "/v1/" becomes "/v1", which is then cut, and the return adds "/v1"
    // back exactly once.
    if (std::string_view(base).ends_with("/v1")) base.resize(base.size() - 3);
    return base + "/v1/chat/completions";
}

}  // namespace

std::uint32_t OpenAiCompatibleProvider::context_window() const {
    return id_ == "openrouter" || id_ == kOpenRouter ? 200'000 : 128'000;
}

AppResult<StreamAnswer> OpenAiCompatibleProvider::stream_chat(db::Pool& pool, EventSink& events,
                                                              ChatStreamRequest request,
                                                              std::string_view event_name) const {
    const auto rt = runtime();
    const std::string_view name = std::string_view(id_).starts_with("lumora.") ? std::string_view(id_).substr(7) : id_;
    const bool own_endpoint = name == "grok" || name == "lmstudio" || name == "openai" || name == "openrouter";

    // Every other identifier is served by OpenAI, with OpenAI's key: a key is only ever sent to
    // its own provider's endpoint.
    std::string credential;
    if (own_endpoint) {
        LUMORA_TRY(credential, resolve_provider_api_key(id_, pool));
    } else {
        auto key = resolve_provider_api_key(kOpenAi, pool);
        // A failed lookup leaves the credential empty, so the check below reports the chosen
        // identifier instead of OpenAI's lookup error.
        if (key.ok()) credential = std::move(*key);
    }
    if (credential.empty()) return Err{AppError::internal("No API key for " + id_)};

    using endpoints::Service;
    Target target;
    if (name == "grok") {
        target = {rt->base_url(Service::Xai) + "/v1/chat/completions", "grok-beta"};
    } else if (name == "lmstudio") {
        // LM Studio's credential is its server address: it goes into the URL, and the false keeps
        // it out of the Authorization header.
        target = {lmstudio_url(credential), "local-model", false};
    } else if (name == "openrouter") {
        target = {rt->base_url(Service::OpenRouter) + "/api/v1/chat/completions", "anthropic/claude-3-haiku", true,
                  true};
    } else {
        target = {rt->base_url(Service::OpenAi) + "/v1/chat/completions", "gpt-4o"};
    }
    std::string model = target.model;
    // A failed read or a row without a model keeps the built-in one.
    if (auto row = store::default_model(pool, name); row.ok() && row->model) model = *row->model;

    const json::Value body = {{"model", model}, {"messages", detail::chat_messages(request)}, {"stream", true}};
    auto http_request = detail::json_post(target.url, body);
    if (target.authorization) http_request.headers.push_back({"Authorization", "Bearer " + credential, true});
    if (target.openrouter) {
        http_request.headers.push_back({"HTTP-Referer", std::string(kSiteUrl)});
        http_request.headers.push_back({"X-Title", std::string(kSiteTitle)});
    }
    // Only a credential sent as a bearer token is passed on for redaction; LM Studio's address is
    // not one.
    const std::string_view sent_credential = target.authorization ? std::string_view(credential) : std::string_view();

    StreamAnswer answer;
    LUMORA_TRY(auto response, detail::stream_lines(*rt, http_request, [&](std::string_view line) {
                   auto data = detail::sse_json(line);
                   if (!data) return;
                   const json::Value* content = detail::value_at(*data, {"choices", kFirst, "delta", "content"});
                   // A delta may hold just a role or a null content; it adds no text and emits no
                   // event.
                   if (!content || !content->is_string()) return;
                   const auto& piece = content->get_ref<const std::string&>();
                   answer.text.append(piece);
                   events.emit(event_name, detail::chunk_payload(piece, {}, request));
               }));
    if (!detail::is_success(response.status)) return Err{detail::status_error("API Error ", response, sent_credential)};
    // The pieces were emitted untrimmed, so joined together they can differ from this text in
    // white space at both ends.
    answer.text = std::string(text::trim_white_space(answer.text));
    return answer;
}

}  // namespace lumora::ai
