// Lecture queries: the lecture list with its smart filter, the trash, one lecture by id, and
// the services `list_lectures` and `get_lecture` that other features call.
//
// Every query reads the 20 lecture columns and the tag names of the lectures it lists with two
// statements, on one borrowed connection and inside one read transaction: first the tags (one
// statement for all lectures, in the order of their tag ids, as the look-up of one lecture's
// tags gives them), then the lectures, each written out as soon as it is read.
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

// Which lectures a query lists, and in which order.
struct LectureSelection {
    SqlBuilder where;  // " WHERE …" over `lectures`, with its bound values
    Sql order;         // " ORDER BY …", or ""
    // True when `where` can leave out most of the library: the tag statement then reads the
    // tags of the selected lectures only. False (every live lecture): it reads every tag row,
    // which costs less than looking each lecture's tags up.
    bool narrow = true;
    // The lecture columns read (a statement over `lectures`); a column left out gives its
    // field's default.
    Sql select = kSelectLectures;
};

// Appends the filter's group to a lecture query whose text ends with its WHERE condition:
// " AND (c1 AND c2 ...)" for "all", " AND (c1 OR c2 ...)" for "any". Fields and operators
// outside the fixed tables, and values of the wrong kind, are left out; when no condition
// is left, nothing is appended. Every value of the filter is a bound parameter.
void apply_lecture_filter(SqlBuilder& query, const args::FilterQuery& filter);

// The selection of lectures_list: live lectures, the filter if any, newest update first.
LectureSelection lecture_list_selection(const std::optional<args::FilterQuery>& filter);

// What a failed tag read does to a listing.
enum class OnTagError {
    Fail,       // the whole call fails with the database error
    EmptyTags,  // the lectures whose tags could not be read are listed without tags
};

// The lectures of the selection, each with its tags, in order. A failure of the lecture
// statement ends the call with its error; a failure of the tag statement does what
// `on_tag_error` says, for the lectures it concerns.
AppResult<std::vector<records::Lecture>> read_lectures(db::Connection& conn, const LectureSelection& selection,
                                                       OnTagError on_tag_error);

// The same as one compact JSON array (the text json::write gives the records), written row by
// row into one buffer.
AppResult<json::RawJson> lectures_json(db::Connection& conn, const LectureSelection& selection,
                                       OnTagError on_tag_error);

// Every live lecture, most recently updated first. Errors: Database.
AppResult<std::vector<records::Lecture>> list_lectures(db::Pool& pool);
// The lecture with this id, live or in the trash; none when no row has it. Errors: Database.
AppResult<std::optional<records::Lecture>> get_lecture(db::Pool& pool, std::string_view id);

// lectures_list: live lectures, filtered by `filter_json` when it parses (a filter that does
// not parse is dropped silently: the list comes back unfiltered; see args::lecture_filter),
// newest update first, as one JSON array. Unlike the other queries, its database failures
// are Internal errors carrying the database's text, and a failed tag read only leaves the
// lectures it concerns without tags.
AppResult<json::RawJson> list_lectures_json(db::Pool& pool, const std::optional<std::string>& filter_json);

// lectures_list_trash: the lectures in the trash, most recently trashed first, as one JSON
// array. Errors: Database.
AppResult<json::RawJson> list_trash_json(db::Pool& pool);

}  // namespace lumora::library
