/*
 * Rebuilds one artifact of a lecture: loads its materials, asks the model with the prompt for the
 * type, cleans the answer and appends it as a new version. The cleaned content is returned only
 * once that version is stored.
 */
#include "services/artifacts/regenerate.hpp"

#include <vector>

#include "services/ai/service.hpp"
#include "services/artifacts/cleaning.hpp"
#include "services/artifacts/prompts.hpp"
#include "services/artifacts/versions.hpp"

namespace lumora::artifacts {

AppResult<std::string> regenerate_lecture_artifact(db::Pool& pool, const pipeline::FrameFiles& files,
                                                   const std::string& lecture_id, const std::string& artifact_type) {
    LUMORA_TRY(auto materials, pipeline::load_lecture_context(pool, files, lecture_id));
    const std::string payload = pipeline::build_lecture_text_payload(materials);
    std::vector<ai::MediaPart> images;
    // Frames without image data are skipped. The data is moved out, so the frames hold no usable
    // image after this loop.
    for (auto& frame : materials.frames)
        if (frame.image_base64) images.push_back(ai::MediaPart{std::move(*frame.image_base64), "image/png"});

    const ArtifactPrompt& pair = artifact_prompt_pair(artifact_type);
    std::string prompt = payload;
    prompt += "\n\n---\n\n";
    prompt += pair.instruction;

    auto answer = is_multimodal_artifact(artifact_type) && !images.empty()
                      ? ai::generate_multimodal_with_fallback(prompt, pair.system, images, pool)
                      : ai::generate_with_fallback(prompt, pair.system, pool);
    if (!answer.ok()) return Err{std::move(answer).error()};

    std::string content = artifact_content_of(*answer);
    // The summary row gets the raw answer, not the cleaned content, and a failure to write it does
    // not stop the new version.
    if (artifact_type == "summary") (void)insert_summary_row(pool, lecture_id, *answer, kRegeneratedModel);

    auto stored = append_artifact_version(pool, {lecture_id, artifact_type, content, kRegeneratedModel, std::nullopt});
    if (!stored.ok()) return Err{as_internal(stored.error())};
    return content;
}

}  // namespace lumora::artifacts
