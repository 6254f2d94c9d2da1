// transcript_get, transcript_append, summary_get, notes_get, notes_update, note_versions_list,
// note_versions_restore through the dispatcher on a migrated database.
#include <regex>

#include "services/lecture_content/transcripts.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using TranscriptTest = test::DbCommandTest;
using NotesTest = test::DbCommandTest;

// Covers the three answers of transcript_get: no pieces, several pieces, and an unknown lecture,
// which is treated like one without pieces.
TEST_F(TranscriptTest, PiecesAreJoinedInTimeOrderWithBlankLines) {
    lecture("L");
    // No pieces answer null, which a caller can tell apart from a transcript whose text is empty.
    EXPECT_EQ(ok("transcript_get", R"({"lectureId":"L"})"), "null");
    // Stored out of time order: the time stamp decides, not the order of insertion.
    sql("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES "
        "('t3', 'L', 'c', '2024-01-01 10:00:03'), ('t1', 'L', 'a', '2024-01-01 10:00:01'), "
        "('t2', 'L', 'b', '2024-01-01 10:00:02')");
    // The raw literal holds a backslash and an n, the JSON escape of the line breaks that join the
    // pieces.
    EXPECT_EQ(ok("transcript_get", R"({"lectureId":"L"})"), R"("a\n\nb\n\nc")");
    // Another lecture's pieces stay out; an unknown lecture has none.
    EXPECT_EQ(ok("transcript_get", R"({"lectureId":"nobody"})"), "null");
}

