// Bodies of the lecture library's commands (bound in commands.cpp), one file per topic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "core/result.hpp"
#include "database/state.hpp"
#include "json/codec.hpp"
#include "types/args/library.hpp"
#include "types/records/lecture.hpp"
#include "types/records/library.hpp"

namespace lumora::commands::library {

// listing.cpp
Result<json::RawJson> lectures_list(DbState& state, std::optional<std::string> filter_json);
// Newest deletion first. A failed tag query fails the whole call here, whereas lectures_list then
// shows the lecture without tags.
Result<json::RawJson> lectures_list_trash(DbState& state);
Result<std::optional<records::Lecture>> lectures_get(DbState& state, std::string id);

// edits.cpp
Result<void> lectures_update(DbState& state, args::UpdateLectureInput input);
Result<records::BatchMoveResult> move_lectures(DbState& state, std::vector<std::string> lecture_ids,
                                               std::optional<std::string> target_folder_id);

// trash.cpp
Result<void> lectures_delete(DbState& state, std::vector<std::string> ids);
// Clears the deletion time of all the ids in one transaction, so an error restores none of them.
// An id without a row changes nothing and is no error.
Result<void> lectures_restore(DbState& state, std::vector<std::string> ids);
// With two ids of which one exists, the answer is still 2: do not read it as the number of rows
// removed.
Result<std::uint64_t> lectures_hard_delete(DbState& state, std::vector<std::string> ids);
// Answers the number of trashed rows counted just before the delete.
Result<std::int64_t> lectures_empty_trash(DbState& state);

// tags.cpp
Result<void> lecture_add_tag(DbState& state, std::string lecture_id, std::string tag_name);
// A tag name that does not exist counts as success, since there is no link to remove.
Result<void> lecture_remove_tag(DbState& state, std::string lecture_id, std::string tag_name);
Result<std::vector<records::Tag>> tags_list(DbState& state);

// dashboard.cpp
Result<records::DashboardSummary> dashboard_summary(DbState& state, const app::AppHandle& app);

// batch.cpp: these take their arguments and answer "not implemented".
Result<void, TextError> batch_export(DbState& state, std::vector<std::string> lecture_ids, std::string format,
                                     args::ExportIncludeOptions include);
// Fails with a TextError, a plain message, where the commands above use the default error type.
Result<void, TextError> batch_generate(DbState& state, std::vector<std::string> lecture_ids, args::GenerationKind kind);
Result<void, TextError> batch_assign_metadata(DbState& state, args::BatchMetadataInput input);
Result<void, TextError> undo_last_action(DbState& state);
// Has no value type, so even a success could not describe an action.
Result<void, TextError> get_undoable_action(DbState& state);

}  // namespace lumora::commands::library
