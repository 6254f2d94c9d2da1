// The three generation stages of the lecture intelligence run: the meeting-intelligence summary
// (its fixed instruction, the lenient reading of the answer and the artifact row), the
// flashcards and the quiz questions built from the knowledge nodes.
//
// Reading the summary never fails: the answer is tried as it is (fences removed), then
// repaired (one fence, the outer braces, bare keys quoted, trailing commas dropped), then
// repaired and read through the generic tree, and last the executive summary alone is dug out
// of the text ("Session summary generated." when there is none).
//
// The stages write one row at a time on connections borrowed per statement; no transaction.
// Every write's failure is dropped: a bad answer or a refused row never fails a run.
#pragma once

#include <string>
#include <string_view>

#include "database/pool.hpp"
#include "services/pipeline/readers.hpp"
#include "types/records/summary.hpp"

namespace lumora::pipeline {

// The system text of the meeting-intelligence request (54 lines).
extern const std::string_view kMeetingIntelligenceInstruction;
// The system texts of the flashcard and quiz requests.
extern const std::string_view kFlashcardInstruction;
extern const std::string_view kQuizInstruction;

// Inserts the run's lecture_intelligence artifact (new id, status done, the stored form of
// the summary, generated_at `now_ms`). Its outcome is not reported.
void store_intelligence_artifact(db::Pool& pool, const std::string& lecture_id,
                                 const records::TextbookSummary& summary, std::int64_t now_ms);

// One flashcard or quiz stage: asks the text model with `nodes_json` as the prompt, reads a
// JSON array from the answer and inserts every complete element. A model error, an answer
// that is no array and refused inserts end or skip quietly.
void generate_flashcards(db::Pool& pool, const std::string& lecture_id, const std::string& nodes_json);
void generate_quiz(db::Pool& pool, const std::string& lecture_id, const std::string& nodes_json);

}  // namespace lumora::pipeline
