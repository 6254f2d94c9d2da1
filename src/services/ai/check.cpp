// A provider's connection test: one request that needs the key and costs nothing, and what
// its answer means for a student looking at the settings page.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/runtime.hpp"
#include "services/ai/service.hpp"

namespace lumora::ai {

namespace {

// How the credential travels: Bearer in an Authorization header, Anthropic in x-api-key beside a
// version header, Gemini through apply_gemini_auth. None sends no credential at all.
enum class Auth { Bearer, Anthropic, Gemini, None };

// One row per provider that can be tested. Whether `service` is set decides everything else: with
// it the row is a cloud provider tested by key, without it a local server tested by address, and
// only then are `default_address` and `list_member` read. `path` is joined on without a separator,
// so it must begin with a slash.
struct Probe {
    std::string_view id;
    std::string_view name;  // as the settings page names the provider
    Auth auth;
    std::optional<endpoints::Service> service;  // cloud: the base address; none: a local server
    std::string_view path;                      // appended to the base address
    std::string_view default_address;           // local servers without a stored address
    std::string_view list_member;               // local servers: the array their model list holds
};

// OpenRouter's model list needs no key (any key would pass), so its key record is asked.
constexpr std::array<Probe, 7> kProbes{{
    {kOpenAi, "OpenAI", Auth::Bearer, endpoints::Service::OpenAi, "/v1/models", {}, {}},
    {kGrok, "Grok (xAI)", Auth::Bearer, endpoints::Service::Xai, "/v1/models", {}, {}},
    {kOpenRouter, "OpenRouter", Auth::Bearer, endpoints::Service::OpenRouter, "/api/v1/key", {}, {}},
    {kAnthropic, "Anthropic Claude", Auth::Anthropic, endpoints::Service::Anthropic, "/v1/models", {}, {}},
    {kGemini, "Google Gemini", Auth::Gemini, endpoints::Service::Gemini, "/v1beta/models", {}, {}},
    {kOllama, "Ollama", Auth::None, std::nullopt, "/api/tags", "http://localhost:11434", "models"},
    {kLmStudio, "LM Studio", Auth::None, std::nullopt, "/models", "http://localhost:1234/v1", "data"},
}};

// The pointer leads into the constant table, so it stays valid for the whole run; null means the
// id has no row.
const Probe* probe_of(std::string_view id) {
    for (const auto& p : kProbes)
        if (p.id == id) return &p;
    return nullptr;
}

// A test that did not pass is still an ordinary result: `problem` is a short code such as "noKey"
// or "timeout", `message` the sentence to show.
records::ProviderKeyCheck failed(std::string problem, std::string message) {
    return {false, std::move(problem), std::move(message)};
}

// What the provider said about the refusal: the error's message of the common error bodies
// ({"error":{"message"}}, {"error":"…"}, {"message"}), cleared of the key; empty when none.
std::string provider_reason(std::string_view body, std::string_view credential) {
    // A body that is not JSON, such as an HTML error page, gives no reason, and the caller's
    // sentence then stands alone.
    auto parsed = json::parse(body);
    if (!parsed.ok()) return {};
    std::string said = detail::string_at(*parsed, {"error", "message"});
    if (said.empty()) said = detail::string_at(*parsed, {"error"});
    if (said.empty()) said = detail::string_at(*parsed, {"message"});
    // The key is cleared before the text is shortened; a key cut in two by the limit would no
    // longer match as a whole.
    said = std::string(text::trim_white_space(detail::body_text(said, credential)));
    constexpr std::size_t kLongest = 300;
    if (said.size() > kLongest) {
        // The limit counts bytes, so the cut steps back over UTF-8 continuation bytes. With a
        // three-byte character starting at byte 299, byte 300 is a continuation, the cut moves to
        // 299 and the character is dropped whole.
        std::size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(said[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        said = said.substr(0, cut) + "…";
    }
    return said;
}

std::string with_reason(std::string sentence, const std::string& reason) {
    if (reason.empty()) return sentence;
    return sentence + " It said: \"" + reason + "\"";
}

}  // namespace

// Only an unknown provider id is an Err; every other outcome, a missing key or an unreachable
// server included, comes back as a ProviderKeyCheck. The steps are: settle the key or address,
// send one request, then judge the transport error or the HTTP status.
AppResult<records::ProviderKeyCheck> check_provider_key(std::string_view provider_id,
                                                        std::optional<std::string_view> key, db::Pool& pool) {
    const Probe* probe = probe_of(provider_id);
    if (!probe) return Err{AppError::internal("There is no connection test for " + std::string(provider_id))};
    const auto rt = runtime();
    const std::string name(probe->name);
    const bool local = !probe->service;

    // For a local server `key` holds an address instead of a key. When nothing usable was passed
    // in, the stored value is tested.
    std::optional<std::string> given = key ? detail::usable_secret(*key) : std::nullopt;
    std::string credential;  // the key sent (cloud providers)
    std::string url;
    std::string address;  // the local server's address, for the texts
    if (local) {
        if (!given) {
            auto stored = resolve_provider_api_key(probe->id, pool);
            // A local server needs nothing stored: a failed lookup falls back to the provider's
            // default address.
            given = stored.ok() ? std::move(*stored) : std::string(probe->default_address);
        }
        address = detail::without_trailing_slashes(*given);
        url = address + std::string(probe->path);
    } else {
        if (!given) {
            auto stored = resolve_provider_api_key(probe->id, pool);
            // With no key there is nothing to test, so this ends before a request is built.
            if (!stored.ok()) {
                rt->write_log("[UniversalAI] Connection test of " + std::string(provider_id) + ": no key");
                return failed("noKey", "No key is saved for " + name + ". Paste your key and save it first.");
            }
            given = std::move(*stored);
        }
        credential = std::move(*given);
        url = rt->base_url(*probe->service) + std::string(probe->path);
    }

    http::Request request;
    request.url = url;
    switch (probe->auth) {
        case Auth::Bearer: request.headers.push_back({"Authorization", "Bearer " + credential, true}); break;
        case Auth::Anthropic:
            request.headers.push_back({"x-api-key", credential, true});
            request.headers.push_back({"anthropic-version", "2023-06-01"});
            break;
        case Auth::Gemini: apply_gemini_auth(request, credential); break;
        case Auth::None: break;
    }
    http::Options options = rt->request_options();
    // The timeout message below quotes this same value, so the two must change together.
    options.timeout = rt->interactive_timeout;

    auto log = [&](std::string_view outcome) {
        rt->write_log("[UniversalAI] Connection test of " + std::string(provider_id) + ": " + std::string(outcome));
    };
    const std::string where = local ? " at " + address : "";
    const std::string check = local ? " Check that " + name + " is running there."
                                    : " Check your internet connection and try again.";

    auto sent = rt->client().perform(request, options);
    // No HTTP answer arrived at all; statuses are judged further down.
    if (!sent.ok()) {
        const http::Error& e = sent.error();
        log(e.text);
        switch (e.kind) {
            case http::Error::Kind::TimedOut: {
                // Whole seconds, rounded down but at least 1: 2500 ms reads "2 seconds.", 500 ms
                // reads "1 second." instead of "0 seconds."
                const auto seconds = std::max<long long>(
                    1, std::chrono::duration_cast<std::chrono::seconds>(rt->interactive_timeout).count());
                return failed("timeout", name + where + " did not answer within " + std::to_string(seconds) +
                                             (seconds == 1 ? " second." : " seconds.") + check);
            }
            // The request could not be formed, so the blame goes to its one variable part: the
            // address for a local server, the key for a cloud provider.
            case http::Error::Kind::InvalidRequest:
                return failed("invalidKey", local ? "\"" + address + "\" is not an address " + name + " can be reached at."
                                                  : "This key holds a line break or another character no key has. "
                                                    "Copy it again from " + name + ".");
            default: return failed("unreachable", "Could not reach " + name + where + "." + check);
        }
    }

    const http::Response& response = *sent;
    const std::string reason = provider_reason(response.body, credential);
    const std::string status = std::to_string(response.status);
    if (detail::is_success(response.status)) {
        if (local) {
            // Something else may answer at a mistyped address: the reply must be the model list.
            auto parsed = json::parse(response.body);
            // `list` points into `parsed`, which must outlive it.
            const json::Value* list = parsed.ok() ? detail::value_at(*parsed, {probe->list_member}) : nullptr;
            if (!list || !list->is_array()) {
                log("HTTP " + status + " without a model list");
                return failed("failed", "Something answered at " + address + ", but it is not " + name + ".");
            }
            log("ok");
            return records::ProviderKeyCheck{true, "", name + " answered at " + address + "."};
        }
        log("ok");
        return records::ProviderKeyCheck{true, "", name + " accepted the key."};
    }
    log("HTTP " + status + (reason.empty() ? "" : ": " + reason));
    // A local server is sent no key, so its 400, 401 or 403 must not be blamed on one; it falls
    // through to the last sentence, which names the address.
    if (!local && (response.status == 400 || response.status == 401 || response.status == 403))
        return failed("rejected", with_reason(name + " did not accept this key.", reason));
    if (response.status == 429)
        return failed("failed", with_reason(name + " is turning requests away for now (too many requests, or no "
                                                   "credit left). Try again later.",
                                            reason));
    if (response.status >= 500)
        return failed("failed", with_reason(name + " has a problem of its own right now (HTTP " + status +
                                                "). Try again later.",
                                            reason));
    // What is left, for example a 404.
    return failed("failed", with_reason(name + where + " answered with an error (HTTP " + status + ").", reason));
}

}  // namespace lumora::ai
