/*
 * Turns the current row of a lecture statement into a Lecture record or directly into JSON text.
 * LectureColumns first resolves column names to positions; text_at and integer_at then read
 * through those positions and give nothing for a value that does not fit, and the caller fills in
 * the default. The record and JSON paths list the fields separately, so a change of field, order
 * or default in one must be made in the other as well.
 */
#include "services/library/lecture_row.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "core/utf8.hpp"
#include "json/number.hpp"
#include "json/writer.hpp"

namespace lumora::library {
namespace {

// The order must match LectureColumns::Column, because an index here is used as the enum value:
// Title is 1 and kNames[1] is "title". Two swapped names would make fields silently read each
// other's column.
constexpr std::array<std::string_view, LectureColumns::kCount> kNames = {
    "id",       "title",       "course_label", "folder_id",   "created_at",  "updated_at",     "duration_ms",
    "source",   "is_favorite", "is_pinned",    "video_path",  "deleted_at",  "color_label",    "course",
    "semester", "teacher",     "subject",      "is_archived", "description", "workspace_type",
};

// The storage class is tested before any read: SQLite's own conversions (a number read as
// text, text read as a number) must not reach the record. The view lives until the next step.
std::optional<std::string_view> text_at(const db::Statement& row, int col) {
    // The position is tested first so that -1 never reaches column_type. NULL has its own storage
    // class and ends here too.
    if (col < 0 || row.column_type(col) != SQLITE_TEXT) return std::nullopt;
    const std::string_view s = row.text_view(col);
    // append_lecture_json relies on this test when it hands the view to append_quoted_valid.
    if (!utf8::is_valid(s)) return std::nullopt;
    return s;
}

std::optional<std::int64_t> integer_at(const db::Statement& row, int col) {
    // A real such as 1.0 is refused, not truncated, so the read below only meets stored integers.
    if (col < 0 || row.column_type(col) != SQLITE_INTEGER) return std::nullopt;
    return row.coerced_int64(col);
}

}  // namespace

LectureColumns::LectureColumns(const db::Statement& statement) {
    // The fill must come before the search, since a negative entry also means "not found yet"
    // there. For "SELECT id, title", Id becomes 0, Title 1, and the rest stay -1.
    index_.fill(-1);
    const int count = statement.column_count();
    for (int c = 0; c < count; ++c) {
        const std::string name = statement.column_name(c);
        for (std::size_t k = 0; k < kNames.size(); ++k) {
            if (index_[k] < 0 && kNames[k] == name) index_[k] = c;  // the first of a repeated name
        }
    }
}

records::Lecture lecture_from_row(const db::Statement& row, const LectureColumns& cols, std::vector<std::string> tags) {
    using C = LectureColumns;
    auto text = [&](C::Column c) -> std::optional<std::string> {
        if (auto v = text_at(row, cols[c])) return std::string(*v);
        return std::nullopt;
    };
    auto integer = [&](C::Column c) { return integer_at(row, cols[c]); };
    // Any stored integer but 0 is true, so 2 counts as set, while NULL or the text '1' gives
    // false.
    auto flag = [&](C::Column c) { return integer(c).value_or(0) != 0; };

    records::Lecture l;
    l.id = text(C::Id).value_or("");
    l.title = text(C::Title).value_or("");
    l.courseLabel = text(C::CourseLabel);
    l.folderId = text(C::FolderId);
    l.createdAt = text(C::CreatedAt).value_or("");
    l.updatedAt = text(C::UpdatedAt).value_or("");
    l.durationMs = integer(C::DurationMs).value_or(0);
    l.source = text(C::Source).value_or("");
    l.isFavorite = flag(C::IsFavorite);
    l.isPinned = flag(C::IsPinned);
    l.tags = std::move(tags);
    l.videoPath = text(C::VideoPath);
    // Stays optional, so a row without a deletion time differs from one holding 0; durationMs
    // above merges the two cases.
    l.deletedAt = integer(C::DeletedAt);
    l.colorLabel = text(C::ColorLabel);
    l.course = text(C::Course);
    l.semester = text(C::Semester);
    l.teacher = text(C::Teacher);
    l.subject = text(C::Subject);
    l.isArchived = flag(C::IsArchived);
    l.description = text(C::Description);
    l.workspaceType = text(C::WorkspaceType);
    return l;
}

// The same fields in the record's order and with its defaults, written as they are read.
void append_lecture_json(std::string& out, const db::Statement& row, const LectureColumns& cols,
                         std::span<const std::string_view> tags) {
    using C = LectureColumns;
    // `key` carries its own comma, quotes and colon, and `missing` is raw JSON written unquoted: a
    // NULL course_label gives ,"courseLabel":null.
    auto text = [&](const char* key, C::Column c, const char* missing) {
        out += key;
        if (auto v = text_at(row, cols[c]))
            json::append_quoted_valid(out, *v);
        else
            out += missing;
    };
    auto integer = [&](const char* key, C::Column c, const char* missing) {
        out += key;
        if (auto v = integer_at(row, cols[c]))
            json::append_i64(out, *v);
        else
            out += missing;
    };
    auto flag = [&](const char* key, C::Column c) {
        out += key;
        out += integer_at(row, cols[c]).value_or(0) != 0 ? "true" : "false";
    };
    // The id is written even when unreadable, so each later key can safely start with a comma.
    text("{\"id\":", C::Id, "\"\"");
    text(",\"title\":", C::Title, "\"\"");
    text(",\"courseLabel\":", C::CourseLabel, "null");
    text(",\"folderId\":", C::FolderId, "null");
    text(",\"createdAt\":", C::CreatedAt, "\"\"");
    text(",\"updatedAt\":", C::UpdatedAt, "\"\"");
    integer(",\"durationMs\":", C::DurationMs, "0");
    text(",\"source\":", C::Source, "\"\"");
    flag(",\"isFavorite\":", C::IsFavorite);
    flag(",\"isPinned\":", C::IsPinned);
    out += ",\"tags\":[";
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) out += ',';
        // Tag names come from the caller and have not passed text_at's UTF-8 test, hence
        // append_quoted and not the variant for valid text.
        json::append_quoted(out, tags[i]);
    }
    out += ']';
    text(",\"videoPath\":", C::VideoPath, "null");
    integer(",\"deletedAt\":", C::DeletedAt, "null");
    text(",\"colorLabel\":", C::ColorLabel, "null");
    text(",\"course\":", C::Course, "null");
    text(",\"semester\":", C::Semester, "null");
    text(",\"teacher\":", C::Teacher, "null");
    text(",\"subject\":", C::Subject, "null");
    flag(",\"isArchived\":", C::IsArchived);
    text(",\"description\":", C::Description, "null");
    text(",\"workspaceType\":", C::WorkspaceType, "null");
    out += '}';
}

// Compares the column names again on every call; a loop over rows should build LectureColumns once
// and use the other overload.
records::Lecture lecture_from_row(const db::Statement& row, std::vector<std::string> tags) {
    return lecture_from_row(row, LectureColumns(row), std::move(tags));
}

}  // namespace lumora::library
