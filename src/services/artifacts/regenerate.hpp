// Regeneration of one artifact type of a lecture through the AI layer, stored as a new version.
//
// Order: the lecture's materials (pipeline::load_lecture_context), the lecture text payload,
// the images (every frame that carries one, in frame order, each as "image/png"), the prompt
// (payload + "\n\n---\n\n" + the type's instruction, prompts.hpp), one AI call (multimodal for
// summary, formula_sheet, detailed_notes and important_code when there is an image, the text
// call otherwise), the stored form of the answer (cleaning.hpp), for the type "summary" a
// summaries row holding the raw answer (its failure ignored), then the new 'done' version
// (versions.hpp). No connection is held during the AI call; nothing is stored when any step
// before the version fails.
//
// Errors, unchanged: load_lecture_context's ("Internal error: Lecture {id} not found", before
// any AI request), the AI layer's; a failing version insert as Internal with the database's
// text ("Internal error: error returned from database: …").
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "services/pipeline/context.hpp"

namespace lumora::artifacts {

// Answers the stored content_json.
AppResult<std::string> regenerate_lecture_artifact(db::Pool& pool, const pipeline::FrameFiles& files,
                                                   const std::string& lecture_id, const std::string& artifact_type);

}  // namespace lumora::artifacts
