// The one entry point of a lecture-intelligence run, for the job worker (force off) and the
// commands generate_lecture_intelligence and summary_generate: it hands the run to the engine
// (engine.hpp) and answers the engine's result unchanged. Nothing else is read, written, logged
// or emitted here. Blocks on the pool and the AI providers.
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/value.hpp"
#include "services/pipeline/context.hpp"

namespace lumora::pipeline {

AppResult<json::Value> run_lecture_intelligence(EventSink& events, db::Pool& pool, const FrameFiles& files,
                                                const std::string& lecture_id, bool force);

// summary_generate's own summaries row: a new id, the lecture, `content`, generated_at = now in
// Unix milliseconds (an integer), model_used NULL, summary_level its default. Its failure is
// dropped.
void record_summary(db::Pool& pool, const std::string& lecture_id, const std::string& content);

}  // namespace lumora::pipeline
