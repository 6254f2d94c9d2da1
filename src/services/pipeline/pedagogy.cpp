/*
 * Turns knowledge nodes into flashcards and quiz questions, and stores a finished lecture summary
 * as an artifact row. Both generators take the same path: the nodes' JSON goes to the text model
 * with a fixed instruction, a reader from readers.cpp turns the reply into rows of strings, and a
 * shared helper inserts them one by one. The rows carry no field names, so the order chosen by the
 * reader, the column list in the SQL and the binding in the helper must agree. The stages share no
 * state beyond the pool and return nothing, so a caller cannot tell an empty result from a failed
 * one.
 */
#include "services/pipeline/pedagogy.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "services/pipeline/answers.hpp"

namespace lumora::pipeline {

// Asks for one JSON object. The executive_summary key deserves care when editing:
// parse_textbook_summary searches for that name in the raw text when the reply cannot be read as
// JSON, so a renamed key would lose that last chance.
const std::string_view kMeetingIntelligenceInstruction =
    "You are the Professional Meeting Intelligence Engine of the LUMORA AI Assistant.\n"
    "Your objective is to generate a comprehensive, highly actionable summary deeply grounded in the actual transcript dialogue, slides, OCR text, and visual images.\n"
    "\n"
    "ANTI-HALLUCINATION & STRICT GROUNDING RULES:\n"
    "1. Ground every claim directly in the provided transcript and visual keyframe evidence. Do NOT invent facts or discussions that did not take place.\n"
    "2. Embed exact timestamps [MM:SS] referencing the transcript for key discussion points, decisions, and slide changes (e.g. `- [04:12] The team agreed on...`).\n"
    "3. If visual slides/diagrams are present, cite them with `[Slide @ MM:SS]` and describe their content with clarity and precision.\n"
    "4. ONLY populate sections if actual relevant content was discussed in the recording. If no action items or sales criteria were assigned, return `crm_metadata: { action_items: [], key_decisions: [], bant: null }`.\n"
    "5. NEVER output placeholder text like \"Not identified\", \"None\", or \"N/A\". If an item does not exist, leave it as an empty array `[]` or null.\n"
    "6. ACTION ITEM EXTRACTION RULES (CRITICAL):\n"
    "   - Extract ALL explicit commitments, assignments, follow-up deliverables, and implied tasks based on meeting context.\n"
    "   - Look closely at VISUAL SLIDES and OCR TEXT. If an action item, homework, or deadline is written on the screen (even if not spoken aloud), you MUST extract it!\n"
    "   - Do NOT extract hypothetical brainstorming or past completed tasks.\n"
    "   - For every action item, you must perform step-by-step reasoning in a `reasoning` field to resolve pronouns (\"I\", \"he\", \"they\") to actual speaker names, and to deduce implied deadlines (e.g., \"before our next sync\" -> next week, or \"on screen it says due Friday\").\n"
    "   - For every action item:\n"
    "     * `task`: An active, imperative summary (e.g., 'Send updated API documentation to frontend team').\n"
    "     * `owner`: Name or role of the person responsible ('Ilona', 'Client Team'). Resolve pronouns! If unsure, use 'Unassigned'.\n"
    "     * `raw_quote`: The exact verbatim sentence from the transcript evidencing the commitment.\n"
    "     * `timestamp`: The exact [MM:SS] timecode where the commitment occurred.\n"
    "     * `due_date`: Human-readable natural deadline (e.g., 'By Friday EOD', 'Tomorrow 2 PM', 'Next sprint') or null.\n"
    "     * `due_date_iso`: Normalized ISO date YYYY-MM-DD if determinable, or null.\n"
    "     * `priority`: 'urgent' (blocker or <24h), 'high', 'medium', or 'low'.\n"
    "     * `category`: 'follow_up' (emails/reach outs), 'development' (code/PRs/bugs), 'documentation' (docs/specs/PRDs), 'scheduling' (calendar/meetings), 'review' (feedback/reviewing work), or 'general'.\n"
    "     * `status`: 'todo'.\n"
    "     * `reasoning`: Short explanation of how you deduced the task, owner, and deadline from the context.\n"
    "\n"
    "Return ONLY valid JSON matching this schema:\n"
    "{\n"
    "  \"executive_summary\": \"A detailed, overarching markdown summary of the entire meeting, capturing the core context, purpose, and final outcomes. Use markdown formatting to make it readable.\",\n"
    "  \"discussion_points\": [\n"
    "    { \"topic\": \"string (Topic name)\", \"details\": \"string (Detailed breakdown of what was discussed, with [MM:SS] timestamps)\", \"timestamp\": \"[MM:SS]\" }\n"
    "  ],\n"
    "  \"key_takeaways\": [\"Takeaway 1\", \"Takeaway 2\"],\n"
    "  \"crm_metadata\": { \n"
    "    \"action_items\": [ \n"
    "      { \n"
    "        \"task\": \"string\", \n"
    "        \"owner\": \"string\", \n"
    "        \"raw_quote\": \"string\", \n"
    "        \"timestamp\": \"[MM:SS]\", \n"
    "        \"due_date\": \"string or null\", \n"
    "        \"due_date_iso\": \"YYYY-MM-DD or null\", \n"
    "        \"priority\": \"urgent|high|medium|low\", \n"
    "        \"category\": \"follow_up|development|documentation|scheduling|review|general\", \n"
    "        \"status\": \"todo\",\n"
    "        \"reasoning\": \"string\"\n"
    "      } \n"
    "    ],\n"
    "    \"key_decisions\": [\"string with [MM:SS] timestamp\"],\n"
    "    \"bant\": { \"budget\": \"string|null\", \"authority\": \"string|null\", \"need\": \"string|null\", \"timeline\": \"string|null\" }\n"
    "  }\n"
    "}\n"
    "\n"
    "Raw JSON only, no markdown fencing.";

// Asks for a bare array because read_flashcard_answer produces no cards from a reply whose top
// level is an object. The question, answer and difficulty keys must keep the spelling that the
// reader looks up.
const std::string_view kFlashcardInstruction =
    "You are a flashcard generator.\n"
    "Generate high-yield active recall flashcards based directly on the provided structured knowledge nodes (concepts, formulas, code, diagrams, graphs).\n"
    "\n"
    "Return ONLY valid JSON matching this schema:\n"
    "[\n"
    "  {\n"
    "    \"question\": \"Front of card (specific question, formula prompt, or code bug identification)\",\n"
    "    \"answer\": \"Back of card (concise, clear answer with bullet points or derivation)\",\n"
    "    \"difficulty\": \"easy\" | \"medium\" | \"hard\",\n"
    "    \"node_title\": \"Matching node title\"\n"
    "  }\n"
    "]\n"
    "\n"
    "Rules:\n"
    "1. Target active recall: ask \"Why does X happen?\", \"What is the derivation for Y?\", \"How does algorithm Z work?\".\n"
    "2. Do not create cards for trivial transcript greetings or filler text.\n"
    "3. Return raw JSON array only.";

// Like the flashcard text, this needs an array at the top level. The reader looks up quiz_type,
// difficulty, question, answer_key and options by these names. A question without options is still
// accepted and gets an empty list, which is why rule 3 can allow [].
const std::string_view kQuizInstruction =
    "You are an exam and quiz question generator for university courses.\n"
    "Generate a comprehensive quiz covering multiple formats:\n"
    "- Multiple Choice Questions (MCQs)\n"
    "- True / False\n"
    "- Fill in the Blanks\n"
    "- Short Answer / Derivation\n"
    "- Code / Algorithm Output Questions\n"
    "\n"
    "Return ONLY valid JSON matching this schema:\n"
    "[\n"
    "  {\n"
    "    \"quiz_type\": \"mcq\" | \"true_false\" | \"fill_blank\" | \"short_answer\" | \"code\" | \"formula\",\n"
    "    \"difficulty\": \"easy\" | \"medium\" | \"hard\",\n"
    "    \"question\": \"Question text\",\n"
    "    \"answer_key\": \"Correct answer string\",\n"
    "    \"options\": [\"Option A\", \"Option B\", \"Option C\", \"Option D\"],\n"
    "    \"explanation\": \"Step-by-step explanation of why this answer is correct\"\n"
    "  }\n"
    "]\n"
    "\n"
    "Rules:\n"
    "1. Include a mix of easy, medium, and hard questions.\n"
    "2. For MCQs, provide exactly 4 options.\n"
    "3. For short answer/code/formula questions, options can be empty array [].\n"
    "4. Raw JSON array only.";

// The id is generated on each call, so storing a second summary for the same lecture does not
// overwrite the first. Code that wants one summary per lecture has to choose among the rows, for
// example by generated_at.
void store_intelligence_artifact(db::Pool& pool, const std::string& lecture_id,
                                 const records::TextbookSummary& summary, std::int64_t now_ms) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(
        "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, status)\n"
        "             VALUES (?, ?, 'lecture_intelligence', ?, ?, 'gemini-2.0-flash-lite', 'done')\n"
        "             ON CONFLICT(id) DO UPDATE SET content_json = EXCLUDED.content_json, status = 'done'");
    // Four values serve seven columns: the artifact type, model name and status are literals in
    // the SQL. Adding a placeholder between them shifts the numbers used here.
    st.bind(1, ids::new_uuid_v4())
        .bind(2, lecture_id)
        .bind(3, records::textbook_summary_to_json(summary))
        .bind(4, now_ms);
    (void)st.execute();
}

