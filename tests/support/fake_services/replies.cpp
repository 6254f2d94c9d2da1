/*
 * Builds the canned HTTP answers that the fake services give, as Reply values. Small helpers make
 * JSON texts and event lines; the dialect builders wrap them through json(), text() or stream(),
 * which set status, body or pieces, and Content-Type. split(), split_every() and cut() take a
 * finished Reply and return a changed one, so they can be applied to the result of another
 * builder. default_reply() picks a builder by the request's route and fills in details from the
 * request, such as whether it asked for a stream. Nothing here keeps state between calls.
 */
#include "support/fake_services/replies.hpp"

#include <algorithm>

#include "json/value.hpp"
#include "support/fake_services/request.hpp"

namespace lumora::fake {

namespace {

using Json = lumora::json::Value;

constexpr std::string_view kDefaultText = "fake reply";

std::string dump(const Json& v) { return v.dump(); }

std::string line_end(sse::LineEnd end) { return end == sse::LineEnd::CrLf ? "\r\n" : "\n"; }

// Each text becomes one part of a single candidate. The finish reason is fixed, so in a stream
// every chunk carries "STOP", not just the last one.
Json gemini_candidate(const std::vector<std::string>& texts) {
    Json parts = Json::array();
    for (const auto& t : texts) parts.push_back({{"text", t}});
    return {{"content", {{"parts", parts}, {"role", "model"}}}, {"finishReason", "STOP"}, {"index", 0}};
}

Reply with_type(Reply r, std::string_view content_type) {
    r.header("Content-Type", std::string(content_type));
    return r;
}

}  // namespace

namespace sse {

// The payload is inserted as it stands. It must hold no line break, since that would end the data
// line early and leave the rest as a separate line.
std::string data(std::string_view payload, LineEnd end) {
    return "data: " + std::string(payload) + line_end(end) + line_end(end);
}

std::string comment(std::string_view text, LineEnd end) { return ": " + std::string(text) + line_end(end); }

// There is no blank line here, so the event stays open: event("x") followed by data("y") makes one
// event named x.
std::string event(std::string_view name, LineEnd end) { return "event: " + std::string(name) + line_end(end); }

}  // namespace sse

namespace item {

std::string gemini_chunk(std::string_view text) {
    return dump({{"candidates", Json::array({gemini_candidate({std::string(text)})})}, {"modelVersion", "fake-model"}});
}

std::string openai_delta(std::string_view text) {
    return dump({{"choices", Json::array({{{"delta", {{"content", text}}}, {"index", 0}}})},
                 {"object", "chat.completion.chunk"}});
}

std::string openai_role_delta() {
    return dump({{"choices", Json::array({{{"delta", {{"role", "assistant"}}}, {"index", 0}}})},
                 {"object", "chat.completion.chunk"}});
}

std::string openai_null_content() {
    return dump({{"choices", Json::array({{{"delta", {{"content", nullptr}}}, {"index", 0}}})},
                 {"object", "chat.completion.chunk"}});
}

// The delta is an empty object rather than absent, so a reader can look into it as in the other
// chunks and find no content.
std::string openai_finish(std::string_view reason) {
    return dump({{"choices", Json::array({{{"delta", Json::object()}, {"finish_reason", reason}, {"index", 0}}})},
                 {"object", "chat.completion.chunk"}});
}

// JSON escapes line breaks inside strings, so content may contain them without breaking the
// one-object-per-line format; the line feed added at the end closes the record.
std::string ollama_chat_line(std::string_view content, bool done) {
    Json v = {{"model", "llama3"},
              {"created_at", "2024-01-01T00:00:00Z"},
              {"message", {{"role", "assistant"}, {"content", content}}},
              {"done", done}};
    return dump(v) + "\n";
}

}  // namespace item

namespace reply {

Reply status(int code, std::string body, std::string content_type) {
    Reply r;
    r.status = code;
    r.body = std::move(body);
    // An empty content type leaves the header out altogether, for replies that should have none.
    if (!content_type.empty()) r.header("Content-Type", std::move(content_type));
    return r;
}

Reply json(std::string body, int code) { return status(code, std::move(body), "application/json"); }

Reply text(std::string body, int code) { return status(code, std::move(body), "text/plain; charset=utf-8"); }

Reply stream(std::vector<std::string> pieces, std::string content_type) {
    Reply r;
    r.streamed = true;
    r.header("Content-Type", std::move(content_type));
    r.header("Cache-Control", "no-cache");
    // The two empty fields mean that a piece starts without delay or gate; a test can add them to
    // the finished Reply.
    for (auto& p : pieces) r.pieces.push_back(Piece{std::move(p), {}, {}});
    return r;
}

// Recuts the body and keeps status, headers and failure mode. For "abcdef" with offsets {4, 2, 2,
// 9}, the sorted offsets give "ab", skip the second 2, give "cd", and then 9 is clamped to 6 and
// gives "ef". An empty body yields a streamed reply with no pieces.
Reply split(Reply reply, std::vector<std::size_t> offsets) {
    // The copy has to be taken before body and pieces are cleared below, because full_body() is
    // built from them.
    const std::string whole = reply.full_body();
    std::sort(offsets.begin(), offsets.end());
    reply.streamed = true;
    reply.body.clear();
    reply.pieces.clear();
    std::size_t from = 0;
    for (std::size_t at : offsets) {
        at = std::min(at, whole.size());
        // Skips offset 0, duplicates and repeated clamped offsets, which would otherwise produce
        // empty pieces.
        if (at <= from) continue;
        reply.pieces.push_back(Piece{whole.substr(from, at - from), {}, {}});
        from = at;
    }
    // The rest after the last offset; with no usable offset this is the whole body as one piece.
    if (from < whole.size()) reply.pieces.push_back(Piece{whole.substr(from), {}, {}});
    return reply;
}

// Computes the offsets and leaves the cutting to split(). Ten bytes with size 4 give offsets 4 and
// 8, hence pieces of 4, 4 and 2 bytes; eight bytes give only offset 4, since the end itself is no
// cut.
Reply split_every(Reply reply, std::size_t size) {
    std::vector<std::size_t> offsets;
    const std::size_t total = reply.full_body().size();
    // A size of 0 is raised to 1 in both places; a step of 0 would never end the loop.
    for (std::size_t at = std::max<std::size_t>(size, 1); at < total; at += std::max<std::size_t>(size, 1))
        offsets.push_back(at);
    return split(std::move(reply), std::move(offsets));
}

// The wait appears twice, so clients reading either place get the same number: 7 gives
// "Retry-After: 7" and "try again in 7s." in the message.
Reply rate_limited(int retry_after_seconds) {
    Reply r = json(
        dump({{"error",
               {{"code", "rate_limit_exceeded"},
                {"message", "Rate limit reached. Please try again in " + std::to_string(retry_after_seconds) + "s."},
                {"type", "requests"}}}}),
        429);
    r.header("Retry-After", std::to_string(retry_after_seconds));
    return r;
}

Reply redirect(int code, std::string location) {
    Reply r = text("Moved\n", code);
    r.header("Location", std::move(location));
    return r;
}

Reply reset() {
    Reply r;
    r.failure = Failure::Reset;
    return r;
}

Reply hang() {
    Reply r;
    r.failure = Failure::Hang;
    return r;
}

// Sets only the failure mode; the body, pieces and headers passed in stay as they were.
Reply cut(Reply reply) {
    reply.failure = Failure::Cut;
    return reply;
}

// The body is left empty because no request is known at this point; the flag asks for the
// credential to be filled in when one is answered.
Reply echo_credential() {
    Reply r = json("", 401);
    r.echo_credential = true;
    return r;
}

std::string mask_credential(std::string_view credential) {
    // Seven characters are shown in the longer form, so a credential of seven or fewer would be
    // fully exposed and one of eight nearly so. Nine is the shortest that is partly shown:
    // "abcdefghi" becomes "abc***fghi".
    if (credential.size() <= 8) return "***";
    return std::string(credential.substr(0, 3)) + "***" + std::string(credential.substr(credential.size() - 4));
}

Reply gemini_models(std::vector<GeminiModel> models) {
    Json list = Json::array();
    for (const auto& m : models)
        list.push_back({{"name", m.name},
                        {"displayName", m.name.substr(m.name.find('/') + 1)},
                        {"supportedGenerationMethods", m.methods}});
    return json(dump({{"models", list}}));
}

Reply gemini_text(std::string_view text) { return gemini_parts({std::string(text)}); }

// The token counts are constants and don't follow the texts, so tests can't derive them from the
// reply's length.
Reply gemini_parts(const std::vector<std::string>& texts) {
    return json(dump({{"candidates", Json::array({gemini_candidate(texts)})},
                      {"usageMetadata", {{"promptTokenCount", 10}, {"totalTokenCount", 20}}}}));
}

// The status is still 200: a blocked prompt shows up only in the body, and a client has to notice
// the missing candidates itself.
Reply gemini_no_candidates() {
    return json(dump({{"promptFeedback", {{"blockReason", "SAFETY"}}}, {"usageMetadata", {{"promptTokenCount", 10}}}}));
}

// No closing event follows the last text, unlike openai_stream(); the end of the body ends the
// stream. An empty list gives a stream without events.
Reply gemini_stream(const std::vector<std::string>& texts, sse::LineEnd end) {
    std::vector<std::string> pieces;
    for (const auto& t : texts) pieces.push_back(sse::data(item::gemini_chunk(t), end));
    return stream(std::move(pieces));
}

Reply gemini_error(int code, std::string_view status_text, std::string_view message) {
    return json(dump({{"error", {{"code", code}, {"message", message}, {"status", status_text}}}}), code);
}

// Unlike rate_limited(), this sets no Retry-After header, so the wait is found only in retryDelay,
// "7s" for 7. RetryInfo is the second detail, which means a client must search by "@type" rather
// than take the first entry.
Reply gemini_rate_limited(int retry_seconds) {
    Json details = Json::array(
        {{{"@type", "type.googleapis.com/google.rpc.QuotaFailure"},
          {"violations",
           Json::array({{{"quotaMetric", "generativelanguage.googleapis.com/generate_content_requests"}}})}},
         {{"@type", "type.googleapis.com/google.rpc.RetryInfo"}, {"retryDelay", std::to_string(retry_seconds) + "s"}}});
    return json(dump({{"error",
                       {{"code", 429},
                        {"details", details},
                        {"message", "You exceeded your current quota, please check your plan and billing details."},
                        {"status", "RESOURCE_EXHAUSTED"}}}}),
                429);
}

Reply gemini_not_found(std::string_view model) {
    return gemini_error(404, "NOT_FOUND",
                        "models/" + std::string(model) +
                            " is not found for API version v1beta, or is not supported for generateContent. Call "
                            "ListModels to see the list of available models and their supported methods.");
}

// The state is "PROCESSING", so a client that needs a ready file has to ask for its state
// afterwards. The size is a JSON string, not a number.
Reply gemini_upload(std::string_view name, std::string_view uri) {
    return json(dump(
        {{"file",
          {{"mimeType", "audio/webm"}, {"name", name}, {"sizeBytes", "0"}, {"state", "PROCESSING"}, {"uri", uri}}}}));
}

Reply gemini_file_state(std::string_view state) {
    return json(dump({{"mimeType", "audio/webm"}, {"name", "files/fake"}, {"state", state}}));
}

// The text is spliced in without parsing or escaping, which lets a test send any value, "null"
// included. It must be valid JSON by itself; an empty string makes the whole body unparsable. The
// status stays 200.
Reply gemini_file_error(std::string_view error_json) {
    return json(R"({"name":"files/fake","state":"FAILED","error":)" + std::string(error_json) + "}");
}

Reply gemini_embedding(const std::vector<double>& values) { return json(dump({{"embedding", {{"values", values}}}})); }

Reply openai_text(std::string_view text) {
    return json(dump({{"choices", Json::array({{{"finish_reason", "stop"},
                                                {"index", 0},
                                                {"message", {{"content", text}, {"role", "assistant"}}}}})},
                      {"id", "chatcmpl-fake"},
                      {"object", "chat.completion"}}));
}

// For {"Hel", "lo"} this makes five pieces: role, "Hel", "lo", finish, "[DONE]". The last is a
// bare marker and not JSON, so a client must recognise it before parsing.
Reply openai_stream(const std::vector<std::string>& texts) {
    std::vector<std::string> pieces{sse::data(item::openai_role_delta())};
    for (const auto& t : texts) pieces.push_back(sse::data(item::openai_delta(t)));
    pieces.push_back(sse::data(item::openai_finish()));
    pieces.push_back(sse::data("[DONE]"));
    return stream(std::move(pieces));
}

// The body's own "code" is null, so the number is visible only as the HTTP status.
Reply openai_error(int code, std::string_view message) {
    return json(dump({{"error", {{"code", nullptr}, {"message", message}, {"param", nullptr}, {"type", "api_error"}}}}),
                code);
}

Reply openai_models(const std::vector<std::string>& ids) {
    Json data = Json::array();
    for (const auto& id : ids) data.push_back({{"created", 1700000000}, {"id", id}, {"object", "model"}, {"owned_by", "fake"}});
    return json(dump({{"data", data}, {"object", "list"}}));
}

Reply openrouter_key(std::string_view label) {
    return json(dump({{"data", {{"is_free_tier", false}, {"label", label}, {"limit", nullptr}, {"usage", 0}}}}));
}

Reply anthropic_models(const std::vector<std::string>& ids) {
    Json data = Json::array();
    for (const auto& id : ids) data.push_back({{"display_name", id}, {"id", id}, {"type", "model"}});
    // The first and last ids are null for an empty list, where front() and back() must not be
    // called.
    return json(dump({{"data", data},
                      {"first_id", ids.empty() ? Json(nullptr) : Json(ids.front())},
                      {"has_more", false},
                      {"last_id", ids.empty() ? Json(nullptr) : Json(ids.back())}}));
}

Reply anthropic_text(std::string_view text) {
    return json(dump({{"content", Json::array({{{"text", text}, {"type", "text"}}})},
                      {"id", "msg_fake"},
                      {"role", "assistant"},
                      {"stop_reason", "end_turn"},
                      {"type", "message"}}));
}

Reply anthropic_error(int code, std::string_view type, std::string_view message) {
    return json(dump({{"error", {{"message", message}, {"type", type}}}, {"type", "error"}}), code);
}

Reply ollama_tags(const std::vector<std::string>& names) {
    Json models = Json::array();
    for (const auto& n : names) models.push_back({{"model", n}, {"name", n}, {"size", 1}});
    return json(dump({{"models", models}}));
}

Reply ollama_generate(std::string_view text) {
    return json(dump({{"done", true}, {"model", "llama3.1"}, {"response", text}}));
}

// Two texts give three lines. The content type is passed explicitly, as stream() would otherwise
// label the lines as server-sent events.
Reply ollama_chat_stream(const std::vector<std::string>& texts) {
    std::vector<std::string> pieces;
    for (const auto& t : texts) pieces.push_back(item::ollama_chat_line(t, false));
    pieces.push_back(item::ollama_chat_line("", true));
    return stream(std::move(pieces), "application/x-ndjson");
}

// Here "error" is a plain string, not an object with a message as in the OpenAI and Gemini errors.
Reply ollama_error(int code, std::string_view message) { return json(dump({{"error", message}}), code); }

Reply whisper(std::string_view text, std::string_view language) {
    return json(dump({{"duration", 1.5}, {"language", language}, {"task", "transcribe"}, {"text", text}}));
}

Reply google_token(std::string_view access_token, std::string_view id_token) {
    return json(dump({{"access_token", access_token},
                      {"expires_in", 3599},
                      {"id_token", id_token},
                      {"scope", "openid email profile"},
                      {"token_type", "Bearer"}}));
}

Reply google_token_error(std::string_view error, std::string_view description, int code) {
    return json(dump({{"error", error}, {"error_description", description}}), code);
}

Reply google_userinfo(std::string_view sub, std::string_view email) {
    return json(dump({{"email", email},
                      {"email_verified", true},
                      {"name", "Fake Student"},
                      {"picture", "https://example.com/picture.png"},
                      {"sub", sub}}));
}

Reply slack_ok() { return text("ok"); }

Reply slack_error(int code, std::string_view error_code) { return text(std::string(error_code), code); }

Reply drive_file(std::string_view id, std::string_view name) {
    return json(dump({{"id", id}, {"kind", "drive#file"}, {"mimeType", "text/markdown"}, {"name", name}}));
}

Reply notion_page(std::string_view id) { return json(dump({{"id", id}, {"object", "page"}})); }

Reply notion_error(int code, std::string_view error_code, std::string_view message) {
    return json(dump({{"code", error_code}, {"message", message}, {"object", "error"}, {"status", code}}), code);
}

}  // namespace reply

// base_url is used only for the Gemini file addresses, so that a client following them comes back
// to this server.
Reply default_reply(const Request& request, std::string_view base_url) {
    using namespace reply;
    // Joined, these pieces equal kDefaultText, so a test can expect the same text whether or not
    // the client streams.
    const std::vector<std::string> pieces{"fake ", "reply"};
    // The switch has no default label, which lets a compiler warn about a Route without a case.
    // Such a value would leave the switch and get the 404 below, just as Unknown does.
    switch (request.route) {
        case Route::GeminiModels:
            return gemini_models({{"models/gemini-3.5-flash-lite"},
                                  {"models/gemini-3.5-flash"},
                                  {"models/text-embedding-004", {"embedContent"}}});
        case Route::GeminiGenerate: return gemini_text(kDefaultText);
        case Route::GeminiStream: return gemini_stream(pieces);
        case Route::GeminiEmbed: return gemini_embedding({0.25, -0.5, 1.0});
        // The request's index goes into the name to tell uploads apart: index 3 gives
        // "files/upload-3" and a uri ending in "/v1beta/files/upload-3".
        case Route::GeminiUpload: {
            const std::string name = "files/upload-" + std::to_string(request.index);
            return gemini_upload(name, std::string(base_url) + "/v1beta/" + name);
        }
        case Route::GeminiFile: {
            std::string name(request.path);
            // Removes the 8 characters of "/v1beta/", turning the path of an upload's uri back
            // into its name: "/v1beta/files/upload-3" becomes "files/upload-3". The state is
            // "ACTIVE" at once, so a polling client stops at its first check.
            if (name.starts_with("/v1beta/")) name.erase(0, 8);
            return json(
                dump({{"name", name}, {"state", "ACTIVE"}, {"uri", std::string(base_url) + "/v1beta/" + name}}));
        }
        case Route::OpenAiChat:
        case Route::XaiChat:
        case Route::OpenRouterChat:
        case Route::LmStudioChat: return request.stream ? openai_stream(pieces) : openai_text(kDefaultText);
        case Route::AnthropicMessages: return anthropic_text(kDefaultText);
        case Route::OllamaTags: return ollama_tags({"llama3.1"});
        case Route::OpenAiModels: return openai_models({"gpt-4o", "gpt-4o-mini"});
        case Route::XaiModels: return openai_models({"grok-2", "grok-2-mini"});
        case Route::LmStudioModels: return openai_models({"local-model"});
        case Route::OpenRouterKey: return openrouter_key("sk-or-v1-fak...fake");
        case Route::AnthropicModels: return anthropic_models({"claude-3-5-sonnet-20240620"});
        case Route::OllamaGenerate:
            // A raw string literal would keep \n as two characters, so each line feed is an
            // ordinary literal joined to the raw one before it. The text is in "response", not in
            // "message" as for chat.
            if (request.stream)
                return stream({R"({"response":"fake ","done":false})"
                               "\n",
                               R"({"response":"reply","done":false})"
                               "\n",
                               R"({"response":"","done":true})"
                               "\n"},
                              "application/x-ndjson");
            return ollama_generate(kDefaultText);
        case Route::OllamaChat:
            if (request.stream) return ollama_chat_stream(pieces);
            return json(dump({{"done", true}, {"message", {{"content", kDefaultText}, {"role", "assistant"}}}}));
        case Route::OpenAiTranscription:
        case Route::GroqTranscription: return whisper("fake transcript");
        case Route::GoogleToken: return google_token();
        case Route::GoogleUserinfo: return google_userinfo();
        case Route::SlackWebhook:
        case Route::Web: return slack_ok();
        case Route::DriveUpload: {
            std::string name = "fake.md";
            if (!request.parts.empty()) {
                // The first part is taken as the metadata. If it is not an object with a string
                // "name", "fake.md" stays. The tests run in this order because contains() must
                // succeed before meta["name"] is read.
                if (auto meta = Json::parse(request.parts.front().body, nullptr, false);
                    meta.is_object() && meta.contains("name") && meta["name"].is_string())
                    name = meta["name"].get<std::string>();
            }
            return drive_file("fake-file-id", name);
        }
        case Route::NotionPages: return notion_page("fake-page-id");
        case Route::Unknown: break;
    }
    return json(dump({{"error", {{"code", 404}, {"message", "no such route in the fake services"}}}}), 404);
}

}  // namespace lumora::fake
