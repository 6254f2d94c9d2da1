// Transcript translation.
#include "core/ids.hpp"
#include "core/time.hpp"
#include "json/codec.hpp"
#include "platform/text/case.hpp"
#include "services/ai/service.hpp"
#include "services/analyses/analyses.hpp"
#include "services/artifacts/versions.hpp"
#include "types/records/analysis_answers.hpp"

namespace lumora::analyses {

// Translates a lecture's current transcript and stores the result as an artifact of its own type,
// leaving the source as it is. The language name becomes part of that type: "Brazilian Portuguese"
// gives the key "brazilian_portuguese". The model's reply is cleaned and must parse as JSON before
// anything is written.
std::string translation_language_key(std::string_view target_language) {
    std::string key = text::to_lower(target_language);
    for (char& c : key)
        if (c == ' ') c = '_';
    return key;
}

std::string translation_prompt(std::string_view target_language, std::string_view content_json) {
    std::string p = "You are a professional translator. Translate the following transcript JSON into ";
    p += target_language;
    p += ".\nKeep the exact same JSON structure, only translate the values of the \"text\" fields.\nDo NOT translate "
         "speakers or timestamps.\nJSON to translate:\n\n";
    p += content_json;
    return p;
}

// True means a translation was stored. False means there was no transcript or the reply was not
// JSON; database and model failures are errors.
AppResult<bool> translate_transcript(db::Pool& pool, const std::string& lecture_id,
                                     const std::string& target_language) {
    LUMORA_TRY(auto source, artifacts::current_artifact(pool, lecture_id, "transcript_blocks"));
    if (!source) return false;
    LUMORA_TRY(auto reply, ai::generate_with_fallback(translation_prompt(target_language, source->contentJson),
                                                      kTranslationSystemPrompt, pool));
    const std::string cleaned = records::clean_translation_answer(reply);
    // The parsed value is dropped, as this only proves the syntax; whether the structure matches
    // the source is not tested.
    if (!json::parse(cleaned).ok()) return false;

    // The connection is taken after the model call, so it is not held during the wait.
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
        "status) VALUES (?, ?, ?, ?, ?, ?, 'done') "
        "ON CONFLICT(id) DO UPDATE SET content_json = excluded.content_json");
    st.bind(1, ids::new_uuid_v4())
        .bind(2, lecture_id)
        .bind(3, "transcript_blocks_" + translation_language_key(target_language))
        .bind(4, cleaned)
        .bind(5, timeutil::now_epoch_ms())
        .bind(6, artifacts::kRegeneratedModel);
    LUMORA_CHECK(st.execute());
    return true;
}

}  // namespace lumora::analyses
