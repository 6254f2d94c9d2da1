// The AI provider layer: one client for every text and image question any feature asks a
// model (preferred provider, then a fixed fallback chain), and the streaming chat providers.
//
//   LUMORA_TRY(auto reply, ai::generate_with_fallback(prompt, system_prompt, *db->pool));
//   LUMORA_TRY(auto text, ai::generate_multimodal_with_fallback(prompt, system_prompt, images, *db->pool));
//
//   LUMORA_TRY(auto provider, ai::resolve_ai_provider(*db->pool));
//   LUMORA_TRY(auto answer, provider->stream_chat(*db->pool, app->events(),
//                                                  {system_prompt, history, question}, "ai_chat_chunk"));
//
// Every function blocks until its requests end: call it from the blocking pool (command
// bodies and background tasks run there), never from an io thread or the GTK main thread.
// Database connections are borrowed per query and never held across a request. Nothing is
// cached: the preferred provider, keys, addresses and models are read afresh on every call.
// What the layer reaches (environment, credential store, HTTP client, Gemini service, time-out,
// log) is the runtime of runtime.hpp, which tests replace.
//
// Keys: a key travels only in a header, only to its own provider's endpoint, and never into a
// log line or an error text: provider error bodies are cleared of the request's credential
// (and masked fragments of it) before they enter either. Cloud base addresses come from
// core/endpoints.hpp (environment overrides only); Ollama and LM Studio addresses are the
// user's settings. Diagnostics go to the runtime's log, one line each, with the texts below.
//
// Files: keys.cpp (lookups), text.cpp, multimodal.cpp, fallback.cpp (with chat_with_history),
// streaming.cpp (provider choice, conversation, stream reading), stream_gemini.cpp,
// stream_ollama.cpp, stream_openai.cpp; check.cpp (connection test); store.cpp (SQL);
// requests.cpp (shared request steps).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "platform/http/client.hpp"
#include "services/ai/types.hpp"
#include "types/records/settings.hpp"

