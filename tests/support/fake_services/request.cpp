/*
 * Turns a recorded HTTP request into the fields that scripts match on, and converts the record to
 * JSON and back. Control runs through interpret, which picks a body reader by Content-Type
 * (multipart, form or JSON) and then lets the service decide how the prompt, system text, model
 * and stream flag are drawn from the result. Those derived fields depend on route, service,
 * headers and body, so all four must be set before interpret runs; request_from_json keeps that
 * order. The Base64 helpers carry headers and bodies through the JSON form byte for byte.
 */
#include "support/fake_services/request.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "json/codec.hpp"
#include "shell/bridge/file_route.hpp"

namespace lumora::fake {

namespace {

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a holds. The casts keep bytes above 127 from reaching std::tolower as negative values, which
// would be undefined behaviour.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The result is a view into the caller's text, so it must not outlive it. A carriage return is
// stripped at the end but not at the front.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value of `name` among the ";"-separated parameters of a header value (quotes removed).
std::string header_param(std::string_view value, std::string_view name) {
    std::size_t at = value.find(';');
    // The text before the first ";" is the main value and is never tried as a parameter. For
    // `form-data; name="a"; filename="b.txt"` the passes look at `name="a"` and then
    // `filename="b.txt"`.
    while (at != std::string_view::npos) {
        value.remove_prefix(at + 1);
        at = value.find(';');
        std::string_view param = trim(value.substr(0, at));
        auto eq = param.find('=');
        // `at` already holds the next ";" at this point, so continue moves on to the following
        // parameter or ends the loop after the last one.
        if (eq == std::string_view::npos || !iequals(trim(param.substr(0, eq)), name)) continue;
        std::string_view v = trim(param.substr(eq + 1));
        // The length test keeps a lone quote character from counting as both the opening and the
        // closing quote.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return {};
}

// Drops the parameters and lowers the case, so "Application/JSON; charset=utf-8" becomes
// "application/json". Without a ";" the find yields npos and substr takes the whole text.
std::string media_type(std::string_view content_type) {
    std::string out(trim(content_type.substr(0, content_type.find(';'))));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string decode_component(std::string_view text, bool plus_is_blank) {
    std::string s(text);
    // Plus signs must be replaced before percent-decoding. In the other order "%2B" would first
    // become "+" and then wrongly turn into a blank.
    if (plus_is_blank) std::replace(s.begin(), s.end(), '+', ' ');
    // Text that percent_decode gives no value for is kept undecoded rather than dropped, so a
    // malformed pair still shows up in the record.
    return bridge::percent_decode(s).value_or(s);
}

// "a=1&b=2" pairs, each side percent-decoded.
std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view text, bool plus_is_blank) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Empty stretches between separators yield no pair: "a=1&&b" gives {a,1} and {b,""}.
        if (pair.empty()) continue;
        // The split is at the first "=", before decoding, so "a=b=c" gives {a,"b=c"} and an
        // encoded "%3D" in a name does not split it.
        auto eq = pair.find('=');
        out.emplace_back(
            decode_component(pair.substr(0, eq), plus_is_blank),
            eq == std::string_view::npos ? std::string() : decode_component(pair.substr(eq + 1), plus_is_blank));
    }
    return out;
}

// Accepts null and non-objects and answers null for them, which lets callers nest lookups without
// checking each level. The pointer refers into the given value and lasts no longer than it does.
const json::Value* member(const json::Value* v, const char* key) {
    if (!v || !v->is_object()) return nullptr;
    auto it = v->find(key);
    return it == v->end() ? nullptr : &*it;
}

std::string string_or_empty(const json::Value* v) {
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The text of an OpenAI or Anthropic message content: a string, or the first text block.
std::string content_text(const json::Value* content) {
    if (!content) return {};
    if (content->is_string()) return content->get<std::string>();
    if (content->is_array())
        for (const auto& block : *content)
            if (auto t = member(&block, "text"); t && t->is_string()) return t->get<std::string>();
    // Other types, and arrays without a text block, end up here as empty text, so a message
    // holding just an image gives an empty prompt.
    return {};
}

// The last text part of Gemini contents, and all text parts of systemInstruction.
void interpret_gemini(Request& r) {
    // Each text part found overwrites r.prompt, which is how the last one wins, across all
    // contents as well as within one of them.
    const json::Value* body = r.json ? &*r.json : nullptr;
    if (auto contents = member(body, "contents"); contents && contents->is_array())
        for (const auto& c : *contents)
            if (auto parts = member(&c, "parts"); parts && parts->is_array())
                for (const auto& p : *parts)
                    if (auto t = member(&p, "text"); t && t->is_string()) r.prompt = t->get<std::string>();
    if (auto content = member(body, "content")) {  // embedContent
        if (auto parts = member(content, "parts"); parts && parts->is_array())
            for (const auto& p : *parts)
                if (auto t = member(&p, "text"); t && t->is_string()) r.prompt = t->get<std::string>();
    }
    // System parts are appended with no separator: "Be" and "brief" become "Bebrief". The +=
    // relies on interpret having cleared r.system beforehand.
    if (auto parts = member(member(body, "systemInstruction"), "parts"); parts && parts->is_array())
        for (const auto& p : *parts) r.system += string_or_empty(member(&p, "text"));
    // /v1beta/models/{model}:method, where the model may itself start with "models/".
    const std::string_view path = r.path;
    for (std::string_view version : {"/v1beta/models/", "/v1/models/"}) {
        if (!path.starts_with(version)) continue;
        std::string_view rest = path.substr(version.size());
        // The search runs from the right so that a colon inside the model name stays part of it.
        // "/v1beta/models/models/x:embedContent" gives "models/x"; a path without a colon leaves
        // the model empty.
        if (auto colon = rest.rfind(':'); colon != std::string_view::npos) r.model = std::string(rest.substr(0, colon));
    }
    r.stream = r.route == Route::GeminiStream;
}

// OpenAI-style, Anthropic and Ollama chat: the last message and the first system message.
void interpret_messages(Request& r) {
    const json::Value* body = r.json ? &*r.json : nullptr;
    r.model = string_or_empty(member(body, "model"));
    if (auto messages = member(body, "messages"); messages && messages->is_array() && !messages->empty()) {
        // The last message supplies the prompt whatever its role is. The emptiness test above is
        // needed because back() requires at least one element.
        r.prompt = content_text(member(&messages->back(), "content"));
        for (const auto& m : *messages) {
            if (string_or_empty(member(&m, "role")) == "system") {
                r.system = content_text(member(&m, "content"));
                // Stopping here keeps the first system message; later ones are ignored.
                break;
            }
        }
    }
    // A top-level "system" replaces what a system message gave. It may be a string or an array of
    // blocks, of which content_text takes the first text.
    if (auto system = member(body, "system")) {  // Anthropic, Ollama generate
        r.system = system->is_string() ? system->get<std::string>() : content_text(system);
    }
    // Runs after the messages were read, so a string "prompt" wins over the last message when a
    // body has both.
    if (auto prompt = member(body, "prompt"); prompt && prompt->is_string()) r.prompt = prompt->get<std::string>();
    auto stream = member(body, "stream");
    const bool ollama = r.service == Service::Ollama;
    // Ollama streams unless told not to; the others only when asked.
    r.stream = ollama ? !(stream && stream->is_boolean() && !stream->get<bool>())
                      : (stream && stream->is_boolean() && stream->get<bool>());
}

}  // namespace

// Header names match in any letter case, while query_value, form_value and part compare names
// exactly. With repeated headers the earliest wins; headers_named returns all of them in arrival
// order.
std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::vector<std::string> Request::headers_named(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) out.push_back(v);
    return out;
}

