// Mapping one `lectures` row to the Lecture record. The mapping never fails: a column that the
// query did not select, or whose value has another storage class than the field's (an integer
// in a text column, a real in a flag), or text that is not UTF-8, gives the field's default.
//
//   auto st = conn->prepare("SELECT * FROM lectures WHERE deleted_at IS NULL");
//   const library::LectureColumns cols(st);           // column names looked up once
//   LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
//       out.push_back(library::lecture_from_row(row, cols, tags_of(...)));
//   }));
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "types/records/lecture.hpp"

namespace lumora::library {

// Where each lecture column stands in a statement's result (-1: not selected).
class LectureColumns {
public:
    enum Column {
        Id,
        Title,
        CourseLabel,
        FolderId,
        CreatedAt,
        UpdatedAt,
        DurationMs,
        Source,
        IsFavorite,
        IsPinned,
        VideoPath,
        DeletedAt,
        ColorLabel,
        Course,
        Semester,
        Teacher,
        Subject,
        IsArchived,
        Description,
        WorkspaceType,
        kCount
    };
    explicit LectureColumns(const db::Statement& statement);
    int operator[](Column c) const { return index_[c]; }

private:
    std::array<int, kCount> index_;
};

// The current row of `row`; `tags` (the lecture's tag names, in the caller's order) moved in.
records::Lecture lecture_from_row(const db::Statement& row, const LectureColumns& columns,
                                  std::vector<std::string> tags);
// Appends the JSON object of the current row's record with these tags: exactly the text of
// json::write(lecture_from_row(row, columns, tags)), without building the record.
void append_lecture_json(std::string& out, const db::Statement& row, const LectureColumns& columns,
                         std::span<const std::string_view> tags);
// Same, looking the columns up for this one row.
records::Lecture lecture_from_row(const db::Statement& row, std::vector<std::string> tags);

}  // namespace lumora::library
