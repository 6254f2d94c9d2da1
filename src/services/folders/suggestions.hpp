// Folder suggestions for a lecture: the model is shown the lecture and every folder that is
// neither archived nor trashed, and its answer is returned as it came. Nothing is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/ai_answers.hpp"

namespace lumora::folders {

inline constexpr std::string_view kSuggestionSystemPrompt =
    "You are a smart organizer. Analyze the lecture and the available folders. Respond with ONLY a valid JSON array "
    "of objects, with each object containing: 'folderId' (string), 'confidence' (number 0.0 to 1.0), and 'reason' "
    "(short string). Sort by confidence descending. Max 3 suggestions. DO NOT wrap in markdown code blocks.";

// The lecture's title, subject, tag text and summary (from lectures_fts), each "" when NULL
// or not text.
struct SuggestionLecture {
    std::string title, subject, tags, summary;
};
// A folder offered to the model; each field "" when NULL or not text.
struct SuggestionFolder {
    std::string id, name, subject, description;
};

// The prompt: the question, the four lecture lines, an empty line, "Available Folders:" and
// one block per folder ("- Folder ID: ", then "  Name: ", "  Subject: ", "  Description: ",
// each line ended by a line feed, and one more line feed closing the block).
std::string suggestion_prompt(const SuggestionLecture& lecture, const std::vector<SuggestionFolder>& folders);

// suggest_folders_for_lecture. Reads the lecture (soft-deleted ones too; none → Internal
// "Lecture not found") and the folders, each with one statement on a borrowed connection and
// no transaction. No folder: the empty list, without asking the AI layer. Otherwise one
// generate_with_fallback call, holding no connection, whose error is answered unchanged; the
// reply is cleaned and read by records::read_folder_suggestion_reply (a failure: Internal
// "Failed to parse AI response: " and the reader's text). The list is answered as the model
// gave it: not filtered, sorted or clamped, folder ids unchecked.
AppResult<std::vector<records::FolderSuggestion>> suggest_folders_for_lecture(db::Pool& pool,
                                                                              const std::string& lecture_id);

}  // namespace lumora::folders
