// Lecture queries: the lecture list with its smart filter, the trash, one lecture by id, and
// the services `list_lectures` and `get_lecture` that other features call.
//
// Every query reads the 20 lecture columns, fetches all its rows first, then loads each
// lecture's tag names with one prepared statement that is reset and re-bound per lecture,
// all on one borrowed connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "services/library/sql_builder.hpp"
#include "types/args/library.hpp"
#include "types/records/lecture.hpp"

namespace lumora::library {

// "SELECT <the 20 lecture columns> FROM lectures"
inline constexpr Sql kSelectLectures =
    "SELECT id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, is_favorite, "
    "is_pinned, video_path, deleted_at, color_label, course, semester, teacher, subject, is_archived, "
    "description, workspace_type FROM lectures";

inline constexpr std::string_view kLectureTagsSql =
    "SELECT t.name FROM tags t JOIN lecture_tags lt ON t.id = lt.tag_id WHERE lt.lecture_id = ?";

// Appends the filter's group to a lecture query whose text ends with its WHERE condition:
// " AND (c1 AND c2 ...)" for "all", " AND (c1 OR c2 ...)" for "any". Fields and operators
// outside the fixed tables, and values of the wrong kind, are left out; when no condition
// is left, nothing is appended. Every value of the filter is a bound parameter.
void apply_lecture_filter(SqlBuilder& query, const args::FilterQuery& filter);

// The statement of lectures_list: live lectures, the filter if any, newest update first.
SqlBuilder lecture_list_query(const std::optional<args::FilterQuery>& filter);

// What a failed tag query does to a listing.
enum class OnTagError {
    Fail,       // the whole call fails with the database error
    EmptyTags,  // that lecture is listed without tags
};

// Runs a lecture query on `conn` and gives every row as a Lecture with its tags.
AppResult<std::vector<records::Lecture>> read_lectures(db::Connection& conn, const SqlBuilder& query,
                                                       OnTagError on_tag_error);

// Every live lecture, most recently updated first. Errors: Database.
AppResult<std::vector<records::Lecture>> list_lectures(db::Pool& pool);
// The lecture with this id, live or in the trash; none when no row has it. Errors: Database.
AppResult<std::optional<records::Lecture>> get_lecture(db::Pool& pool, std::string_view id);

// The lectures as one compact JSON array, written into a single buffer.
json::RawJson lectures_json(const std::vector<records::Lecture>& lectures);

// lectures_list: live lectures, filtered by `filter_json` when it parses (a filter that does
// not parse is dropped silently: the list comes back unfiltered; see args::lecture_filter),
// newest update first, as one JSON array. Unlike the other queries, its database failures
// are Internal errors carrying the database's text, and a failed tag query only leaves that
// lecture without tags.
AppResult<json::RawJson> list_lectures_json(db::Pool& pool, const std::optional<std::string>& filter_json);

// lectures_list_trash: the lectures in the trash, most recently trashed first, as one JSON
// array. Errors: Database.
AppResult<json::RawJson> list_trash_json(db::Pool& pool);

}  // namespace lumora::library
