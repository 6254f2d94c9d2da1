// Live audio chunk transcription: Groq's Whisper, OpenAI's Whisper, then Gemini.
#include <array>

#include "core/base64.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "platform/text/case.hpp"
#include "services/ai/requests.hpp"
#include "services/gemini/detail.hpp"
#include "services/gemini/service.hpp"

namespace lumora::gemini {

namespace {

using namespace std::chrono_literals;
using records::AudioChunkTranscript;

// Given to every send here, not to the chunk as a whole. One chunk can take five calls of
// detail::send in a row, two to Whisper services and three to Gemini models, and each call gets
// this limit anew.
constexpr auto kRequestTimeout = 20s;
constexpr std::string_view kGlobe = "\U0001F310";
constexpr std::string_view kAnyLanguage = "the spoken language in its original native script";
// ask_gemini tries these in order. A later name is reached only when the earlier ones failed or
// returned no speech, so the order decides which model normally answers.
constexpr std::string_view kGeminiModels[] = {"gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest"};

struct Language {
    // language_of compares these with a lower-cased hint, so a form written with a capital would
    // never match. Five slots fit the longest row, English; shorter rows leave the rest as empty
    // views, which the search skips.
    std::array<std::string_view, 5> hints;  // lower-case forms that select it ("" pads)
    // Sent to the Whisper services as their `language` field.
    std::string_view code;
    // Put into the Gemini prompt after "verbatim in", so it has to read as a phrase there.
    std::string_view description;
};

// Searched from top to bottom for a whole-string match. "hi-IN" becomes "hi-in" and selects Hindi,
// while "en-gb" is in no row and counts as no hint at all.
constexpr Language kLanguages[] = {
    {{"hi", "hindi", "hi-in"}, "hi", "Hindi (हिंदी) in Devanagari script"},
    {{"te", "telugu", "te-in"}, "te", "Telugu (తెలుగు) in Telugu script"},
    {{"ta", "tamil", "ta-in"}, "ta", "Tamil (தமிழ்) in Tamil script"},
    {{"kn", "kannada", "kn-in"}, "kn", "Kannada (ಕನ್ನಡ) in Kannada script"},
    {{"ml", "malayalam", "ml-in"}, "ml", "Malayalam (മലയാളം) in Malayalam script"},
    {{"mr", "marathi", "mr-in"}, "mr", "Marathi (मराठी) in Devanagari script"},
    {{"bn", "bengali", "bn-in"}, "bn", "Bengali (বাংলা) in Bengali script"},
    {{"gu", "gujarati", "gu-in"}, "gu", "Gujarati (ગુજરાતી) in Gujarati script"},
    {{"pa", "punjabi", "pa-in"}, "pa", "Punjabi (ਪੰਜਾਬੀ) in Gurmukhi script"},
    {{"es", "spanish", "es-es"}, "es", "Spanish (Español)"},
    {{"fr", "french", "fr-fr"}, "fr", "French (Français)"},
    {{"de", "german", "de-de"}, "de", "German (Deutsch)"},
    {{"pt", "portuguese", "pt-pt"}, "pt", "Portuguese (Português)"},
    {{"it", "italian", "it-it"}, "it", "Italian (Italiano)"},
    {{"ru", "russian", "ru-ru"}, "ru", "Russian (Русский)"},
    {{"ja", "japanese", "ja-jp"}, "ja", "Japanese (日本語)"},
    {{"zh", "chinese", "zh-cn"}, "zh", "Chinese (中文)"},
    {{"ko", "korean", "ko-kr"}, "ko", "Korean (한국어)"},
    {{"ar", "arabic", "ar-sa"}, "ar", "Arabic (العربية)"},
    {{"en", "english", "en-us", "en-in", "english-in"}, "en", "English"},
};

// Returns a pointer into the static table, so nobody owns or frees it. Null means no known
// language: Whisper then gets no `language` field, and Gemini gets kAnyLanguage in its prompt.
const Language* language_of(const std::optional<std::string>& hint) {
    if (!hint || hint->empty()) return nullptr;
    const std::string lower = text::to_lower(*hint);
    // The hint is not trimmed first, so " en" with a leading space finds nothing.
    for (const auto& language : kLanguages)
        for (const auto form : language.hints)
            if (!form.empty() && form == lower) return &language;
    return nullptr;
}

// Both views point at the string literals in audio_file_of, so copies of this struct stay valid
// for the whole run.
struct AudioFile {
    std::string_view name;
    std::string_view media_type;
};

// Looks for a substring, so parameters do no harm: "audio/webm;codecs=opus" gives audio.webm. The
// search is case-sensitive, and whatever names neither format, the empty string included, is
// labelled WAV without a look at the audio.
AudioFile audio_file_of(std::string_view mime_type) {
    if (mime_type.find("webm") != std::string_view::npos) return {"audio.webm", "audio/webm"};
    if (mime_type.find("mp4") != std::string_view::npos) return {"audio.mp4", "audio/mp4"};
    return {"audio.wav", "audio/wav"};
}

// Answers that hold no speech: blanks, time stamps, and the services' filler texts.
bool whisper_heard_nothing(std::string_view trimmed) {
    // The time stamps must be the whole text, so "0:00 hello" still counts as speech. The
    // "subtitles" test ignores case and accepts whatever follows the word.
    return trimmed.empty() || trimmed == "0:00" || trimmed == "00:00" || text::to_lower(trimmed).starts_with("subtitles");
}

// Wider than the Whisper test: it also drops "00:01" and the noise and silence markers.
bool gemini_heard_nothing(std::string_view trimmed) {
    if (trimmed.empty() || trimmed == "0:00" || trimmed == "00:00" || trimmed == "00:01") return true;
    const std::string lower = text::to_lower(trimmed);
    // The markers carry no closing bracket, so "[noise]" and "[Noise in background]" both match.
    for (const std::string_view prefix : {"subtitles", "<noise", "[noise", "[silence"})
        if (lower.starts_with(prefix)) return true;
    return false;
}

// Holds what differs between the two Whisper services. ask_whisper runs the same exchange for
// both, so another service with the same form fields and reply needs only another constant and a
// place in the list in transcribe_audio_chunk.
struct Whisper {
    std::string_view account;   // credential store account, and the first settings row
    std::string_view variable;  // environment variable
    std::array<std::string_view, 3> settings;
    endpoints::Service service;
    std::string_view path;
    std::string_view model;
};

constexpr Whisper kGroq{"groq_api_key", "GROQ_API_KEY", {"groqApiKey", "groq", "lumora.groq"},
                        endpoints::Service::Groq, "/openai/v1/audio/transcriptions", "whisper-large-v3-turbo"};
constexpr Whisper kOpenAi{"openai_api_key", "OPENAI_API_KEY", {"openaiApiKey", "openai", "lumora.openai"},
                          endpoints::Service::OpenAi, "/v1/audio/transcriptions", "whisper-1"};

// Searches the credential store, then the environment, then the settings rows. A value that
// usable_secret turns down does not end the search, so an unusable stored key still lets the
// variable supply one.
std::optional<std::string> whisper_key(const ai::Runtime& rt, const Whisper& w, db::Pool* pool) {
    if (auto secret = rt.credentials().get(w.account); secret.ok())
        if (auto key = ai::detail::usable_secret(*secret)) return key;
    if (auto value = rt.variable(w.variable))
        if (auto key = ai::detail::usable_secret(*value)) return key;
    return detail::first_setting(pool, {w.account, w.settings[0], w.settings[1], w.settings[2]});
}

// Each failure, from a missing key to a reply without speech, ends in nullopt. The caller takes
// that as a cue to try the next service and learns no reason.
std::optional<AudioChunkTranscript> ask_whisper(const ai::Runtime& rt, const Whisper& w, db::Pool* pool,
                                                std::string_view audio_base64, const AudioFile& file,
                                                const Language* language) {
    // Comes before the decoding, so a service without a key costs neither a decode nor a request.
    const auto key = whisper_key(rt, w, pool);
    if (!key) return std::nullopt;
    // The form carries raw bytes, while Gemini takes the base64 text. Each Whisper call decodes
    // its own copy because the bytes are moved into the request.
    auto audio = base64::decode_strict(audio_base64);
    if (!audio.ok() || audio->empty()) return std::nullopt;

    http::Request request;
    request.method = "POST";
    request.url = rt.base_url(w.service) + std::string(w.path);
    request.headers.push_back({"Authorization", "Bearer " + *key, true});
    request.form.push_back({"file", std::move(*audio), std::nullopt, std::string(file.name), std::string(file.media_type)});
    request.form.push_back({"model", std::string(w.model)});
    // This format makes the reply carry the detected language beside the text; both are read
    // below.
    request.form.push_back({"response_format", "verbose_json"});
    if (language) request.form.push_back({"language", std::string(language->code)});

    auto response = detail::send(rt, request, detail::capped_options(rt, kRequestTimeout));
    if (!response.ok() || !ai::detail::is_success(response->status)) return std::nullopt;
    auto reply = json::parse(response->body);
    if (!reply.ok()) return std::nullopt;
    const json::Value* said = ai::detail::value_at(*reply, {"text"});
    if (!said || !said->is_string()) return std::nullopt;
    // A view into the string held by `reply`, so `reply` must outlive it until the return
    // statement copies the text.
    const std::string_view trimmed = text::trim_white_space(said->get_ref<const std::string&>());
    if (whisper_heard_nothing(trimmed)) return std::nullopt;
    const json::Value* detected = ai::detail::value_at(*reply, {"language"});
    return AudioChunkTranscript{std::string(trimmed),
                                detected && detected->is_string() ? detected->get<std::string>() : "Auto",
                                std::string(kGlobe)};
}

std::optional<AudioChunkTranscript> ask_gemini(const ai::Runtime& rt, db::Pool* pool, std::string_view audio_base64,
                                               const AudioFile& file, const Language* language) {
    // Fetched once for all models; without a key nothing is sent.
    auto key = get_gemini_api_key(pool);
    if (!key.ok()) return std::nullopt;
    const std::string prompt = "Transcribe the spoken audio verbatim in " +
                               std::string(language ? language->description : kAnyLanguage) +
                               ". CRITICAL: Do NOT translate to English. Write ONLY the exact words spoken in their "
                               "native script. Do not add notes, timestamps, or formatting. Output ONLY the raw "
                               "spoken words. If there is no clear speech, output nothing.";
    // One content entry with two parts, the audio first and the instruction second. The media type
    // is the normalized one from audio_file_of, not the caller's text, and temperature 0 keeps the
    // wording as steady as the model allows.
    const json::Value body = {
        {"contents",
         json::Value::array({{{"parts", json::Value::array({{{"inlineData",
                                                               {{"mimeType", std::string(file.media_type)},
                                                                {"data", std::string(audio_base64)}}}},
                                                             {{"text", prompt}}})}}})},
        {"generationConfig", {{"temperature", 0.0}}}};
    for (const auto model : kGeminiModels) {
        const auto request =
            detail::gemini_json_post(rt, "/v1beta/models/" + std::string(model) + ":generateContent", body, *key);
        auto response = detail::send(rt, request, detail::capped_options(rt, kRequestTimeout));
        // Any failed status moves on to the next model, so a rejected key is tried with all three.
        if (!response.ok() || !ai::detail::is_success(response->status)) continue;
        auto reply = json::parse(response->body);
        if (!reply.ok()) continue;
        // A typed constant marks this path element as an array index among the string keys; a
        // literal 0 could also convert to a null pointer.
        constexpr std::size_t kFirst = 0;
        const json::Value* said = ai::detail::value_at(*reply, {"candidates", kFirst, "content", "parts", kFirst, "text"});
        if (!said || !said->is_string()) continue;
        const std::string_view trimmed = text::trim_white_space(said->get_ref<const std::string&>());
        if (gemini_heard_nothing(trimmed)) continue;
        // Unlike a Whisper answer, this one carries no language and no globe.
        return AudioChunkTranscript{std::string(trimmed), "", ""};
    }
    return std::nullopt;
}

}  // namespace

// Reports no error: if no service yields text, the caller gets a default transcript, which stands
// for silence and for failure alike.
AudioChunkTranscript transcribe_audio_chunk(db::Pool* pool, std::string_view audio_base64, std::string_view mime_type,
                                            const std::optional<std::string>& language_hint) {
    const auto rt = ai::runtime();
    const Language* language = language_of(language_hint);
    const AudioFile file = audio_file_of(mime_type);
    // Groq goes before OpenAI. A chunk that one service hears as silence is still offered to the
    // next, so a silent chunk passes through every service that has a key.
    for (const Whisper* w : {&kGroq, &kOpenAi})
        if (auto heard = ask_whisper(*rt, *w, pool, audio_base64, file, language)) return std::move(*heard);
    if (auto heard = ask_gemini(*rt, pool, audio_base64, file, language)) return std::move(*heard);
    return {};
}

}  // namespace lumora::gemini
