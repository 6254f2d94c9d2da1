// The Gemini media service: the user's Gemini key and model candidates, cached generation
// over the AI response cache (`ai_cache`), media upload, text embeddings, live audio chunk
// transcription, the tutor actions and the "[REF:kind:value]" markers of chat answers.
//
//   LUMORA_TRY(auto models, gemini::list_gemini_model_candidates(pool));
//   LUMORA_TRY(auto text, gemini::gemini_generate_cached(prompt, system_prompt, models.front(), pool));
//   LUMORA_TRY(auto uri, gemini::upload_gemini_file(&pool, recording_path, "audio/webm"));
//   LUMORA_TRY(auto vector, gemini::embed_text_gemini(query, pool));
//   const std::string stored = gemini::f32_vector_json(vector);   // "[0.1,-2.0,…]"
//
// Everything it reaches outside (environment, credential store, HTTP client, waits, clock,
// log) is the AI layer's runtime (services/ai/runtime.hpp), so tests point it at the fake
// services as they do the AI layer. Every function blocks until its requests end: call it from
// the blocking pool. Database connections are borrowed per query, never held across a request.
//
// Keys: the Gemini key travels only in the "x-goog-api-key" header (an OAuth token as a bearer
// header, as the AI layer sends it), never in a request address; the Whisper keys only as
// "Authorization: Bearer" to their own service. Reply bodies are cleared of the key before
// they enter a log line or an error text. A key holding CR, LF or NUL fails the request before
// anything is sent ("invalid value in header …"), without echoing it.
//
// Files: keys.cpp (key and candidates), generate.cpp and cache.cpp (cached generation),
// files.cpp (upload, embeddings), transcribe.cpp, citations.cpp, tutor.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/value.hpp"
#include "services/ai/types.hpp"
#include "types/args/chat.hpp"
#include "types/records/live.hpp"

