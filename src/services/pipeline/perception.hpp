// Perception, the first half of the knowledge pass: a structured analysis of one lecture frame
// (stored once per screenshot in visual_analyses and reused by every later run, so a frame
// already analysed costs no model call) and the main topics of a transcript (not stored).
//
// Both ask the AI provider layer: the text chain, or the multimodal chain when the frame
// carries an image (sent as "image/png"). A bad answer never fails: it reads as defaults.
// Statements run one at a time on connections borrowed per statement; no transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/pipeline/readers.hpp"
#include "services/pipeline/context.hpp"
#include "types/records/pipeline.hpp"

namespace lumora::pipeline {

extern const std::string_view kVisualSystemText;
extern const std::string_view kTranscriptSystemText;

// The frame's stored analysis (the earliest row of its screenshot id), or a new one asked of
// the model with "Timestamp: {ms}ms\nOCR Text:\n{ocr or None}" and inserted (the insert's
// failure ignored). Errors: the lookup's database error, the AI layer's error; nothing is
// stored for either.
AppResult<records::VisualAnalysis> analyze_frame(db::Pool& pool, const std::string& lecture_id,
                                                 const ContextFrame& frame);

// The topics of a transcript: none without asking when it is blank; else the string elements
// of the answer's "topics" array (none when the answer is no JSON or has no such array).
// Error: the AI layer's.
AppResult<std::vector<std::string>> analyze_transcript(db::Pool& pool, const std::string& transcript_text);

}  // namespace lumora::pipeline
