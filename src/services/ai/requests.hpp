// Steps shared by the layer's requests and the Gemini media service (src/services/gemini);
// not for other callers.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "platform/http/client.hpp"
#include "services/ai/runtime.hpp"

namespace lumora::ai::detail {

// One step of a reply path: a member name or an array index.
using Step = std::variant<std::string_view, std::size_t>;

// The string at the end of `path`, or "" when a step is missing or a value has another type.
std::string string_at(const json::Value& root, std::initializer_list<Step> path);
// The value at the end of `path`, or null.
const json::Value* value_at(const json::Value& root, std::initializer_list<Step> path);

bool is_success(long status);

// A stored secret or variable that reads as a credential: valid UTF-8 and not blank; trimmed.
std::optional<std::string> usable_secret(std::string_view value);
// A settings value that reads as a credential: usable_secret, and never the flag "true".
std::optional<std::string> usable_setting(std::string_view value);
std::string without_trailing_slashes(std::string_view address);

// A POST of a JSON body ("Content-Type: application/json" first).
http::Request json_post(std::string url, const json::Value& body);

// Sends one request with the runtime's options; a transport failure is Internal with the
// client's text.
AppResult<http::Response> send(const Runtime& rt, const http::Request& request);

// A response body as text (invalid UTF-8 replaced) with `credential` redacted.
std::string body_text(std::string_view body, std::string_view credential);

// Reply handling of the one-shot requests: a 2xx body must be JSON (else Internal with the
// reader's text) and gives the string at `path` ("" when absent); any other status is Internal
// `error_prefix` + the body (redacted).
AppResult<std::string> read_reply(const http::Response& response, std::initializer_list<Step> path,
                                  std::string_view error_prefix, std::string_view credential);

// A chat completion to a bearer-key service: the key of `id` (its lookup error is returned
// before any request) as "Authorization: Bearer {key}"; the reply is choices[0].message.content.
AppResult<std::string> bearer_chat(const Runtime& rt, std::string_view id, const std::string& url,
                                   const json::Value& body, std::string_view error_prefix, db::Pool& pool);

// Anthropic messages: {"model", "max_tokens": 4096, "system", "messages": [one user turn holding
// `content`]} with "x-api-key" and "anthropic-version"; the reply is content[0].text.
AppResult<std::string> anthropic_messages(const Runtime& rt, json::Value content, std::string_view system_prompt,
                                          std::string_view error_prefix, db::Pool& pool);

// The non-empty default_model of the ai_provider_configs row "ollama", if any.
std::optional<std::string> configured_ollama_model(db::Pool& pool);
// The "models" array of GET {base}/api/tags; none when the request, the JSON or the shape fails
// (the status is not looked at).
std::optional<json::Value> ollama_models(const Runtime& rt, const std::string& base);

// The Ollama base address of the one-shot requests: lookup A for "lumora.ollama", else
// "http://localhost:11434", without trailing "/".
std::string ollama_address(db::Pool& pool);

// The Gemini chain of the one-shot requests: each model of the Gemini service's candidates (or
// the four defaults when it has none) in turn, until one answers, with the lines
// "[UniversalAI] Trying Gemini {kind}model: {}", "… Gemini {kind}model {} succeeded" and
// "… Gemini {kind}model {} failed: {display}". The answer, or the last model's error.
AppResult<std::string> try_gemini_models(
    const Runtime& rt, db::Pool& pool, std::string_view kind,
    const std::function<AppResult<std::string>(GeminiService&, const std::string& model)>& attempt);

}  // namespace lumora::ai::detail