namespace lumora::gemini {

using ai::MediaPart;

inline constexpr std::string_view kNoKey =
    "No API Key set. Please configure your Google Gemini API key in Settings -> Integrations -> Google Gemini.";

// ---------------------------------------------------------------------------------------------
// Key and model candidates (keys.cpp)

// The first usable key of: the credential store account "gemini_api_key" (trimmed; blank and
// exactly "true" skipped), GEMINI_API_KEY (trimmed; not blank), the settings rows
// "gemini_api_key", "apiKey", "geminiApiKey", "lumora.gemini", "gemini" (trimmed; blank and
// "true" skipped). Unreadable sources are passed over. Error: Internal kNoKey. A null pool
// reads no settings.
AppResult<std::string> get_gemini_api_key(db::Pool* pool);
inline AppResult<std::string> get_gemini_api_key(db::Pool& pool) { return get_gemini_api_key(&pool); }

// The models to try, best first: the preferred model (settings "gemini_model", "ai_model",
// "selected_model", "model": the first that is not blank or "true", trimmed, as written), then
// the models that GET {gemini}/v1beta/models lists with "generateContent" (without "models/",
// none whose lower-case name holds "tts", "embedding" or "aqa", no duplicates, stable-sorted by
// ai::gemini_model_rank, the preferred one removed); the seven defaults when neither gives a
// name. The list request has 10 s and any failure of it counts as an empty list. Only error:
// the key lookup's, before anything is sent.
AppResult<std::vector<std::string>> list_gemini_model_candidates(db::Pool& pool);

// ---------------------------------------------------------------------------------------------
// Cached generation (generate.cpp, cache.cpp)

// SHA-256 of the texts' bytes one after the other (no separators), in lower-case hex.
std::string request_hash(std::span<const std::string_view> texts);
inline std::string request_hash(std::initializer_list<std::string_view> texts) {
    return request_hash(std::span<const std::string_view>(texts.begin(), texts.size()));
}

// One generateContent request, answered from `ai_cache` when its request hash (prompt, system
// text, model) is there: no key lookup, no request. Otherwise: the key, POST
// {gemini}/v1beta/models/{model}:generateContent (300 s), the answer text (first candidate's
// first part; "" when absent) stored under the hash and returned. Errors (Internal):
//   the cache query's database text (nothing sent); the key lookup's error
//   the HTTP client's text; the JSON reader's text for a 2xx body that is not JSON
//   "API Rate Limit (429) hit. Retry delayed by {n} seconds." (n from RetryInfo, else 30)
//   "API Error {status text}: {body}"
// Every non-2xx reply logs "GEMINI TEXT API ERROR {status text}: {body}". A 404 saying "is not
// found" lists the v1beta models and tries each one that can generateContent ("Attempting
// dynamic fallback to find available models...", "Found supported model: {}, retrying...");
// the first answer is returned and not stored, else the first reply's "API Error". A 429 logs
// "Rate limit hit (429). Immediately aborting to trigger AI provider fallback.".
AppResult<std::string> gemini_generate_cached(std::string_view prompt, std::string_view system_prompt,
                                              std::string_view model, db::Pool& pool);

// The same with inline media (hashed as given: each item's two texts in their order). An item
// whose first text is a MIME type ("image/", "audio/", "video/" and at least 6 bytes) is sent
// with its texts swapped. Log texts say "GEMINI MULTIMODAL API ERROR", "Rate limit hit (429)
// multimodal. …", "… available models for multimodal...", "…, retrying multimodal..."; the
// fallback lists and retries on v1 instead of v1beta.
AppResult<std::string> gemini_generate_multimodal_cached(std::string_view prompt, std::string_view system_prompt,
                                                         std::span<const MediaPart> media, std::string_view model,
                                                         db::Pool& pool);

// ---------------------------------------------------------------------------------------------
// Upload and embeddings (files.cpp)

// Sends the file at `path` (streamed from disk, never read whole into memory) as one raw upload
// to {gemini}/upload/v1beta/files?uploadType=media with `mime_type`, then asks for its state
// every 5 s until "ACTIVE" and returns its URI ("" when the reply had none). The path is used
// as given: callers pass a path they have checked. Waits: 429 and 5xx uploads are sent again
// after 15, 30, 45 and 60 s; a status query answered 429 after 10…50 s (five in the whole
// wait); the 300 s processing limit is tested before each query. Errors (Internal):
//   the key lookup's error (a null pool: store and environment only)
//   the file's reading error, before anything is sent
//   the HTTP client's text; the JSON reader's text
//   "Upload Failed: AI API Rate Limit or Server Error exceeded. Please wait a minute and try again."
//   "Upload API Error: {status text}"
//   "File Status API Error {status text}: {body}"
//   "Gemini file status returned error: {error as compact JSON}"
//   "Gemini File processing failed"; "Gemini file processing timed out after 5 minutes"
AppResult<std::string> upload_gemini_file(db::Pool* pool, const std::filesystem::path& path,
                                          std::string_view mime_type);

// One text through text-embedding-004: POST {gemini}/v1/models/text-embedding-004:embedContent
// (300 s); 429 and 5xx replies are sent again up to three times, 60 s apart. The vector is
// embedding.values (json_numbers_to_f32; [] gives an empty vector). Errors (Internal): the key
// lookup's error, the HTTP client's text, "Embedding API Error {status text}: {body}", the JSON
// reader's text, "No embedding values in response".
AppResult<std::vector<float>> embed_text_gemini(std::string_view text, db::Pool& pool);

// The embedding of a query someone is waiting for (the search palette, smart search): the same
// request sent once, with the runtime's interactive time limit (5 s) for the whole exchange;
// a 429 or 5xx answer is an error at once. Errors as embed_text_gemini's.
AppResult<std::vector<float>> embed_query_gemini(std::string_view text, db::Pool& pool);

// The numbers among the elements of the array `values` (unsigned, signed or real), each as a
// double and then the nearest 32-bit float, in order; every other element is skipped (and a
// `values` that is no array gives an empty vector).
std::vector<float> json_numbers_to_f32(const json::Value& values);

// A vector as stored text: a JSON array with each float in its shortest round-trip form
// ("1.0", "-2.5", "1e-7"; non-finite values as null).
std::string f32_vector_json(std::span<const float> vector);

// The embedding service of the end-of-recording pipeline and the memory chat: its key is the
// credential store's "gemini_api_key", else GEMINI_API_KEY, both as stored (no trimming, no
// settings), read once when it is created.
class EmbeddingService {
public:
    static EmbeddingService create();
    explicit EmbeddingService(std::optional<std::string> key) : key_(std::move(key)) {}

