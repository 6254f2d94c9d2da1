// A request as the fake services received it: the raw parts (method, target, headers in
// arrival order with their names as sent, body bytes) and what the dialect makes of them
// (parsed JSON, form pairs, multipart parts, the prompt and system texts, the model).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "support/fake_services/script.hpp"

namespace lumora::fake {

struct Part {
    Headers headers;                           // the part's own headers, in order
    std::string name, filename, content_type;  // from Content-Disposition and Content-Type
    std::string body;
};

struct Request {
    std::uint64_t index = 0;       // arrival order over all routes, from 0
    std::uint64_t connection = 0;  // the TCP connection that carried it, from 1
    Route route = Route::Unknown;
    Service service = Service::Web;
    std::string method;
    std::string target;  // as sent: prefix, path and query
    std::string path;    // after the service prefix, from its "/", not decoded
    std::string query;   // after the first "?", not decoded
    std::vector<std::pair<std::string, std::string>> query_params;  // percent-decoded, in order
    Headers headers;
    std::string body;                                       // every byte, except for GeminiUpload (see below)
    std::uint64_t body_size = 0;                            // bytes received
    std::string body_sha256;                                // lower-case hex of the bytes received
    std::optional<json::Value> json;                        // the body read by the strict JSON reader, when it is JSON
    std::vector<std::pair<std::string, std::string>> form;  // application/x-www-form-urlencoded pairs
    std::vector<Part> parts;                                // multipart/form-data or multipart/related, in order

    // What scripts match on, per dialect:
    //   Gemini: the last text part of the contents; system: systemInstruction's text parts
    //   OpenAI style: the last message's text; system: the first system message
    //   Anthropic: the last message's text; system: "system"
    //   Ollama: "prompt" and "system", or the last chat message and the first system message
    std::string prompt;
    std::string system;
    std::string model;    // Gemini: the path between "models/" and the colon; others: "model"
    bool stream = false;  // a streaming request (Gemini stream route, "stream": true; Ollama unless false)

    // The first header of that name (letter case ignored), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headers_named(std::string_view name) const;
    std::optional<std::string> query_value(std::string_view name) const;
    std::optional<std::string> form_value(std::string_view name) const;
    const Part* part(std::string_view name) const;
    // Whether `text` appears in the target, a header value or the body.
    bool carries(std::string_view text) const;
};

// Fills the dialect fields (json, form, parts, prompt, system, model, stream) from the raw ones.
void interpret(Request& request);

// Splits a multipart body at `boundary` (a preamble, such as the CRLF before the first
// delimiter, is skipped); nothing when the body is not well formed.
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary);
// "a=1&b=x+y%21" -> {a,1},{b,"x y!"}.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body);
// The query string's pairs, percent-decoded ("+" stays "+").
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The control API's form of a recorded request, and back (the dialect fields recomputed).
json::Value request_to_json(const Request& request);
std::optional<Request> request_from_json(const json::Value& value);

// Lower-case hex SHA-256; standard Base64 with padding, and its inverse.
std::string sha256_hex(std::string_view bytes);
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
// base64url of SHA-256, no padding: the S256 code challenge of a PKCE verifier.
std::string pkce_challenge(std::string_view verifier);

}  // namespace lumora::fake
