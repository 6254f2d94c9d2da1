/*
 * Maps routes, services and failures to their names and moves scripted replies between C++ and the
 * JSON of the control API. Three constant tables drive the name lookups in both directions.
 * Writing a script goes from script_to_json through reply_to_json to the pieces; reading takes the
 * same path back, with defaults for absent members and an error text for the first problem that
 * stops it. The Reply builders change the object in place and return it, so calls can be chained.
 */
#include "support/fake_services/script.hpp"

#include <array>

#include "support/fake_services/request.hpp"

namespace lumora::fake {

namespace {

// Ties a route to its service and its control API name, so that one row answers route_name,
// route_from_name and service_of.
struct RouteRow {
    Route route;
    Service service;
    std::string_view name;
};

// A new Route needs a row here and a larger array size. Without a row, route_name answers
// "unknown" and service_of answers Web, so a recorded request would come back from JSON with a
// different route. Names must stay unique, since a lookup by name stops at the first match.
constexpr std::array<RouteRow, 28> kRoutes{{
    {Route::GeminiModels, Service::Gemini, "gemini.models"},
    {Route::GeminiGenerate, Service::Gemini, "gemini.generate"},
    {Route::GeminiStream, Service::Gemini, "gemini.stream"},
    {Route::GeminiEmbed, Service::Gemini, "gemini.embed"},
    {Route::GeminiUpload, Service::Gemini, "gemini.upload"},
    {Route::GeminiFile, Service::Gemini, "gemini.file"},
    {Route::OpenAiChat, Service::OpenAi, "openai.chat"},
    {Route::OpenAiTranscription, Service::OpenAi, "openai.transcription"},
    {Route::XaiChat, Service::Xai, "xai.chat"},
    {Route::OpenRouterChat, Service::OpenRouter, "openrouter.chat"},
    {Route::LmStudioChat, Service::LmStudio, "lmstudio.chat"},
    {Route::AnthropicMessages, Service::Anthropic, "anthropic.messages"},
    {Route::OllamaTags, Service::Ollama, "ollama.tags"},
    {Route::OllamaGenerate, Service::Ollama, "ollama.generate"},
    {Route::OllamaChat, Service::Ollama, "ollama.chat"},
    {Route::OpenAiModels, Service::OpenAi, "openai.models"},
    {Route::XaiModels, Service::Xai, "xai.models"},
    {Route::OpenRouterKey, Service::OpenRouter, "openrouter.key"},
    {Route::LmStudioModels, Service::LmStudio, "lmstudio.models"},
    {Route::AnthropicModels, Service::Anthropic, "anthropic.models"},
    {Route::GroqTranscription, Service::Groq, "groq.transcription"},
    {Route::GoogleToken, Service::Google, "google.token"},
    {Route::GoogleUserinfo, Service::Google, "google.userinfo"},
    {Route::SlackWebhook, Service::Slack, "slack.webhook"},
    {Route::DriveUpload, Service::Drive, "drive.upload"},
    {Route::NotionPages, Service::Notion, "notion.pages"},
    {Route::Web, Service::Web, "web"},
    {Route::Unknown, Service::Web, "unknown"},
}};

// These names also appear in recorded requests, so changing one makes service_from_name reject
// records written with the old name.
constexpr std::array<std::pair<Service, std::string_view>, 13> kServices{{
    {Service::Gemini, "gemini"},
    {Service::OpenAi, "openai"},
    {Service::Xai, "xai"},
    {Service::OpenRouter, "openrouter"},
    {Service::LmStudio, "lmstudio"},
    {Service::Anthropic, "anthropic"},
    {Service::Ollama, "ollama"},
    {Service::Groq, "groq"},
    {Service::Google, "google"},
    {Service::Slack, "slack"},
    {Service::Drive, "drive"},
    {Service::Notion, "notion"},
    {Service::Web, "web"},
}};

// Used in both directions: reply_to_json looks up the name and reply_from_json the value. A
// failure missing here would be written as "none".
constexpr std::array<std::pair<Failure, std::string_view>, 4> kFailures{{
    {Failure::None, "none"},
    {Failure::Reset, "reset"},
    {Failure::Hang, "hang"},
    {Failure::Cut, "cut"},
}};

// Bytes travel as Base64 in the control API: pieces may end inside a UTF-8 sequence.
json::Value piece_to_json(const Piece& p) {
    return {{"bytes64", base64_encode(p.bytes)}, {"delayMs", p.delay.count()}, {"gate", p.gate}};
}

// An absent or null member counts as success and leaves `out` as it was, so callers set the
// default beforehand. Only a value of the wrong type fails, and the error then names the key.
template <class T>
bool read_member(const json::Value& obj, const char* key, T& out, std::string* error) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    try {
        out = it->get<T>();
        return true;
    } catch (const std::exception&) {
        if (error) *error = std::string("bad member ") + key;
        return false;
    }
}

// An absent member leaves the text empty, which decodes to no bytes, so `out` ends up empty rather
// than unchanged. On failure `out` is not modified.
bool read_bytes(const json::Value& obj, const char* key, std::string& out, std::string* error) {
    std::string text;
    if (!read_member(obj, key, text, error)) return false;
    auto bytes = base64_decode(text);
    if (!bytes) {
        if (error) *error = std::string("bad Base64 in ") + key;
        return false;
    }
    out = std::move(*bytes);
    return true;
}

std::optional<Reply> reply_from_json(const json::Value& v, std::string* error) {
    if (!v.is_object()) {
        if (error) *error = "reply must be an object";
        return std::nullopt;
    }
    Reply r;
    std::int64_t delay = 0;
    std::string failure = "none";
    // The chain stops at the first member that fails, so the error names that one. Members that
    // are absent keep the defaults of Reply, such as status 200.
    if (!read_member(v, "status", r.status, error) || !read_member(v, "headers", r.headers, error) ||
        !read_bytes(v, "body64", r.body, error) || !read_member(v, "streamed", r.streamed, error) ||
        !read_member(v, "delayMs", delay, error) || !read_member(v, "gate", r.gate, error) ||
        !read_member(v, "failure", failure, error) || !read_member(v, "close", r.close, error) ||
        !read_member(v, "echoCredential", r.echo_credential, error))
        return std::nullopt;
    // The delay travels as a plain count of milliseconds and gets its chrono type here, matching
    // the count() written by reply_to_json.
    r.delay = std::chrono::milliseconds(delay);
    bool known = false;
    for (const auto& [f, name] : kFailures)
        if (name == failure) r.failure = f, known = true;
    // An unlisted name rejects the reply, so a misspelt failure cannot pass as a normal answer.
    if (!known) {
        if (error) *error = "unknown failure " + failure;
        return std::nullopt;
    }
    // Pieces are optional, and a value that is not an array is passed over. Inside an array,
    // however, one bad piece rejects the whole reply.
    if (auto it = v.find("pieces"); it != v.end() && it->is_array()) {
        for (const auto& p : *it) {
            Piece piece;
            std::int64_t piece_delay = 0;
            if (!p.is_object() || !read_bytes(p, "bytes64", piece.bytes, error) ||
                !read_member(p, "delayMs", piece_delay, error) || !read_member(p, "gate", piece.gate, error))
                return std::nullopt;
            piece.delay = std::chrono::milliseconds(piece_delay);
            r.pieces.push_back(std::move(piece));
        }
    }
    return r;
}

}  // namespace

