// The lecture intelligence run: turns one lecture into its meeting-intelligence summary, a set
// of flashcards and a set of quiz questions, stores them (a lecture_intelligence artifact, a
// summaries row, the study rows) and tells the front end with one `artifact_progress` done
// event. Returns the summary as a JSON value (keys in byte order).
//
// Without `force`, a stored done summary (the earliest such row) is returned as it stands:
// no model call, no write, no event. Only three steps can fail the run, each with its own
// error unchanged: loading the materials, the knowledge pass and the summary request.
// Everything else (a bad answer, a refused insert, a failed flashcard or quiz call) is skipped.
//
// Files: engine.cpp (order, reuse, texts and images, closing writes, event); pedagogy.cpp
// (the three generation stages); context.cpp, perception.cpp, knowledge.cpp.
//
// Nothing is locked and no transaction is used: two runs for one lecture both write.
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/value.hpp"
#include "services/pipeline/context.hpp"
#include "services/pipeline/knowledge.hpp"

namespace lumora::pipeline {

AppResult<json::Value> run_pipeline_v2(EventSink& events, db::Pool& pool, const FrameFiles& files,
                                       const std::string& lecture_id, bool force);

// The frame lines of the summary request: "[Slide @ MM:SS — {reason or Slide}] OCR: {text or
// No OCR detected}\n" per frame (signed, truncating minutes and seconds, at least two digits).
std::string frames_text(const std::vector<ContextFrame>& frames);

// The user text of the summary request.
std::string meeting_intelligence_prompt(const std::string& transcript_text, const std::string& frames_text,
                                        const KnowledgeExtraction& knowledge);

}  // namespace lumora::pipeline
