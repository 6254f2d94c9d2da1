// The lecture analyses: conversation analytics, transcript translation, the highlight reel, the
// library's knowledge graph, the podcast script and the pre-meeting brief, cross-lecture
// insights, pattern detection and lecture comparison. Each reads what it needs with one
// statement per pooled connection (no transaction) and holds no connection while a model
// answers. Model errors are passed through unchanged; database errors are the Database
// variant ("Database error: …") unless stated otherwise.
//
// Files: analytics.cpp, translation.cpp, highlights.cpp, graph.cpp, briefs.cpp (podcast
// script and pre-meeting brief), insights.cpp, patterns.cpp; the answers' cleaning and reading
// live in types/records/analysis_answers.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"
#include "types/args/chat.hpp"
#include "types/records/ai_answers.hpp"
#include "types/records/search.hpp"

namespace lumora::analyses {

inline constexpr std::string_view kNoTranscript = "No transcript found";
inline constexpr std::string_view kHighlightsFailed = "Failed to generate highlights";
inline constexpr std::string_view kNoPatternLectures = "No lectures found in scope for pattern detection.";
inline constexpr std::string_view kTooFewToCompare = "Need at least 2 lectures to compare.";
inline constexpr std::string_view kPatternParseError = "Failed to parse pattern result: ";
inline constexpr std::string_view kComparisonParseError = "Failed to parse comparison result: ";
inline constexpr std::string_view kNoSummary = "No summary available for this lecture.";

// --- analytics.cpp ---------------------------------------------------------------------------

// analyze_conversation. A stored row answers at once (lists that do not read as such are
// empty, unreadable filler words an empty object, the three totals 0); the row is never
// refreshed. Otherwise the lecture's transcripts, oldest first and joined by a blank line
// (none: Internal "No transcript found"), are counted locally and the first 8,000 bytes go to
// the model; an answer that is not JSON is replaced by the fallback object. The result is
// stored with INSERT OR REPLACE (one row per lecture), whose failure is ignored.
AppResult<records::ConversationAnalytics> analyze_conversation(db::Pool& pool, const std::string& lecture_id);

// The prompt for a transcript excerpt.
std::string analytics_prompt(std::string_view excerpt);
inline constexpr std::string_view kAnalyticsSystemPrompt =
    "You are a conversation analysis expert. Return only valid JSON.";

// --- translation.cpp -------------------------------------------------------------------------

// The current artifacts read here (the translation's source, the brief's transcripts) are those
// of services/artifacts/versions.hpp.

// translate_transcript: the current 'transcript_blocks' artifact translated and stored as a
// new artifact "transcript_blocks_{key}" (key: the language lower-cased, ASCII blanks as "_"),
// version 1, model label 'gemini-2.0-flash-lite'. false without a source (no request) or when
// the cleaned answer is not JSON (nothing stored).
AppResult<bool> translate_transcript(db::Pool& pool, const std::string& lecture_id,
                                     const std::string& target_language);
std::string translation_language_key(std::string_view target_language);
std::string translation_prompt(std::string_view target_language, std::string_view content_json);
inline constexpr std::string_view kTranslationSystemPrompt =
    "You are a JSON translator. Return ONLY valid JSON matching the input structure exactly.";

// --- highlights.cpp --------------------------------------------------------------------------

// generate_highlight_reel. The lecture's video_path must name, links followed, a regular file
// that the media scope admits; the file is uploaded to Gemini as "video/webm" and
// gemini-2.0-flash is asked for the highlights. Every failure but the lecture read (Database)
// and the key lookup after the upload (its own error) is Internal "Failed to generate
// highlights"; a refused path fails before any request.
AppResult<std::vector<records::HighlightBlock>> generate_highlight_reel(db::Pool& pool,
                                                                        const storage::MediaScope& scope,
                                                                        const std::string& lecture_id);
inline constexpr std::string_view kHighlightPrompt =
    "Analyze this video and its audio. Identify the 5 most important educational highlights or key moments. "
    "Return ONLY a valid JSON array. Each object must have 'startMs' (integer, start time in milliseconds), "
    "'endMs' (integer, end time in milliseconds), and 'reason' (short string explanation).";
inline constexpr std::string_view kHighlightSystemPrompt =
    "You are an educational video editor. Output only valid JSON without markdown formatting.";

// --- graph.cpp -------------------------------------------------------------------------------

// generate_knowledge_graph: every folder and lecture (trashed ones too), in insertion order,
// with their subjects and tags.
AppResult<records::KnowledgeGraph> generate_knowledge_graph(db::Pool& pool);

// --- briefs.cpp ------------------------------------------------------------------------------

// generate_podcast_script: the lecture's newest summary (or kNoSummary) as a script, cleaned
// of "**", "_", "[" and "]".
AppResult<std::string> generate_podcast_script(db::Pool& pool, const std::string& lecture_id);
inline constexpr std::string_view kPodcastSystemPrompt =
    "You are an expert podcast script writer. You write scripts that sound very natural when read aloud by TTS. Do "
    "not output any markdown formatting, asterisks, or brackets. Just the raw spoken text.";

// generate_pre_meeting_brief: the current 'transcript_blocks' artifacts of the five newest
// lectures (trashed ones count) as the past context; the answer unchanged.
AppResult<std::string> generate_pre_meeting_brief(db::Pool& pool, const std::vector<std::string>& attendees,
                                                  const std::string& meeting_title);
inline constexpr std::string_view kBriefSystemPrompt = "You are a helpful assistant.";

// --- insights.cpp ----------------------------------------------------------------------------

// get_cross_lecture_insights: the course's lectures (course_label or course equal, exactly)
// with up to 15 concepts each. Fewer than two lectures: no links, no request. Every complete
// link of the answer is stored (a failed insert ignored) and returned; nothing is read back.
AppResult<std::vector<records::CrossLectureLink>> get_cross_lecture_insights(db::Pool& pool,
                                                                             const std::string& course_label);
std::string insights_system_prompt();

// --- patterns.cpp ----------------------------------------------------------------------------

// detect_patterns and compare_lectures over the scoped chat context, streamed from the
// preferred provider under "dummy_pattern_event" / "dummy_compare_event". Nothing stored.
AppResult<records::PatternResult> detect_patterns(db::Pool& pool, EventSink& events, const args::ChatScope& scope);
AppResult<records::ComparisonResult> compare_lectures(db::Pool& pool, EventSink& events,
                                                      const std::vector<std::string>& lecture_ids);
std::string pattern_system_prompt();
std::string comparison_system_prompt();

}  // namespace lumora::analyses