    // POST {gemini}/v1beta/models/text-embedding-004:embedContent (300 s, no retry); the reply
    // is read as JSON whatever its status. Errors (Internal): "Gemini API key missing" (nothing
    // sent), the HTTP client's text, the JSON reader's text, "Failed to parse Gemini embedding"
    // (no array at /embedding/values).
    AppResult<std::vector<float>> embed_text(std::string_view text) const;

private:
    std::optional<std::string> key_;
};

// ---------------------------------------------------------------------------------------------
// Live audio chunk transcription (transcribe.cpp)

// Asks Groq's "whisper-large-v3-turbo", then OpenAI's "whisper-1" (multipart, each only with a
// key and audio that decodes as strict Base64 to at least one byte), then Gemini's
// "gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest" (the Base64 text inline),
// 20 s per request, until one answers with speech. Never fails and never logs: every failure
// moves on, and no speech anywhere gives three empty texts. A null pool reads no settings.
records::AudioChunkTranscript transcribe_audio_chunk(db::Pool* pool, std::string_view audio_base64,
                                                     std::string_view mime_type,
                                                     const std::optional<std::string>& language_hint);

// ---------------------------------------------------------------------------------------------
// Reference markers (citations.cpp)

// (kind, value) of each closed "[REF:kind:value]" marker, left to right; the inner text is
// split at its first ":" (a marker without one yields nothing); an unclosed "[REF:" ends it.
std::vector<std::pair<std::string, std::string>> extract_ref_citations(std::string_view text);
// The text without its markers (removed one at a time from the start, so a removal can join a
// new marker), trimmed at both ends; an unclosed "[REF:" and everything after it stay.
std::string strip_ref_citations(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Tutor actions (tutor.cpp)

// The lecture text that grounds a tutor answer when the lecture has no finished intelligence
// summary: the lecture text payload of the lecture's gathered material. Errors pass through
// the tutor action unchanged (Internal "Lecture {id} not found" for a missing lecture).
class LectureTextSource {
public:
    virtual ~LectureTextSource() = default;
    virtual AppResult<std::string> lecture_text(db::Pool& pool, const std::string& lecture_id) = 0;
};

// The program's source is the lecture text payload of services/pipeline/context (the command
// supplies it: commands/gemini/commands.cpp).

// One tutor action answered by "gemini-2.0-flash", cached in `ai_cache` under the hash of
// lectureId, actionType, targetId and targetText. Order: hash, cache ("" cached counts as a
// miss), lecture context (the newest "done" lecture_intelligence artifact: its string
// "ai_chat_context" member, else its stored text; without one, `source`), key, up to three
// sends 3 s apart on 429 and 5xx, cache insert (its failure ignored). Errors (Internal): the
// cache or artifact query's database text, the source's error, the key lookup's error, the
// HTTP client's text, "API Error {status text}: {body}", the JSON reader's text; "Database is
// not available" for a null pool.
AppResult<std::string> run_tutor_action(db::Pool* pool, const args::TutorActionInput& input,
                                        LectureTextSource& source);

}  // namespace lumora::gemini
