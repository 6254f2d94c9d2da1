// Gemini streaming chat: retries, the model fallback, and the reference markers.
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"
#include "services/ai/streaming.hpp"

namespace lumora::ai {

namespace {

constexpr std::size_t kFirst = 0;
constexpr std::string_view kFixedModel = "gemini-2.0-flash";
// Counts repeats after the first send, so at most three requests go out for the fixed model.
constexpr int kMaxRetries = 2;

// Model names from the service's list go into the request path: everything but the unreserved
// characters is percent-encoded, so a name cannot reach another path.
std::string path_segment(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters for bytes from 0x80 up: a signed char would make c >> 4 a negative
    // index into kHex. "a/b" becomes "a%2Fb".
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// Splits streamed text at "[REF:type:value]" markers. Text that may be the start of a marker
// is held back until the next piece shows what it is; markers stay in the text.
class ReferenceScan {
public:
    // The text that can go out now; references found are appended to `references`.
    std::string push(std::string_view piece, std::vector<StreamReference>& references) {
        // Pieces can cut a marker anywhere. With "see [RE" then "F:note:12] ok", the first call
        // returns "see " and keeps "[RE"; the second completes the marker, records {note, 12} and
        // returns "[REF:note:12] ok".
        pending_.append(piece);
        std::string out;
        while (!pending_.empty()) {
            const std::size_t start = pending_.find("[REF:");
            if (start == std::string::npos) {
                std::size_t keep = 0;
                // No full "[REF:" is left at this point, so only a tail that is a proper start of
                // it has to wait. At most one of the four can match, as each holds a single "[".
                for (std::string_view tail : {"[REF", "[RE", "[R", "["}) {
                    if (std::string_view(pending_).ends_with(tail)) {
                        keep = tail.size();
                        break;
                    }
                }
                out.append(pending_, 0, pending_.size() - keep);
                pending_.erase(0, pending_.size() - keep);
                break;
            }
            const std::size_t end = pending_.find(']', start);
            // The opener has arrived but not its "]": the text before it goes out, and the rest is
            // held, whatever its length, until a later piece closes it or take_rest hands it over.
            if (end == std::string::npos) {
                out.append(pending_, 0, start);
                pending_.erase(0, start);
                break;
            }
            // The 5 is the length of "[REF:". This view points into pending_, so both parts are
            // copied into the reference before the erase below.
            const std::string_view inner = std::string_view(pending_).substr(start + 5, end - start - 5);
            // The split is at the first colon, so "a:b:c" gives type "a" and value "b:c". Without
            // a colon no reference is recorded, but the text still passes through.
            if (const std::size_t colon = inner.find(':'); colon != std::string_view::npos)
                references.push_back({std::string(inner.substr(0, colon)), std::string(inner.substr(colon + 1))});
            out.append(pending_, 0, end + 1);
            pending_.erase(0, end + 1);
        }
        return out;
    }

    // For the end of the stream, when a held start of a marker can no longer be completed and
    // counts as plain text.
    std::string take_rest() { return std::exchange(pending_, {}); }

private:
    std::string pending_;
};

// Any role but "user" is sent as "model". The system prompt travels apart from the turns, and is
// included even when empty.
json::Value request_body(const ChatStreamRequest& request) {
    json::Value contents = json::Value::array();
    for (const auto& turn : detail::conversation(request))
        contents.push_back({{"role", turn.role == "user" ? "user" : "model"},
                            {"parts", json::Value::array({{{"text", turn.content}}})}});
    return {{"contents", std::move(contents)},
            {"systemInstruction", {{"parts", json::Value::array({{{"text", request.system_prompt}}})}}}};
}

// The first listed model that can generateContent, without "models/"; none when the list
// cannot be had or names none.
std::optional<std::string> discover_model(const Runtime& rt, const std::string& base, std::string_view key) {
    http::Request list;
    list.url = base + "/v1beta/models";
    apply_gemini_auth(list, key);
    auto response = detail::send(rt, list);
    if (!response.ok()) return std::nullopt;
    auto parsed = json::parse(response->body);
    if (!parsed.ok()) return std::nullopt;
    const json::Value* models = detail::value_at(*parsed, {"models"});
    if (!models || !models->is_array()) return std::nullopt;
    for (const auto& model : *models) {
        const json::Value* methods = detail::value_at(model, {"supportedGenerationMethods"});
        const json::Value* name = detail::value_at(model, {"name"});
        // A malformed entry is passed over, so it does not end the search for a usable model.
        if (!methods || !methods->is_array() || !name || !name->is_string()) continue;
        bool generates = false;
        for (const auto& m : *methods) generates = generates || (m.is_string() && m == "generateContent");
        if (!generates) continue;
        std::string_view text = name->get_ref<const std::string&>();
        // The request path already contains "/models/"; a prefix left here would be encoded into
        // the name as "models%2F".
        if (text.starts_with("models/")) text.remove_prefix(7);
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace

void apply_gemini_auth(http::Request& request, std::string_view credential) {
    if (credential.starts_with("ya29.") || credential.starts_with("Bearer ")) {
        std::string_view token = credential;
        while (token.starts_with("Bearer ")) token.remove_prefix(7);
        // Trimming follows the removal of the prefixes, so "Bearer Bearer  ya29.x" ends as
        // "ya29.x" and the header carries the word once.
        token = text::trim_white_space(token);
        request.headers.push_back({"Authorization", "Bearer " + std::string(token), true});
        return;
    }
    request.headers.push_back({"x-goog-api-key", std::string(credential), true});
}

AppResult<StreamAnswer> GeminiProvider::stream_chat(db::Pool& pool, EventSink& events, ChatStreamRequest request,
                                                    std::string_view event_name) const {
    const auto rt = runtime();
    // The key comes first: without one the call ends before any request or event.
    LUMORA_TRY(auto key, get_provider_api_key(pool, "gemini"));
    const std::string base = rt->base_url(endpoints::Service::Gemini);
    const json::Value body = request_body(request);
    // The model is placed in the path as given, so a name that is not a constant must pass through
    // path_segment first.
    auto stream_request = [&](std::string_view model) {
        auto r =
            detail::json_post(base + "/v1beta/models/" + std::string(model) + ":streamGenerateContent?alt=sse", body);
        apply_gemini_auth(r, key);
        return r;
    };

    StreamAnswer answer;
    ReferenceScan scan;
    // Shared by every attempt, with `scan` and `answer` captured by reference. stream_lines calls
    // it only for a 2xx body, so refused attempts leave no text behind and a retry starts clean.
    auto on_line = [&](std::string_view line) {
        auto data = detail::sse_json(line);
        if (!data) return;
        const json::Value* text = detail::value_at(*data, {"candidates", kFirst, "content", "parts", kFirst, "text"});
        if (!text || !text->is_string()) return;
        std::string out = scan.push(text->get_ref<const std::string&>(), answer.references);
        // The whole piece may be held back, as with "[RE". No reference is lost by returning,
        // because one is only recorded together with its marker's text.
        if (out.empty()) return;
        answer.text.append(out);
        events.emit(event_name, detail::chunk_payload(out, answer.references, request));
    };

    const http::Request fixed = stream_request(kFixedModel);
    http::Response failed;
    // With 429 three times, the sends happen at retries 0, 1 and 2, with a wait after the first
    // two. A transport failure is not repeated: LUMORA_TRY returns it at once.
    for (int retries = 0;; ++retries) {
        LUMORA_TRY(failed, detail::stream_lines(*rt, fixed, on_line));
        if (detail::is_success(failed.status)) break;
        const bool retryable = failed.status == 429 || (failed.status >= 500 && failed.status <= 599);
        if (!retryable || retries >= kMaxRetries) break;
        rt->wait(rt->stream_retry_wait);
    }

    if (!detail::is_success(failed.status)) {
        // Built from the fixed model's response and kept: if the discovery or the second stream
        // fails, the caller gets this error, not the later one.
        const AppError error = detail::status_error("API Error ", failed, key);
        if (failed.status != 404 || failed.body.find("is not found") == std::string::npos) return Err{error};
        rt->write_log("Attempting dynamic fallback to find available models for streaming...");
        const auto model = discover_model(*rt, base, key);
        if (!model) return Err{error};
        rt->write_log("Found supported model: " + *model + ", retrying stream...");
        auto retried = detail::stream_lines(*rt, stream_request(path_segment(*model)), on_line);
        if (!retried.ok() || !detail::is_success(retried->status)) return Err{error};
    }

    // Must run before the final trim and after the last attempt, so that an unclosed marker or a
    // trailing "[" reaches both the listener and the answer.
    if (std::string rest = scan.take_rest(); !rest.empty()) {
        answer.text.append(rest);
        events.emit(event_name, detail::chunk_payload(rest, answer.references, request));
    }
    // Only the returned text is trimmed; the chunks already emitted keep their outer white space.
    answer.text = std::string(text::trim_white_space(answer.text));
    return answer;
}

}  // namespace lumora::ai
