#include "services/library/lecture_row.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "core/utf8.hpp"

namespace lumora::library {
namespace {

constexpr std::array<std::string_view, LectureColumns::kCount> kNames = {
    "id",       "title",       "course_label", "folder_id",   "created_at",  "updated_at",     "duration_ms",
    "source",   "is_favorite", "is_pinned",    "video_path",  "deleted_at",  "color_label",    "course",
    "semester", "teacher",     "subject",      "is_archived", "description", "workspace_type",
};

// The storage class is tested before any read: SQLite's own conversions (a number read as
// text, text read as a number) must not reach the record. The view lives until the next step.
std::optional<std::string_view> text_at(sqlite3_stmt* st, int col) {
    if (!st || col < 0 || sqlite3_column_type(st, col) != SQLITE_TEXT) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));  // before _bytes
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
    if (!p) return std::nullopt;
    std::string_view s(p, n);
    if (!utf8::is_valid(s)) return std::nullopt;
    return s;
}

std::optional<std::int64_t> integer_at(sqlite3_stmt* st, int col) {
    if (!st || col < 0 || sqlite3_column_type(st, col) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(st, col);
}

void assign(std::string& out, std::optional<std::string_view> v) { out.assign(v.value_or(std::string_view())); }

void assign(std::optional<std::string>& out, std::optional<std::string_view> v) {
    if (!v) {
        out.reset();
    } else if (out) {
        out->assign(*v);
    } else {
        out.emplace(*v);
    }
}

}  // namespace

LectureColumns::LectureColumns(const db::Statement& statement) {
    index_.fill(-1);
    sqlite3_stmt* st = statement.handle();
    const int count = st ? sqlite3_column_count(st) : 0;
    for (int c = 0; c < count; ++c) {
        const char* name = sqlite3_column_name(st, c);
        if (!name) continue;
        for (std::size_t k = 0; k < kNames.size(); ++k) {
            if (index_[k] < 0 && kNames[k] == name) index_[k] = c;  // the first of a repeated name
        }
    }
}

void fill_lecture(const db::Statement& row, const LectureColumns& cols, records::Lecture& l) {
    sqlite3_stmt* st = row.handle();
    using C = LectureColumns;
    auto text = [&](C::Column c) { return text_at(st, cols[c]); };
    auto integer = [&](C::Column c) { return integer_at(st, cols[c]); };
    auto flag = [&](C::Column c) { return integer(c).value_or(0) != 0; };

    assign(l.id, text(C::Id));
    assign(l.title, text(C::Title));
    assign(l.courseLabel, text(C::CourseLabel));
    assign(l.folderId, text(C::FolderId));
    assign(l.createdAt, text(C::CreatedAt));
    assign(l.updatedAt, text(C::UpdatedAt));
    l.durationMs = integer(C::DurationMs).value_or(0);
    assign(l.source, text(C::Source));
    l.isFavorite = flag(C::IsFavorite);
    l.isPinned = flag(C::IsPinned);
    assign(l.videoPath, text(C::VideoPath));
    l.deletedAt = integer(C::DeletedAt);
    assign(l.colorLabel, text(C::ColorLabel));
    assign(l.course, text(C::Course));
    assign(l.semester, text(C::Semester));
    assign(l.teacher, text(C::Teacher));
    assign(l.subject, text(C::Subject));
    l.isArchived = flag(C::IsArchived);
    assign(l.description, text(C::Description));
    assign(l.workspaceType, text(C::WorkspaceType));
}

records::Lecture lecture_from_row(const db::Statement& row, const LectureColumns& cols, std::vector<std::string> tags) {
    records::Lecture l;
    fill_lecture(row, cols, l);
    l.tags = std::move(tags);
    return l;
}

records::Lecture lecture_from_row(const db::Statement& row, std::vector<std::string> tags) {
    return lecture_from_row(row, LectureColumns(row), std::move(tags));
}

}  // namespace lumora::library