// The first append has to create the lecture row, the second has to find it and leave it alone.
TEST_F(TranscriptTest, AppendCreatesThePlaceholderLectureOnce) {
    EXPECT_EQ(ok("transcript_append", R"({"lectureId":"new-1","text":"first"})"), "null");
    // The comparison in the column list comes back as 1 when both stamps are equal.
    const auto lec = rows("SELECT title, duration_ms, source, created_at = updated_at, deleted_at FROM lectures");
    ASSERT_EQ(lec.size(), 1u);
    EXPECT_EQ(lec[0], "Desktop Recording|0|desktop|1|NULL");
    const auto created = rows("SELECT created_at FROM lectures WHERE id = 'new-1'");
    // The fraction of a second may be missing or have exactly 3, 6 or 9 digits, and the offset
    // must be +00:00.
    EXPECT_TRUE(std::regex_match(created.at(0),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << created.at(0);

    // The new title is a marker: had the second append written the placeholder again, the title
    // would fall back to Desktop Recording.
    sql("UPDATE lectures SET title = 'Renamed' WHERE id = 'new-1'");
    // Same second: the rowid keeps the order of storing.
    EXPECT_EQ(ok("transcript_append", R"({"lectureId":"new-1","text":"second"})"), "null");
    EXPECT_EQ(rows("SELECT title FROM lectures"), std::vector<std::string>{"Renamed"});
    EXPECT_EQ(rows("SELECT content, model_used FROM transcripts ORDER BY rowid"),
              (std::vector<std::string>{"first|desktop_capture", "second|desktop_capture"}));
    EXPECT_EQ(ok("transcript_get", R"({"lectureId":"new-1"})"), R"("first\n\nsecond")");
}

TEST_F(TranscriptTest, AppendKeepsAnExistingLectureAndEverythingUnderIt) {
    // The lecture has deleted_at set, so the test also shows that an append does not bring a
    // lecture back from the trash.
    sql("INSERT INTO lectures (id, title, duration_ms, source, updated_at, deleted_at) "
        "VALUES ('ext', 'Physics', 5000, 'extension', '2020-01-01 00:00:00', 42)");
    sql("INSERT INTO transcripts (id, lecture_id, content, model_used, generated_at) "
        "VALUES ('t0', 'ext', 'recorded', 'whisper', '2020-01-01 00:00:00')");
    sql("INSERT INTO notes (id, lecture_id, content) VALUES ('n0', 'ext', 'my note')");
    EXPECT_EQ(ok("transcript_append", R"({"lectureId":"ext","text":""})"), "null");
    // A replacing insert would have deleted the lecture and cascaded over its note and pieces.
    EXPECT_EQ(rows("SELECT title, duration_ms, source, updated_at, deleted_at FROM lectures"),
              std::vector<std::string>{"Physics|5000|extension|2020-01-01 00:00:00|42"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE lecture_id = 'ext'"), 1);
    // The old piece dates from 2020 and the new one gets the current time, so the sort puts the
    // recorded piece first.
    EXPECT_EQ(rows("SELECT model_used FROM transcripts ORDER BY generated_at, rowid"),
              (std::vector<std::string>{"whisper", "desktop_capture"}));
    // The empty piece is stored and joined like any other.
    EXPECT_EQ(ok("transcript_get", R"({"lectureId":"ext"})"), R"("recorded\n\n")");
}

// A missing key and a wrong type give different messages, and both name the command and the key.
TEST_F(TranscriptTest, ArgumentErrorsNameTheCommandAndKey) {
    EXPECT_EQ(
        fails("transcript_append", R"({"lectureId":"x"})"),
        "invalid args `text` for command `transcript_append`: command transcript_append missing required key text");
    EXPECT_EQ(fails("transcript_get", R"({"lectureId":5})"),
              "invalid args `lectureId` for command `transcript_get`: invalid type: integer `5`, expected a string");
    // lectureId "x" was valid in the first call, but no placeholder was made: the arguments are
    // checked as a whole before anything is written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lectures"), 0);
}

// generated_at can hold integers as well as text, so "newest" follows SQLite's order of stored
// types and not the calendar.
TEST_F(TranscriptTest, NewestSummaryUnderSqliteOrdering) {
    lecture("L");
    EXPECT_EQ(ok("summary_get", R"({"lectureId":"L"})"), "null");
    sql("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES ('s1', 'L', 'integer stamp', "
        "1900000000000)");
    EXPECT_EQ(ok("summary_get", R"({"lectureId":"L"})"), R"("integer stamp")");
    // Every text sorts above every integer.
    sql("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES ('s2', 'L', 'old text', '2001-01-01 "
        "00:00:00')");
    // The text from 2001 wins although the integer, read as milliseconds, lies in 2030.
    EXPECT_EQ(ok("summary_get", R"({"lectureId":"L"})"), R"("old text")");
    // Equal stamps: the later row.
    sql("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES ('s3', 'L', 'tie a', '2030-01-01 "
        "00:00:00'), "
        "('s4', 'L', 'tie b', '2030-01-01 00:00:00')");
    // s3 and s4 share a stamp, and the higher rowid decides.
    EXPECT_EQ(ok("summary_get", R"({"lectureId":"L"})"), R"("tie b")");
    // Calls the service without the dispatcher. The result holds an optional, so a lecture without
    // a summary is a success with no value, not an error.
    auto service = lecture_content::get_latest_summary(pool(), "L");
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(*service, std::optional<std::string>("tie b"));
    EXPECT_EQ(*lecture_content::get_latest_summary(pool(), "other"), std::nullopt);
}

// Walks one lecture through the choice between note and scratchpad: a note with visible content
// wins, otherwise the scratchpad answers, otherwise null.
TEST_F(NotesTest, NoteOrScratchpad) {
    lecture("L");
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), "null");
    // A blank note (U+00A0, U+2007, U+202F, U+0085 and U+3000 are white space too) without a
    // scratchpad is no note.
    sql("INSERT INTO notes (id, lecture_id, content) VALUES ('n1', 'L', ' \n\t\u00a0 ' || char(0x2007, 0x202f, 0x85, "
        "0x3000))");
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), "null");
    // Despite its name, content_json holds plain text for this artifact type, and the answer
    // quotes it as a string.
    sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
        "VALUES ('a1', 'L', 'live_scratchpad', '  jotted live  ', 1, 'live')");
    // The blank note is still there but gives way to the scratchpad, whose outer spaces are kept.
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), R"("  jotted live  ")");
    // Characters that only look blank make a note.
    sql("UPDATE notes SET content = char(0x200b) WHERE id = 'n1'");
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), "\"\u200b\"");
    sql("UPDATE notes SET content = char(0x1c) WHERE id = 'n1'");
    // A control character also makes a note, but JSON requires it to be escaped, so this time the
    // raw literal holds the six characters of the escape.
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), R"("\u001c")");
    // A real note comes back untrimmed.
    sql("UPDATE notes SET content = '  spaced out \n' WHERE id = 'n1'");
    // Trimming only serves to decide whether the note is blank. The text returned is the stored
    // one.
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), R"("  spaced out \n")");
    // The newest note row is the lecture's note.
    sql("INSERT INTO notes (id, lecture_id, content, updated_at) VALUES ('n0', 'L', 'older', '2000-01-01 00:00:00')");
    // n0 was stored last but carries a stamp from 2000, so updated_at decides and not the order of
    // storing.
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), R"("  spaced out \n")");
    // An empty scratchpad is answered as stored.
    sql("UPDATE notes SET content = ''");
    sql("UPDATE lecture_artifacts SET content_json = ''");
    // The scratchpad is not tested for blankness. An existing row with empty text gives "", while
    // no row at all gave null further up.
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), R"("")");
}