// ---------------------------------------------------------------------------------------------
// Flashcards and quiz questions

namespace {

// Serves two tables with one function. The presence of created_at picks the layout: with it,
// values must hold at least three strings, which are read by index without a check; without it,
// values may have any length that matches the placeholders in sql. A missing connection drops the
// row silently.
void insert_row(db::Pool& pool, std::string_view sql, const std::string& lecture_id,
                const std::vector<std::string>& values, const std::optional<std::string>& created_at) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(sql);
    // Both statements begin with id and lecture_id, so these two bindings are shared and the
    // table's own values start at placeholder 3.
    st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id);
    // Flashcards: question, answer, created_at, difficulty. Quizzes: the five values in order.
    if (created_at) {
        // The flashcard SQL puts created_at before difficulty, so the values are not bound in a
        // straight run. For {"Why?", "Because", "easy"} the question goes to 3, the answer to 4,
        // the time to 5 and "easy" to 6.
        st.bind(3, values[0]).bind(4, values[1]).bind(5, *created_at).bind(6, values[2]);
    } else {
        // Element i goes to placeholder i + 3, so the five quiz values fill 3 to 7. A row longer
        // or shorter than the SQL expects would break this match.
        for (std::size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i) + 3, values[i]);
    }
    (void)st.execute();
}

}  // namespace

