// What the fake services answer: the services and routes they speak, a scripted reply (status,
// headers, body, or a stream of pieces with delays and gates, or a failure) and the condition
// under which a script applies. Plain data, so the standalone program takes the same scripts
// over its control API (script_to_json / script_from_json).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"

namespace lumora::fake {

// One path prefix each: http://127.0.0.1:PORT/<prefix>.
enum class Service {
    Gemini,
    OpenAi,
    Xai,
    OpenRouter,
    LmStudio,
    Anthropic,
    Ollama,
    Groq,
    Google,
    Slack,
    Drive,
    Notion,
    Web
};

// Route paths, relative to their service's prefix:
//   GeminiModels         GET  /v1beta/models, /v1/models
//   OpenAiModels, XaiModels, AnthropicModels  GET /v1/models;  LmStudioModels GET /v1/models or /models
//   OpenRouterKey        GET  /api/v1/key (the key's own record: its model list needs no key)
//   GeminiGenerate       POST /v1beta|v1/models/{model}:generateContent
//   GeminiStream         POST /v1beta|v1/models/{model}:streamGenerateContent (?alt=sse)
//   GeminiEmbed          POST /v1beta|v1/models/{model}:embedContent
//   GeminiUpload         POST /upload/v1beta/files (raw media; counted and hashed, not kept)
//   GeminiFile           GET  /v1beta/files/{id}
//   OpenAiChat, XaiChat  POST /v1/chat/completions;  OpenRouterChat POST /api/v1/chat/completions
//   LmStudioChat         POST /v1/chat/completions or /chat/completions
//   OpenAiTranscription  POST /v1/audio/transcriptions;  GroqTranscription POST /openai/v1/audio/transcriptions
//   AnthropicMessages    POST /v1/messages
//   OllamaTags GET /api/tags;  OllamaGenerate POST /api/generate;  OllamaChat POST /api/chat
//   GoogleToken          POST /token;  GoogleUserinfo GET /oauth2/v3/userinfo
//   SlackWebhook         POST any path (the path is the webhook's secret)
//   DriveUpload          POST /upload/drive/v3/files;  NotionPages POST /v1/pages
//   Web                  any method and path (redirects, fetches)
//   Unknown              anything else under a service prefix: 404, recorded all the same
enum class Route {
    GeminiModels,
    GeminiGenerate,
    GeminiStream,
    GeminiEmbed,
    GeminiUpload,
    GeminiFile,
    OpenAiChat,
    OpenAiTranscription,
    XaiChat,
    OpenRouterChat,
    LmStudioChat,
    AnthropicMessages,
    OllamaTags,
    OllamaGenerate,
    OllamaChat,
    OpenAiModels,
    XaiModels,
    OpenRouterKey,
    LmStudioModels,
    AnthropicModels,
    GroqTranscription,
    GoogleToken,
    GoogleUserinfo,
    SlackWebhook,
    DriveUpload,
    NotionPages,
    Web,
    Unknown,
};

// "gemini", "openai", …: the path prefix without its "/".
std::string_view service_name(Service service);
std::optional<Service> service_from_name(std::string_view name);
// "gemini.generate", "openai.chat", "ollama.chat", "web", "unknown", …
std::string_view route_name(Route route);
std::optional<Route> route_from_name(std::string_view name);
Service service_of(Route route);

using Headers = std::vector<std::pair<std::string, std::string>>;

// One chunk of a streamed body.
struct Piece {
    std::string bytes;                   // never empty on the wire: an empty piece writes nothing
    std::chrono::milliseconds delay{0};  // waited before this piece is written
    std::string gate;                    // when set, written only once the test opens this gate
};

enum class Failure {
    None,
    Reset,  // the request is read and recorded, then the connection is reset (no answer)
    Hang,   // the request is read and recorded, then nothing is ever sent
    Cut,    // the answer starts, then the connection closes: a stream without its last chunk,
            // a plain body after half its bytes (Content-Length promises all of them)
};

struct Reply {
    int status = 200;
    Headers headers;  // in this order; Content-Type among them
    std::string body;
    bool streamed = false;               // chunked transfer, one chunk per piece
    std::vector<Piece> pieces;           // the body when streamed
    std::chrono::milliseconds delay{0};  // before the status line
    std::string gate;                    // the status line waits for this gate
    Failure failure = Failure::None;
    bool close = false;            // "Connection: close" and no further request on the connection
    bool echo_credential = false;  // reply::echo_credential(): a 401 naming the credential sent

    Reply& header(std::string name, std::string value);
    // Waits before the status line.
    Reply& after(std::chrono::milliseconds wait);
    // Holds the whole answer until the test opens `gate_name`.
    Reply& held(std::string gate_name);
    // Every piece after the first waits `wait` (streams).
    Reply& paced(std::chrono::milliseconds wait);
    // Piece `index` (0-based) waits for `gate_name` (streams).
    Reply& gate_piece(std::size_t index, std::string gate_name);
    Reply& closing();
    // The body, whole or joined from its pieces.
    std::string full_body() const;
};

// When a script applies. Every condition that is set must hold; an empty Match takes any request.
// The prompt and system texts are those of Request (request.hpp) for the route's dialect.
struct Match {
    std::optional<std::string> prompt;  // the prompt text starts with this
    std::optional<std::string> system;  // the first line of the system text starts with this
    std::optional<std::string> model;   // the model equals this
    // The credential presented (bearer token, x-api-key, x-goog-api-key or the query's key)
    // equals this.
    std::optional<std::string> credential;

    static Match prompt_prefix(std::string text);
    static Match system_line(std::string text);
    static Match model_is(std::string name);
    static Match credential_is(std::string credential);
};

struct Script {
    Route route = Route::Web;
    Reply reply;
    Match match;
    int times = 1;  // answers this many requests, then is used up; 0: every request, never used up
};

json::Value reply_to_json(const Reply& reply);
json::Value script_to_json(const Script& script);
// The control API's form of a script; an error text for a malformed one.
std::optional<Script> script_from_json(const json::Value& value, std::string* error);

}  // namespace lumora::fake