// Each save changes the one note row and adds a version with the text just saved, so after two
// saves there are one note and two versions.
TEST_F(NotesTest, SavesKeepOneNoteAndAHistoryNewestFirst) {
    // The lecture does not exist yet, so the save creates the same placeholder as
    // transcript_append.
    EXPECT_EQ(ok("notes_update", R"({"lectureId":"fresh","content":"one"})"), "null");
    EXPECT_EQ(rows("SELECT title, duration_ms, source FROM lectures WHERE id = 'fresh'"),
              std::vector<std::string>{"Desktop Recording|0|desktop"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM note_versions"), 1);
    const auto note_id = rows("SELECT id FROM notes").at(0);

    EXPECT_EQ(ok("notes_update", R"({"lectureId":"fresh","content":"two"})"), "null");
    // The id is unchanged, so the second save updated the row and did not replace it.
    EXPECT_EQ(rows("SELECT id, content FROM notes"), std::vector<std::string>{note_id + "|two"});
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"fresh"})"), R"("two")");

    // Both saves can fall into the same millisecond, so rowid breaks the tie.
    const auto versions = rows("SELECT id, saved_at FROM note_versions ORDER BY saved_at DESC, rowid DESC");
    ASSERT_EQ(versions.size(), 2u);
    const auto newest_id = versions[0].substr(0, versions[0].find('|'));
    const auto newest_ms = versions[0].substr(versions[0].find('|') + 1);
    const auto list = ok("note_versions_list", R"({"lectureId":"fresh"})");
    // Cuts the list after the first closing brace, so the expected text starts with the array's
    // bracket and ends with the first object.
    EXPECT_EQ(list.substr(0, list.find("},") + 1),
              R"([{"id":")" + newest_id + R"(","content":"two","savedAt":)" + newest_ms + "}");
    // This check has to stand beside the next one: a missing entry would give npos, the largest
    // value, and "less than" would still hold.
    EXPECT_NE(list.find(R"("content":"one")"), std::string::npos);
    EXPECT_LT(list.find(R"("content":"two")"), list.find(R"("content":"one")"));
    EXPECT_EQ(ok("note_versions_list", R"({"lectureId":"no-note"})"), "[]");
}

TEST_F(NotesTest, SaveUpdatesOnlyTheNewestNoteRow) {
    lecture("L");
    sql("INSERT INTO notes (id, lecture_id, content, updated_at) VALUES "
        "('old', 'L', 'old', '2000-01-01 00:00:00'), ('new', 'L', 'new', '2001-01-01 00:00:00')");
    EXPECT_EQ(ok("notes_update", R"({"lectureId":"L","content":"edited"})"), "null");
    EXPECT_EQ(rows("SELECT id, content FROM notes ORDER BY id"), (std::vector<std::string>{"new|edited", "old|old"}));
    // The snapshot belongs to the row that was edited, not to the older note.
    EXPECT_EQ(rows("SELECT note_id, content FROM note_versions"), std::vector<std::string>{"new|edited"});
}

