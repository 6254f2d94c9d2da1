// The lecture listings read every lecture's tags with one statement and write the answer row
// by row; their answers are byte for byte those of the listing as it was first written: the
// lecture statement, then one tag look-up per lecture, records collected, then the JSON.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "services/library/lecture_query.hpp"
#include "services/library/lecture_row.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using library::LectureSelection;
using library::OnTagError;
using library::SqlBuilder;

// The answer of the first listing: its JSON text, or the display text of its error.
std::string listing_before(db::Connection& c, const LectureSelection& s, OnTagError on_tag_error) {
    auto run = [&]() -> AppResult<std::string> {
        SqlBuilder q(library::kSelectLectures);
        q.append(s.where).sql(s.order);
        auto st = c.prepare(q.text());
        q.bind_to(st);
        const library::LectureColumns cols(st);
        std::vector<records::Lecture> lectures;
        std::vector<std::string> ids;
        while (true) {
            LUMORA_TRY(bool row, st.step());
            if (!row) break;
            const int at = cols[library::LectureColumns::Id];
            ids.push_back(sqlite3_column_type(st.handle(), at) != SQLITE_TEXT
                              ? std::string()
                              : std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), at)),
                                            static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), at))));
            lectures.push_back(library::lecture_from_row(st, cols, {}));
        }
        auto tags =
            c.prepare("SELECT t.name FROM tags t JOIN lecture_tags lt ON t.id = lt.tag_id WHERE lt.lecture_id = ?");
        for (std::size_t i = 0; i < lectures.size(); ++i) {
            tags.reset();
            tags.bind(1, ids[i]);
            auto names = [&]() -> AppResult<std::vector<std::string>> {
                std::vector<std::string> out;
                while (true) {
                    LUMORA_TRY(bool row, tags.step());
                    if (!row) return out;
                    LUMORA_TRY(auto name, tags.get<std::string>(0));
                    out.push_back(std::move(name));
                }
            }();
            if (names.ok()) {
                lectures[i].tags = std::move(*names);
            } else if (on_tag_error == OnTagError::Fail) {
                return Err{std::move(names).error()};
            }
        }
        std::string out;
        json::Writer w(out);
        w.begin_array();
        for (const auto& l : lectures) json::write(w, l);
        w.end_array();
        return out;
    };
    auto r = run();
    return r.ok() ? *r : r.error().display();
}

std::string listing_now(db::Connection& c, const LectureSelection& s, OnTagError on_tag_error) {
    auto r = library::lectures_json(c, s, on_tag_error);
    return r.ok() ? r->text : r.error().display();
}

// Lectures with and without tags (inserted out of tag-id order), every kind of updated_at
// (RFC 3339, SQLite's own text, an integer, NULL, ties), NULL columns, text that is not
// UTF-8 in a title, a tag name and an id, an id that is no text at all and one that is empty,
// a trashed lecture with tags, and characters that JSON escapes.
constexpr std::string_view kIdentityLibrary = R"SQL(
INSERT INTO tags (id, name) VALUES ('t9', 'zeta'), ('t1', 'alpha'), ('t5', 'naïve "quoted"' || char(10) || 'line'),
                                   ('t3', CAST(x'6261ff64' AS TEXT)), ('t7', 'exam'), ('t2', 'empty-id tag');
INSERT INTO lectures (id, title, course_label, created_at, updated_at, duration_ms, source, is_favorite, is_pinned,
                      video_path, course, teacher, subject, is_archived, description)
VALUES
 ('A', 'Fourier', 'MA-1', '2024-01-01T09:00:00+00:00', '2024-02-01T00:00:00+00:00', 5400000, 'desktop', 1, 0,
  '/v/A.webm', 'Analysis', 'Dr. Ng', 'Math', 0, 'tab' || char(9) || 'and "quotes"'),
 ('B', 'Default time', NULL, '2024-01-02 10:00:00', '2024-01-01 00:00:05', 0, 'extension', 0, 1,
  NULL, NULL, NULL, NULL, 1, NULL),
 ('C', 'Numeric time', NULL, NULL, 99999999999, 12.5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 ('D', 'No time', 'X', 'x', NULL, 0, 'extension', 2, 0, NULL, NULL, NULL, NULL, 0, NULL),
 ('E', 'Tie one', NULL, 'x', '2024-02-01T00:00:00+00:00', 0, 'extension', 0, 0, NULL, NULL, NULL, NULL, 0, NULL),
 ('F', CAST(x'54ff6974' AS TEXT), NULL, 'x', '2024-02-01T00:00:00+00:00', 0, 'extension', 0, 0, NULL, NULL, NULL,
  NULL, 0, NULL),
 (CAST(x'48ff' AS TEXT), 'Odd id', NULL, 'x', '2024-01-05T00:00:00+00:00', 0, 'extension', 0, 0, NULL, NULL, NULL,
  NULL, 0, NULL),
 (x'4949', 'Blob id', NULL, 'x', '2024-01-06T00:00:00+00:00', 0, 'extension', 0, 0, NULL, NULL, NULL, NULL, 0, NULL),
 ('', 'Empty id', NULL, 'x', '2024-01-07T00:00:00+00:00', 0, 'extension', 0, 0, NULL, NULL, NULL, NULL, 0, NULL);
INSERT INTO lectures (id, title, updated_at, duration_ms, deleted_at)
VALUES ('T', 'Trashed', '2024-03-01T00:00:00+00:00', 0, 1700000000000);
UPDATE lectures SET workspace_type = NULL WHERE id = 'D';
INSERT INTO lecture_tags (lecture_id, tag_id) VALUES ('A', 't9'), ('A', 't1'), ('A', 't5'), ('C', 't3'),
  ('E', 't7'), ('E', 't1'), (CAST(x'48ff' AS TEXT), 't9'), ('', 't2'), ('T', 't7'), ('T', 't9');
)SQL";

class LibraryListingIdentityTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        sql(kIdentityLibrary);
    }

    // Both listings of every selection, in both failure modes.
    void expect_same_answers() {
        const char* filters[] = {
            nullptr,
            R"({"matchType":"all","conditions":[["title","contains","i"]]})",
            R"({"matchType":"any","conditions":[["tags","in",["alpha","exam"]],["isFavorite","is_true",null]]})",
            R"({"matchType":"all","conditions":[["tags","in",[]]]})",
        };
        auto conn = pool().acquire();
        ASSERT_TRUE(conn.ok());
        std::vector<LectureSelection> selections;
        for (const char* f : filters)
            selections.push_back(
                library::lecture_list_selection(f ? args::lecture_filter(std::string(f)) : std::nullopt));
        selections.push_back({SqlBuilder(" WHERE deleted_at IS NOT NULL"), " ORDER BY deleted_at DESC"});
        for (const char* id : {"A", "C", "", "nope"}) {
            selections.push_back({SqlBuilder(" WHERE id = "), ""});
            selections.back().where.param(std::string(id));
        }
        EXPECT_FALSE(selections[0].narrow);
        for (const auto& s : selections) {
            for (auto mode : {OnTagError::EmptyTags, OnTagError::Fail}) {
                SCOPED_TRACE(s.where.text() + (mode == OnTagError::Fail ? " (fail)" : " (empty tags)"));
                EXPECT_EQ(listing_now(**conn, s, mode), listing_before(**conn, s, mode));
            }
        }
    }
};

TEST_F(LibraryListingIdentityTest, EverySelectionAnswersAsBefore) {
    expect_same_answers();
    // The unfiltered list holds each case: tags in tag-id order, replaced text, the ties in the
    // order the lecture statement gives them, the odd ids with the tags stored under them.
    auto conn = pool().acquire();
    const std::string all = listing_now(**conn, library::lecture_list_selection(std::nullopt), OnTagError::EmptyTags);
    EXPECT_NE(all.find(R"("id":"A","title":"Fourier")"), std::string::npos);
    EXPECT_NE(all.find(R"("tags":["alpha","naïve \"quoted\"\nline","zeta"])"), std::string::npos);
    EXPECT_NE(all.find("\"tags\":[\"ba\xEF\xBF\xBD"
                       "d\"]"),
              std::string::npos);
    EXPECT_NE(all.find(R"("id":"","title":"Odd id","courseLabel":null,"folderId":null,"createdAt":"x",)"
                       R"("updatedAt":"2024-01-05T00:00:00+00:00","durationMs":0,"source":"extension",)"
                       R"("isFavorite":false,"isPinned":false,"tags":["zeta"])"),
              std::string::npos);
    EXPECT_EQ(all.find("Trashed"), std::string::npos);
}

TEST_F(LibraryListingIdentityTest, FailedTagReadsAnswerAsBefore) {
    // A tag name that is no text: the lecture's tags cannot be read.
    sql("INSERT INTO tags VALUES ('t0', x'00ff'); INSERT INTO lecture_tags VALUES ('E', 't0'), ('T', 't0')");
    expect_same_answers();
    // Without the tag tables every listing with a lecture fails in Fail mode, none in the other.
    sql("DROP TABLE lecture_tags");
    expect_same_answers();
    // Through the commands as well.
    const auto list = invoke("lectures_list", "{}");
    ASSERT_TRUE(list.ok);
    auto conn = pool().acquire();
    EXPECT_EQ(list.json, listing_before(**conn, library::lecture_list_selection(std::nullopt), OnTagError::EmptyTags));
    EXPECT_EQ(fails("lectures_list_trash"),
              "Database error: error returned from database: (code: 1) no such table: lecture_tags");
}

TEST_F(LibraryListingIdentityTest, CommandAnswersAreTheListings) {
    auto conn = pool().acquire();
    ASSERT_TRUE(conn.ok());
    const auto list = invoke("lectures_list", R"({"filterJson":"[\"all\",[[\"title\",\"contains\",\"e\"]]]"})");
    ASSERT_TRUE(list.ok);
    EXPECT_EQ(list.json, listing_before(**conn,
                                        library::lecture_list_selection(
                                            args::lecture_filter(std::string(R"(["all",[["title","contains","e"]]])"))),
                                        OnTagError::EmptyTags));
    const auto trash = invoke("lectures_list_trash", "{}");
    ASSERT_TRUE(trash.ok);
    EXPECT_EQ(trash.json,
              listing_before(**conn, {SqlBuilder(" WHERE deleted_at IS NOT NULL"), " ORDER BY deleted_at DESC"},
                             OnTagError::Fail));
}

}  // namespace
}  // namespace lumora