std::optional<std::string> Request::query_value(std::string_view name) const {
    for (const auto& [k, v] : query_params)
        if (k == name) return v;
    return std::nullopt;
}

std::optional<std::string> Request::form_value(std::string_view name) const {
    for (const auto& [k, v] : form)
        if (k == name) return v;
    return std::nullopt;
}

// The pointer refers into `parts` and becomes invalid once that vector changes, for instance when
// interpret clears it.
const Part* Request::part(std::string_view name) const {
    for (const auto& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

bool Request::carries(std::string_view text) const {
    // Without this test an empty text would be found at position 0 of the target and every request
    // would seem to carry it.
    if (text.empty()) return false;
    // The raw target is searched, so percent-encoded text is found in its encoded spelling, not
    // its decoded one.
    if (target.find(text) != std::string::npos || body.find(text) != std::string::npos) return true;
    for (const auto& [n, v] : headers)
        if (v.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    return parse_pairs(query, false);
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body) { return parse_pairs(body, true); }

std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) return std::nullopt;
    const std::string delimiter = "--" + std::string(boundary);
    // The first delimiter starts the body or follows a line end (the preamble before it is dropped).
    std::size_t at;
    if (body.starts_with(delimiter)) {
        at = 0;
    } else {
        // Requiring the line end keeps a delimiter-like run in the middle of a preamble line from
        // being taken for the start.
        at = body.find("\r\n" + delimiter);
        if (at == std::string_view::npos) return std::nullopt;
        at += 2;
    }
    std::vector<Part> parts;
    const std::string next_delimiter = "\r\n" + delimiter;
    while (true) {
        // Each pass begins with `at` on the first "-" of a delimiter known to be there. After this
        // step `at` is therefore at most body.size(), and the substr calls below cannot throw.
        at += delimiter.size();
        if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
        // A delimiter must be followed at once by "--" or a line end. With boundary "ab", a line
        // starting "--abc" therefore makes the whole body malformed.
        if (body.substr(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const auto header_end = body.find("\r\n\r\n", at);
        const auto end = body.find(next_delimiter, at);
        // A part with no delimiter after it means the body was truncated; the parts gathered so
        // far are discarded as well.
        if (end == std::string_view::npos) return std::nullopt;
        Part part;
        // The blank line may have been found in a later part, so it ends this part's headers only
        // if it comes before the next delimiter.
        if (header_end != std::string_view::npos && header_end < end) {
            std::string_view head = body.substr(at, header_end - at);
            while (!head.empty()) {
                auto eol = head.find("\r\n");
                std::string_view line = head.substr(0, eol);
                head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
                auto colon = line.find(':');
                // One header line without a colon rejects the entire body, not just its part.
                if (colon == std::string_view::npos) return std::nullopt;
                part.headers.emplace_back(std::string(line.substr(0, colon)),
                                          std::string(trim(line.substr(colon + 1))));
            }
            part.body = std::string(body.substr(header_end + 4, end - header_end - 4));
        } else if (body.substr(at, 2) == "\r\n") {
            part.body = std::string(body.substr(at + 2, end - at - 2));  // a part without headers
        } else {
            return std::nullopt;
        }
        for (const auto& [name, value] : part.headers) {
            if (iequals(name, "Content-Disposition")) {
                part.name = header_param(value, "name");
                part.filename = header_param(value, "filename");
            } else if (iequals(name, "Content-Type")) {
                part.content_type = value;
            }
        }
        parts.push_back(std::move(part));
        // The line end before a delimiter belongs to the delimiter, not to the part's body.
        // Skipping its two bytes puts `at` back on the "-" that the next pass expects.
        at = end + 2;
    }
}

void interpret(Request& r) {
    // Clearing everything first makes repeated calls safe to reason about: nothing from an earlier
    // body survives, and code that appends, such as the system text of Gemini, starts from empty.
    // query_params is not touched here.
    r.json.reset();
    r.form.clear();
    r.parts.clear();
    r.prompt.clear();
    r.system.clear();
    r.model.clear();
    r.stream = false;
    const std::string content_type = r.header("Content-Type").value_or("");
    const std::string type = media_type(content_type);
    if (r.route != Route::GeminiUpload && !r.body.empty()) {
        if (type.starts_with("multipart/")) {
            // A malformed multipart body leaves `parts` empty and is not reported; the raw body
            // remains available.
            if (auto parts = parse_multipart(r.body, header_param(content_type, "boundary")))
                r.parts = std::move(*parts);
        } else {
            // A JSON body counts whatever its label (libcurl calls every plain POST a form).
            if (type == "application/x-www-form-urlencoded") r.form = parse_form(r.body);
            // Tried for form-labelled bodies too, so JSON posted under that label fills both
            // `form` and `json`. When parsing fails `json` stays unset, and the interpreters below
            // then find no members.
            if (auto parsed = json::parse(r.body); parsed.ok()) r.json = std::move(*parsed);
        }
    }
    switch (r.service) {
        case Service::Gemini: interpret_gemini(r); break;
        case Service::OpenAi:
        case Service::Xai:
        case Service::OpenRouter:
        case Service::LmStudio:
        case Service::Anthropic:
        case Service::Ollama: interpret_messages(r); break;
        // Services without a chat dialect keep the empty fields set above.
        default: break;
    }
    // Transcription requests carry their fields as multipart parts, which the message reader does
    // not look at. This must follow the switch, because interpret_messages assigns r.model and
    // would overwrite the part's value.
    if (r.route == Route::OpenAiTranscription || r.route == Route::GroqTranscription) {
        if (auto p = r.part("model")) r.model = p->body;
        if (auto p = r.part("prompt")) r.prompt = p->body;
    }
}

// The derived fields are left out because request_from_json computes them again. Headers become
// pairs in an array rather than an object, which keeps their order and repeated names.
json::Value request_to_json(const Request& r) {
    return {{"index", r.index},
            {"connection", r.connection},
            {"route", route_name(r.route)},
            {"service", service_name(r.service)},
            {"method", r.method},
            {"target", utf8::lossy(r.target)},
            {"path", utf8::lossy(r.path)},
            {"query", utf8::lossy(r.query)},
            {"headers64",
             [&] {
                 json::Value out = json::Value::array();
                 for (const auto& [n, v] : r.headers) out.push_back({base64_encode(n), base64_encode(v)});
                 return out;
             }()},
            {"body64", base64_encode(r.body)},
            {"bodySize", r.body_size},
            {"bodySha256", r.body_sha256}};
}

std::optional<Request> request_from_json(const json::Value& v) {
    // at() and get() throw on a missing or mistyped member; the handler below turns that into an
    // empty result, so callers see one kind of failure.
    try {
        Request r;
        r.index = v.at("index").get<std::uint64_t>();
        r.connection = v.at("connection").get<std::uint64_t>();
        auto route = route_from_name(v.at("route").get<std::string>());
        auto service = service_from_name(v.at("service").get<std::string>());
        if (!route || !service) return std::nullopt;
        r.route = *route;
        r.service = *service;
        r.method = v.at("method").get<std::string>();
        r.target = v.at("target").get<std::string>();
        r.path = v.at("path").get<std::string>();
        r.query = v.at("query").get<std::string>();
        // Done here because interpret does not fill query_params.
        r.query_params = parse_query(r.query);
        for (const auto& h : v.at("headers64")) {
            auto n = base64_decode(h.at(0).get<std::string>());
            auto val = base64_decode(h.at(1).get<std::string>());
            if (!n || !val) return std::nullopt;
            r.headers.emplace_back(std::move(*n), std::move(*val));
        }
        auto body = base64_decode(v.at("body64").get<std::string>());
        if (!body) return std::nullopt;
        r.body = std::move(*body);
        r.body_size = v.at("bodySize").get<std::uint64_t>();
        r.body_sha256 = v.at("bodySha256").get<std::string>();
        interpret(r);
        return r;
    } catch (const std::exception&) { return std::nullopt; }
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    // The buffer has room for the largest digest, and len receives the actual size, 32 bytes for
    // SHA-256. The loop below must stop at len, giving 64 digits.
    EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    // Every three bytes, rounded up, take four characters, and EVP_EncodeBlock also writes a
    // terminating zero. Five bytes need 4 * 2 + 1 = 9; the call returns 8 and resize drops the
    // zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // Padding is required, so text with its "=" stripped, such as the output of pkce_challenge, is
    // refused unless its length happens to divide by four.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(3 * (text.size() / 4) + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // For "TWE=" the call reports 3 bytes, of which the last stands for padding; taking one off
    // leaves "Ma".
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (text.ends_with("=="))
        size -= 2;
    else if (text.ends_with("="))
        size -= 1;
    out.resize(size);
    return out;
}

std::string pkce_challenge(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    EVP_Digest(verifier.data(), verifier.size(), md.data(), &len, EVP_sha256(), nullptr);
    // The raw 32 digest bytes are encoded, not their hex form. That gives 44 characters ending in
    // one "=", and 43 once the padding is removed.
    std::string b64 = base64_encode(std::string_view(reinterpret_cast<const char*>(md.data()), len));
    for (char& c : b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    return b64;
}

}  // namespace lumora::fake