// The limit of fifty applies to the list only. All sixty saves stay in the table.
TEST_F(NotesTest, HistoryListsTheNewestFiftyAndKeepsAll) {
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(ok("notes_update", R"({"lectureId":"L","content":"v)" + std::to_string(i) + R"("})"), "null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM note_versions"), 60);
    const auto list = ok("note_versions_list", R"({"lectureId":"L"})");
    std::vector<std::string> contents;
    // The delimiter "re" is needed because the pattern itself contains a bracket followed by a
    // quote, which would end a plain raw literal.
    const std::regex content_re(R"re("content":"(v\d+)")re");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), content_re); it != std::sregex_iterator(); ++it)
        contents.push_back((*it)[1]);
    // Has to stop the test on a wrong size, because the loop below indexes fifty entries.
    ASSERT_EQ(contents.size(), 50u);
    // Counts down from v59 to v10, so the ten oldest saves are the ones left out.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(contents[i], "v" + std::to_string(59 - i));
}

// Unlike a save, which edits only the newest note, a restore writes the text into each note row of
// the given lecture.
TEST_F(NotesTest, RestorePutsASnapshotIntoEveryNoteRow) {
    lecture("A");
    lecture("B");
    ok("notes_update", R"({"lectureId":"A","content":"from A"})");
    const auto version = rows("SELECT id FROM note_versions").at(0);
    // Two rows for B, so the test can tell one restored row from both.
    sql("INSERT INTO notes (id, lecture_id, content) VALUES ('b1', 'B', 'b one'), ('b2', 'B', 'b two')");

    EXPECT_EQ(fails("note_versions_restore", R"({"versionId":"missing","lectureId":"B"})"),
              "Internal error: Version not found");
    // The unknown version was refused before any note was changed.
    EXPECT_EQ(rows("SELECT content FROM notes WHERE lecture_id = 'B' ORDER BY id"),
              (std::vector<std::string>{"b one", "b two"}));

    // A snapshot of another lecture is accepted; no snapshot is written by a restore.
    EXPECT_EQ(ok("note_versions_restore", R"({"versionId":")" + version + R"(","lectureId":"B"})"), "null");
    EXPECT_EQ(rows("SELECT content FROM notes WHERE lecture_id = 'B' ORDER BY id"),
              (std::vector<std::string>{"from A", "from A"}));
    // Still just the version from the save for A.
    EXPECT_EQ(count("SELECT COUNT(*) FROM note_versions"), 1);
    // A lecture without a note stays without one.
    lecture("C");
    EXPECT_EQ(ok("note_versions_restore", R"({"versionId":")" + version + R"(","lectureId":"C"})"), "null");
    // The call succeeds but updates no row, and it does not create a note either.
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE lecture_id = 'C'"), 0);
}

TEST_F(NotesTest, FailureVariants) {
    ok("notes_update", R"({"lectureId":"L","content":"x"})");
    // The versions query fails as an Internal error, the note look-up as a Database error.
    sql("DROP TABLE note_versions");
    EXPECT_EQ(fails("note_versions_list", R"({"lectureId":"L"})"),
              "Internal error: error returned from database: (code: 1) no such table: note_versions");
    // A save still succeeds without its snapshot.
    EXPECT_EQ(ok("notes_update", R"({"lectureId":"L","content":"y"})"), "null");
    // The note itself was written although its version could not be stored, so a save does not
    // depend on the history.
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), R"("y")");
    EXPECT_EQ(fails("note_versions_restore", R"({"versionId":"v","lectureId":"L"})"),
              "Database error: error returned from database: (code: 1) no such table: note_versions");
    // Foreign keys go off first so that rows referring to notes cannot block the drop.
    sql("PRAGMA foreign_keys = OFF; DROP TABLE notes;");
    // Both tables are gone now, and the message names notes: the note is looked up before its
    // versions.
    EXPECT_EQ(fails("note_versions_list", R"({"lectureId":"L"})"),
              "Database error: error returned from database: (code: 1) no such table: notes");
}

}  // namespace
}  // namespace lumora