namespace lumora::ai {

// ---------------------------------------------------------------------------------------------
// Provider choice and keys (keys.cpp)

// The stored preferred provider ("aiProvider", else "ai_provider", which the settings page
// writes; settings/store.hpp): "lumora.gemini" when missing, unreadable or blank; exactly
// "gemini" / "ollama" become "lumora.gemini" / "lumora.ollama"; anything else trimmed, as it is.
std::string get_preferred_provider(db::Pool& pool);

// Lookup A: a provider's key, or for "lumora.ollama" and "lumora.lmstudio" the server's base
// address; trimmed. First the credential store (account per provider: "gemini_api_key" for
// "lumora.gemini", the identifier itself otherwise), then the environment (GEMINI_API_KEY,
// OPENAI_API_KEY, ANTHROPIC_AUTH_TOKEN else ANTHROPIC_API_KEY, OPENROUTER_API_KEY), then the
// settings rows of the provider in order, passing over the flag "true". Blank, unreadable and
// non-UTF-8 values count as missing. Only error: Internal "API Key not configured for {id}".
AppResult<std::string> resolve_provider_api_key(std::string_view provider_id, db::Pool& pool);

// Lookup B, of the streaming providers: for a name P (used as given), the store account
// P + "_api_key", the variable upper(P) + "_API_KEY", then the settings row P + "_api_key",
// which is copied into the store when found (failure to copy ignored; the flag "true" is
// neither returned nor copied). Errors: Internal with the database text when the settings
// query fails; Internal "No API key found for provider: {P}".
AppResult<std::string> get_provider_api_key(db::Pool& pool, std::string_view provider);

// ---------------------------------------------------------------------------------------------
// Connection test (check.cpp)

// Whether a provider takes a key, by the cheapest request that needs one: the model list of
// OpenAI, xAI and Anthropic (GET /v1/models) and of Gemini (GET /v1beta/models), OpenRouter's
// record of the key (GET /api/v1/key: its model list needs no key). Ollama and LM Studio take
// no key: their model list at the server's address ({address}/api/tags, {address}/models)
// must answer. `key` is the key (or address) to test; none or blank: the stored one (lookup A;
// a local server's default address without one). One request within the runtime's
// interactive time-out, no retry, no redirect. The answer is ok, or the cause with a sentence
// for the settings page (the provider's own words for a refusal, cleared of the key); one log
// line "[UniversalAI] Connection test of {id}: {outcome}" without the key.
// Error: Internal "There is no connection test for {id}" for any other identifier.
AppResult<records::ProviderKeyCheck> check_provider_key(std::string_view provider_id,
                                                        std::optional<std::string_view> key, db::Pool& pool);

// ---------------------------------------------------------------------------------------------
// One provider, one request (text.cpp, multimodal.cpp)

// One prompt to one provider, 300 s per request, no retry. "lumora.grok", "lumora.openai",
// "lumora.openrouter", "lumora.anthropic", "lumora.ollama" and "lumora.lmstudio" have their own
// request; every other text takes the Gemini chain (the Gemini service's candidates, or
// "gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest", "gemini-3.7-flash", one
// after the other, logging "[UniversalAI] Trying Gemini model: {}", "… Gemini model {}
// succeeded", "… Gemini model {} failed: {}"). The reply is the provider's answer field,
// untrimmed; a 2xx answer without it is the empty text. Errors (Internal):
//   the key lookup's error, before any request (cloud providers)
//   the HTTP client's error text (connection, time-out)
//   the JSON reader's text for a 2xx body that is not JSON
//   "Grok API Error: {body}", "OpenAI API Error: {body}", "OpenRouter API Error: {body}",
//   "Anthropic API Error: {body}", "Ollama API Error: {body}", "LM Studio API Error: {body}"
//   "All Gemini models failed. Last error: {}. Please check your API key at {key page}"
AppResult<std::string> call_provider_text(std::string_view provider_id, std::string_view prompt,
                                          std::string_view system_prompt, db::Pool& pool);
// LM Studio: POST {address}/chat/completions without a model or credential; the address is
// lookup A's for "lumora.lmstudio", else "http://localhost:1234/v1".
AppResult<std::string> call_lmstudio_chat(std::string_view prompt, std::string_view system_prompt, db::Pool& pool);

// The same with images. Errors as above with "OpenAI Vision Error: {}", "Grok Vision Error: {}",
// "OpenRouter Vision Error: {}", "Anthropic Vision Error: {}", "Ollama Vision API Error: {}";
// LM Studio answers the text alone; the Gemini chain ends with "All Gemini multimodal models
// quota-exhausted. Last error: {}".
AppResult<std::string> call_provider_multimodal(std::string_view provider_id, std::string_view prompt,
                                                std::string_view system_prompt, std::span<const MediaPart> media,
                                                db::Pool& pool);

// 1 ("3.5-flash-lite") to 12 ("pro") by the first pattern the lower-cased name contains; 13
// for none. The Gemini service sorts its discovered models by it.
unsigned gemini_model_rank(std::string_view model);

// ---------------------------------------------------------------------------------------------
// Fallback (fallback.cpp)

inline constexpr std::string_view kAllProvidersFailed =
    "All AI providers failed or have no API key configured. Please add a valid API key in Settings.";
inline constexpr std::string_view kAllMultimodalFailed =
    "All AI providers failed for multimodal. Please configure a valid API key in Settings.";

// The preferred provider (without a key check), then "lumora.anthropic", "lumora.openai",
// "lumora.grok", "lumora.openrouter", "lumora.ollama", "lumora.gemini": each skipped when equal
// to the preferred one, skipped without a key (Ollama needs none), tried once. The first reply
// wins, the empty one too. Log lines:
//   "[UniversalAI] Active provider: {}"
//   "[UniversalAI] Success with preferred provider: {}"
//   "[UniversalAI] Preferred provider '{}' failed: {display}. Trying fallbacks..."
//   "[UniversalAI] Skipping {} - no API key configured"
//   "[UniversalAI] Trying fallback provider: {}"
//   "[UniversalAI] Fallback SUCCESS with: {}"
//   "[UniversalAI] Fallback '{}' also failed: {display}"
// Error: Internal kAllProvidersFailed.
AppResult<std::string> generate_with_fallback(std::string_view prompt, std::string_view system_prompt, db::Pool& pool);

// The same order with images; fewer lines:
//   "[UniversalAI] Multimodal active provider: {}"
//   "[UniversalAI] Multimodal preferred '{}' failed: {display}. Trying fallbacks..."
//   "[UniversalAI] Trying multimodal fallback: {}"
//   "[UniversalAI] Multimodal fallback SUCCESS with: {}"
// Error: Internal kAllMultimodalFailed.
AppResult<std::string> generate_multimodal_with_fallback(std::string_view prompt, std::string_view system_prompt,
                                                         std::span<const MediaPart> media, db::Pool& pool);

// The transcript prompt of a chat turn: "User: {}\n" for role "user", "Assistant: {}\n" for any
// other, per history message; then "User: {message}\n" unless the last message's content equals
// the message (whatever its role); then "Assistant:".
std::string build_chat_prompt(std::span<const ChatMessage> history, std::string_view message);

// One non-streamed chat turn: generate_with_fallback on build_chat_prompt, then the event
// "ai_chat_chunk" {"chunk": reply}. Its error is returned unchanged, and no event is sent.
AppResult<void> chat_with_history(db::Pool& pool, EventSink& events, std::string_view system_prompt,
                                  std::span<const ChatMessage> history, std::string_view message);

// ---------------------------------------------------------------------------------------------
// Streaming chat (streaming.cpp, stream_*.cpp)

// By the preferred provider: "gemini" or "lumora.gemini" → GeminiProvider; "ollama" or
// "lumora.ollama" → OllamaProvider; anything else → OpenAiCompatibleProvider holding it.
// Never fails.
AppResult<std::unique_ptr<AiProvider>> resolve_ai_provider(db::Pool& pool);

// Gemini: key by lookup B under "gemini"; POST {gemini}/v1beta/models/gemini-2.0-flash:
// streamGenerateContent?alt=sse; a 429 or 5xx is sent again up to twice, 3 s apart; a 404
// saying "is not found" looks for a model that can generateContent (logging "Attempting
// dynamic fallback to find available models for streaming..." and "Found supported model: {},
// retrying stream...") and streams from it once. "[REF:type:value]" markers in the text
// become references (cumulative in every event). Error: "API Error {status text}: {body}".
class GeminiProvider final : public AiProvider {
public:
    AppResult<StreamAnswer> stream_chat(db::Pool& pool, EventSink& events, ChatStreamRequest request,
                                        std::string_view event_name) const override;
    std::uint32_t context_window() const override { return 1'000'000; }
};

// Ollama: address by lookup A for "lumora.ollama" (the one-shot requests' address), else lookup
// B under the held identifier, else "http://localhost:11434"; POST
// {address}/api/chat, model from ai_provider_configs (else "llama3"), one JSON object per line.
// Error: "Ollama API Error {status text}: {body}".
class OllamaProvider final : public AiProvider {
public:
    explicit OllamaProvider(std::string provider_id) : id_(std::move(provider_id)) {}
    AppResult<StreamAnswer> stream_chat(db::Pool& pool, EventSink& events, ChatStreamRequest request,
                                        std::string_view event_name) const override;
    std::uint32_t context_window() const override { return 8'192; }
    const std::string& provider_id() const { return id_; }

private:
    std::string id_;
};

// OpenAI, xAI Grok, OpenRouter, LM Studio, and OpenAI for every other identifier (with the key
// of "lumora.openai": a key is only sent to its own provider). Errors: the lookup's error,
// "No API key for {id}", "API Error {status text}: {body}".
class OpenAiCompatibleProvider final : public AiProvider {
public:
    explicit OpenAiCompatibleProvider(std::string provider_id) : id_(std::move(provider_id)) {}
    AppResult<StreamAnswer> stream_chat(db::Pool& pool, EventSink& events, ChatStreamRequest request,
                                        std::string_view event_name) const override;
    std::uint32_t context_window() const override;
    const std::string& provider_id() const { return id_; }

private:
    std::string id_;
};

// The Gemini credential as a header: an OAuth access token ("ya29." prefix) or a text starting
// with "Bearer " becomes "Authorization: Bearer {token}" (every leading "Bearer " and outer
// white space removed); anything else is sent untrimmed as "x-goog-api-key". Both are secret
// headers (never redirected, never in an error text). A credential holding CR, LF or NUL makes
// the request fail when sent, without echoing it.
void apply_gemini_auth(http::Request& request, std::string_view credential);

}  // namespace lumora::ai
