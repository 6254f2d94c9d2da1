// Steps shared by the Gemini media service's files (not for other callers).
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/value.hpp"
#include "platform/http/client.hpp"
#include "services/ai/runtime.hpp"

namespace lumora::gemini::detail {

// The value of the first settings row of `keys` that reads as a credential or a name (trimmed,
// not blank, not "true"); failed queries and missing rows are passed over. None for a null pool.
std::optional<std::string> first_setting(db::Pool* pool, std::initializer_list<std::string_view> keys);

// A request to {gemini}{path} carrying the Gemini key as its credential header.
http::Request gemini_request(const ai::Runtime& rt, std::string method, std::string_view path, std::string_view key);
// The same with a JSON body.
http::Request gemini_json_post(const ai::Runtime& rt, std::string_view path, const json::Value& body,
                               std::string_view key);

// The runtime's request options with the time-out capped at `cap`.
http::Options capped_options(const ai::Runtime& rt, std::chrono::milliseconds cap);

// Sends one request; a transport failure is Internal with the client's text.
AppResult<http::Response> send(const ai::Runtime& rt, const http::Request& request, const http::Options& options);

// candidates[0].content.parts[0].text, or "" when a step is missing or of another type.
std::string answer_text(const json::Value& reply);

// A model-list element that can generate content: its supportedGenerationMethods is an array
// holding the string "generateContent" and its name is a string; the name without a leading
// "models/".
std::optional<std::string> generating_model_name(const json::Value& element);

// ---------------------------------------------------------------------------------------------
// The response cache (cache.cpp)

// The text in the first column of the first row of `sql` bound to `param`, or none without a
// row. Errors: Internal with the database error's text (a value that is not text included).
AppResult<std::optional<std::string>> first_text(db::Pool& pool, const char* sql, const std::string& param);

// "SELECT response_json FROM ai_cache WHERE request_hash = ?": the stored text, or none.
AppResult<std::optional<std::string>> cached_response(db::Pool& pool, const std::string& hash);
// Inserts a new row (new UUID, the hash, the text, the current UTC time); its failure (the hash
// already stored by a concurrent call, for one) is ignored.
void store_response(db::Pool& pool, const std::string& hash, const std::string& text);

}  // namespace lumora::gemini::detail
