// Ready-made replies of the fake services, one family per dialect, and the generic ones
// (status, streams, splits, failures). Each returns a Reply that a test may change further:
//
//   reply::openai_stream({"Hel", "lo"}).paced(20ms)
//   reply::split(reply::ollama_chat_stream({"naïve"}), {n})    // n: a byte offset inside the "ï"
//   reply::gemini_stream({"a", "b"}).gate_piece(1, "second")    // waits for fake.open_gate("second")
//
// Odd streams are put together from the pieces below:
//   reply::stream({sse::data(item::openai_role_delta()), sse::data(item::openai_null_content()),
//                  sse::data("[DONE]"), sse::data(item::openai_delta("after done")), sse::comment("ping")})
//   reply::stream({"not json\n", item::ollama_chat_line("x", false), R"({"done":true})"}, "application/x-ndjson")
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_services/script.hpp"

namespace lumora::fake {

struct Request;

// Server-sent-event lines, for hand-made streams.
namespace sse {
enum class LineEnd { Lf, CrLf };
// "data: <payload>" and the blank line that ends the event.
std::string data(std::string_view payload, LineEnd end = LineEnd::Lf);
// ": <text>" and a line end (a keep-alive comment).
std::string comment(std::string_view text, LineEnd end = LineEnd::Lf);
// "event: <name>" and a line end.
std::string event(std::string_view name, LineEnd end = LineEnd::Lf);
}  // namespace sse

// JSON texts of single stream items, for hand-made streams.
namespace item {
std::string gemini_chunk(std::string_view text);  // {"candidates":[{"content":{"parts":[{"text":…}],…}]}
std::string openai_delta(std::string_view text);  // {"choices":[{"delta":{"content":…},"index":0}]}
std::string openai_role_delta();                  // a delta with only "role":"assistant"
std::string openai_null_content();                // a delta whose content is null
std::string openai_finish(std::string_view reason = "stop");        // a chunk with only finish_reason
std::string ollama_chat_line(std::string_view content, bool done);  // one NDJSON object and "\n"
}  // namespace item

namespace reply {

// --- generic ---
Reply status(int code, std::string body, std::string content_type = "application/json");
Reply json(std::string body, int code = 200);
Reply text(std::string body, int code = 200);
// A streamed body, one chunk per piece.
Reply stream(std::vector<std::string> pieces, std::string content_type = "text/event-stream");
// The same body cut into chunks at these byte offsets (ascending), whatever its pieces were;
// delays and gates of the old pieces are dropped.
Reply split(Reply reply, std::vector<std::size_t> offsets);
// The same body in chunks of `size` bytes.
Reply split_every(Reply reply, std::size_t size);
// 429 with "Retry-After: <seconds>" and an OpenAI-style error body.
Reply rate_limited(int retry_after_seconds);
Reply redirect(int code, std::string location);
Reply reset();
Reply hang();
// The reply with Failure::Cut.
Reply cut(Reply reply);
// 401 whose body names the credential the request presented (Authorization bearer,
// x-api-key, x-goog-api-key or the query's key) whole and masked, as real services do.
Reply echo_credential();
// "abc***wxyz": the first three characters, "***" and the last four; "***" for eight or fewer.
std::string mask_credential(std::string_view credential);

// --- Gemini ---
struct GeminiModel {
    std::string name;  // "models/…"
    std::vector<std::string> methods = {"generateContent"};
};
Reply gemini_models(std::vector<GeminiModel> models);
Reply gemini_text(std::string_view text);
Reply gemini_parts(const std::vector<std::string>& texts);  // one candidate, several parts
Reply gemini_no_candidates();                               // {"promptFeedback":…}, no candidates
// A text/event-stream of one gemini_chunk event per text.
Reply gemini_stream(const std::vector<std::string>& texts, sse::LineEnd end = sse::LineEnd::Lf);
// 429 RESOURCE_EXHAUSTED with a RetryInfo detail "<seconds>s".
Reply gemini_rate_limited(int retry_seconds);
// 404 NOT_FOUND: "models/<model> is not found for API version v1beta, …".
Reply gemini_not_found(std::string_view model);
Reply gemini_error(int code, std::string_view status, std::string_view message);
Reply gemini_upload(std::string_view name, std::string_view uri);  // {"file":{"name","uri",…}}
Reply gemini_file_state(std::string_view state);                   // {"name","state",…}
// A status reply with a top-level "error" holding this JSON text ("null" included).
Reply gemini_file_error(std::string_view error_json);
Reply gemini_embedding(const std::vector<double>& values);

// --- OpenAI-compatible chat (OpenAI, xAI, OpenRouter, LM Studio) ---
Reply openai_text(std::string_view text);
// Role-only delta, one delta per text, a finish-reason chunk, then "data: [DONE]".
Reply openai_stream(const std::vector<std::string>& texts);
Reply openai_error(int code, std::string_view message);
// GET /v1/models: {"object":"list","data":[{"id",…,"object":"model"}…]} (OpenAI, xAI, LM Studio).
Reply openai_models(const std::vector<std::string>& ids);
// GET /api/v1/key of OpenRouter: {"data":{"label","usage","limit",…}}.
Reply openrouter_key(std::string_view label);

// --- Anthropic ---
Reply anthropic_text(std::string_view text);
Reply anthropic_error(int code, std::string_view type, std::string_view message);
// GET /v1/models: {"data":[{"id",…,"type":"model"}…],"has_more":false,…}.
Reply anthropic_models(const std::vector<std::string>& ids);

// --- Ollama ---
Reply ollama_tags(const std::vector<std::string>& names);
Reply ollama_generate(std::string_view text);
// application/x-ndjson: one line per text (done false), then an empty content with done true.
Reply ollama_chat_stream(const std::vector<std::string>& texts);
Reply ollama_error(int code, std::string_view message);

// --- Whisper-style transcription (Groq, OpenAI) ---
Reply whisper(std::string_view text, std::string_view language = "english");

// --- Google sign-in ---
Reply google_token(std::string_view access_token = "ya29.fake-access-token",
                   std::string_view id_token = "fake.id.token");
Reply google_token_error(std::string_view error, std::string_view description, int code = 400);
// {"sub","name","picture","email","email_verified"}.
Reply google_userinfo(std::string_view sub = "1234567890", std::string_view email = "student@example.com");

// --- Slack, Drive, Notion ---
Reply slack_ok();
Reply slack_error(int code, std::string_view error_code);  // plain text, e.g. 404 "no_service"
Reply drive_file(std::string_view id, std::string_view name);
Reply notion_page(std::string_view id);
Reply notion_error(int code, std::string_view error_code, std::string_view message);

}  // namespace reply

// The answer of a route nobody scripted: a success in the route's dialect (text "fake reply";
// a stream when the request asked for one), 404 for Unknown, 200 "ok" for Web and Slack.
Reply default_reply(const Request& request, std::string_view base_url);

}  // namespace lumora::fake
