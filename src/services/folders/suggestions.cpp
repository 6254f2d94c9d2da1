/*
 * Builds a text prompt from one lecture and the folders open for filing, sends it to the AI layer
 * and turns the reply into suggestion records. The database reads come first, each on a connection
 * given back when its helper returns, so none is held during the slow model call. Missing texts
 * become empty strings on the way in and so never stop a request. Errors from the reads and from
 * the AI call pass through as they are, while an unreadable reply gets a message of its own.
 */
#include "services/folders/suggestions.hpp"

#include "services/ai/service.hpp"
#include "types/records/folder_texts.hpp"

namespace lumora::folders {
namespace {

std::string text_or_empty(const db::Statement& row, int column) {
    return row.get<std::string>(column).value_or(std::string());
}

AppResult<SuggestionLecture> read_lecture(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The LEFT JOIN keeps a lecture that has no row in lectures_fts: its summary is then NULL and
    // becomes "". With an inner join such a lecture would be reported as not found.
    auto st = conn->prepare(
        "SELECT l.title, l.subject, l.tags_flat, f.summary FROM lectures l "
        "LEFT JOIN lectures_fts f ON l.rowid = f.rowid WHERE l.id = ?");
    st.bind(1, lecture_id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return Err{AppError::internal("Lecture not found")};
    return SuggestionLecture{text_or_empty(st, 0), text_or_empty(st, 1), text_or_empty(st, 2), text_or_empty(st, 3)};
}

AppResult<std::vector<SuggestionFolder>> read_folders(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The column order matches the field order of SuggestionFolder, which is filled by position.
    auto st = conn->prepare("SELECT id, name, subject, description FROM folders WHERE is_archived = 0 AND trashed_at IS NULL");
    std::vector<SuggestionFolder> folders;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
        folders.push_back(
            SuggestionFolder{text_or_empty(row, 0), text_or_empty(row, 1), text_or_empty(row, 2), text_or_empty(row, 3)});
    }));
    return folders;
}

}  // namespace

// A label is written even when its value is empty, so a folder with no subject still gives the
// line "  Subject: " and each block has the same four lines.
std::string suggestion_prompt(const SuggestionLecture& lecture, const std::vector<SuggestionFolder>& folders) {
    std::string p =
        "Analyze this lecture and suggest the most appropriate folders to organize it into, from the provided list.\n";
    p += "Lecture Title: " + lecture.title + "\n";
    p += "Lecture Subject: " + lecture.subject + "\n";
    p += "Lecture Tags: " + lecture.tags + "\n";
    p += "Lecture Summary: " + lecture.summary + "\n";
    p += "\nAvailable Folders:\n";
    for (const auto& f : folders) {
        p += "- Folder ID: " + f.id + "\n";
        p += "  Name: " + f.name + "\n";
        p += "  Subject: " + f.subject + "\n";
        p += "  Description: " + f.description + "\n\n";
    }
    return p;
}

AppResult<std::vector<records::FolderSuggestion>> suggest_folders_for_lecture(db::Pool& pool,
                                                                              const std::string& lecture_id) {
    // Read before the folders, so an unknown lecture is an error even when there is no folder to
    // suggest.
    LUMORA_TRY(auto lecture, read_lecture(pool, lecture_id));
    LUMORA_TRY(auto folders, read_folders(pool));
    if (folders.empty()) return std::vector<records::FolderSuggestion>{};
    LUMORA_TRY(auto reply, ai::generate_with_fallback(suggestion_prompt(lecture, folders), kSuggestionSystemPrompt, pool));
    auto suggestions = records::read_folder_suggestion_reply(reply);
    if (!suggestions.ok()) return Err{AppError::internal("Failed to parse AI response: " + suggestions.error())};
    return std::move(*suggestions);
}

}  // namespace lumora::folders