std::string_view service_name(Service service) {
    for (const auto& [s, name] : kServices)
        if (s == service) return name;
    return "web";
}

// The comparison is exact, including letter case; an unlisted name gives nothing instead of the
// "web" that service_name falls back to.
std::optional<Service> service_from_name(std::string_view name) {
    for (const auto& [s, n] : kServices)
        if (n == name) return s;
    return std::nullopt;
}

std::string_view route_name(Route route) {
    for (const auto& row : kRoutes)
        if (row.route == route) return row.name;
    return "unknown";
}

std::optional<Route> route_from_name(std::string_view name) {
    for (const auto& row : kRoutes)
        if (row.name == name) return row.route;
    return std::nullopt;
}

// Falls back to Web for a route without a row, the same service that the Unknown row carries.
Service service_of(Route route) {
    for (const auto& row : kRoutes)
        if (row.route == route) return row.service;
    return Service::Web;
}

// Appends without replacing, so calling it twice with one name sends both headers in that order.
Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::after(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

Reply& Reply::held(std::string gate_name) {
    gate = std::move(gate_name);
    return *this;
}

// Starts at index 1, so the first piece keeps its own delay: three fresh pieces paced at 50 ms
// wait 0, 50 and 50. It affects only pieces already present, so fill `pieces` first.
Reply& Reply::paced(std::chrono::milliseconds wait) {
    for (std::size_t i = 1; i < pieces.size(); ++i) pieces[i].delay = wait;
    return *this;
}

Reply& Reply::gate_piece(std::size_t index, std::string gate_name) {
    // An index past the end is ignored without notice, and the stream then runs without that gate.
    if (index < pieces.size()) pieces[index].gate = std::move(gate_name);
    return *this;
}

Reply& Reply::closing() {
    close = true;
    return *this;
}

std::string Reply::full_body() const {
    // `streamed` alone decides which source counts: pieces are ignored when it is false, and body
    // when it is true. Delays, gates and failures play no part.
    if (!streamed) return body;
    std::string out;
    for (const auto& p : pieces) out += p.bytes;
    return out;
}

// Like its three siblings, sets one condition and leaves the others unset, which means they accept
// anything. Further conditions can be assigned to the returned Match.
Match Match::prompt_prefix(std::string text) {
    Match m;
    m.prompt = std::move(text);
    return m;
}

Match Match::system_line(std::string text) {
    Match m;
    m.system = std::move(text);
    return m;
}

Match Match::model_is(std::string name) {
    Match m;
    m.model = std::move(name);
    return m;
}

Match Match::credential_is(std::string credential) {
    Match m;
    m.credential = std::move(credential);
    return m;
}

// The keys must stay in step with those that reply_from_json reads; a renamed key would be treated
// as absent there and silently replaced by its default.
json::Value reply_to_json(const Reply& r) {
    json::Value pieces = json::Value::array();
    for (const auto& p : r.pieces) pieces.push_back(piece_to_json(p));
    std::string failure = "none";
    for (const auto& [f, name] : kFailures)
        if (f == r.failure) failure = name;
    return {{"status", r.status},
            {"headers", r.headers},
            {"body64", base64_encode(r.body)},
            {"streamed", r.streamed},
            {"pieces", pieces},
            {"delayMs", r.delay.count()},
            {"gate", r.gate},
            {"failure", failure},
            {"close", r.close},
            {"echoCredential", r.echo_credential}};
}

json::Value script_to_json(const Script& s) {
    // Unset conditions are omitted. An empty string is still written, because a set but empty
    // condition differs from none: an empty model, for example, matches only requests whose model
    // is empty.
    json::Value match = json::Value::object();
    if (s.match.prompt) match["prompt"] = *s.match.prompt;
    if (s.match.system) match["system"] = *s.match.system;
    if (s.match.model) match["model"] = *s.match.model;
    if (s.match.credential) match["credential"] = *s.match.credential;
    return {{"route", route_name(s.route)}, {"reply", reply_to_json(s.reply)}, {"match", match}, {"times", s.times}};
}

std::optional<Script> script_from_json(const json::Value& v, std::string* error) {
    auto fail = [&](std::string text) -> std::optional<Script> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    if (!v.is_object()) return fail("script must be an object");
    Script s;
    std::string route;
    // Returns directly instead of through fail, because read_member has already written the more
    // precise error. An absent "times" stays at 1.
    if (!read_member(v, "route", route, error) || !read_member(v, "times", s.times, error)) return std::nullopt;
    auto r = route_from_name(route);
    // An absent route leaves the name empty, which no row carries, so it is refused here as well.
    if (!r) return fail("unknown route " + route);
    s.route = *r;
    // Zero is allowed and means that the script is never used up.
    if (s.times < 0) return fail("times must not be negative");
    auto reply_it = v.find("reply");
    if (reply_it == v.end()) return fail("script without reply");
    auto reply = reply_from_json(*reply_it, error);
    if (!reply) return std::nullopt;
    s.reply = std::move(*reply);
    if (auto m = v.find("match"); m != v.end() && m->is_object()) {
        std::string text;
        // read_member also reports success for an absent key, so the contains test is what keeps
        // an absent condition unset.
        if (m->contains("prompt") && read_member(*m, "prompt", text, error)) s.match.prompt = text;
        if (m->contains("system") && read_member(*m, "system", text, error)) s.match.system = text;
        if (m->contains("model") && read_member(*m, "model", text, error)) s.match.model = text;
        if (m->contains("credential") && read_member(*m, "credential", text, error)) s.match.credential = text;
    }
    return s;
}

}  // namespace lumora::fake