// Passes nodes_json on as the whole prompt without parsing it. Inserts are independent, so one
// refused card does not stop the next, and running the stage again adds cards beside the earlier
// ones.
void generate_flashcards(db::Pool& pool, const std::string& lecture_id, const std::string& nodes_json) {
    auto answer = ai::generate_with_fallback(nodes_json, kFlashcardInstruction, pool);
    if (!answer.ok()) return;
    // The reader has already dropped cards lacking a question or an answer. The time is taken anew
    // for each row, so cards from one reply may differ slightly in created_at; do not use it as a
    // key for the batch.
    for (const auto& row : read_flashcard_answer(*answer))
        insert_row(pool,
                   "INSERT INTO flashcards (id, lecture_id, question, answer, created_at, difficulty)\n"
                   "                 VALUES (?, ?, ?, ?, ?, ?)",
                   lecture_id, row, timeutil::rfc3339_utc_now());
}

// Works as generate_flashcards does, with a different instruction, reader and table. An error from
// the model ends the stage before anything is written.
void generate_quiz(db::Pool& pool, const std::string& lecture_id, const std::string& nodes_json) {
    auto answer = ai::generate_with_fallback(nodes_json, kQuizInstruction, pool);
    if (!answer.ok()) return;
    // Each row arrives as type, difficulty, question, answer key and options, the order of the
    // column list after lecture_id. Passing nullopt for the time selects the straight binding in
    // insert_row. The options value is itself JSON array text held in one column.
    for (const auto& row : read_quiz_answer(*answer))
        insert_row(pool,
                   "INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key, options)\n"
                   "                 VALUES (?, ?, ?, ?, ?, ?, ?)",
                   lecture_id, row, std::nullopt);
}

}  // namespace lumora::pipeline
