// The lecture Markdown document through export_lecture's "markdown" format: metadata lines,
// sections, every artifact value kind, screenshots and the file step.
#include <sys/stat.h>

#include "commands/export_fixture.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The tests compare whole documents, so every blank line and trailing space in the expected texts
// is part of the format.
class LectureMarkdownTest : public test::ExportTest {
protected:
    // Exports `id` as Markdown to out()/name and answers the file's text.
    std::string export_md(std::string_view id, const std::string& name = "lecture.md") {
        // With the default name, repeated exports within a test overwrite the same file.
        const fs::path dest = out() / name;
        EXPECT_EQ(ok("export_lecture", args({{"lectureId", id}, {"format", "markdown"}, {"dest", dest.native()}})),
                  "null");
        return test::read_file(dest);
    }
};

TEST_F(LectureMarkdownTest, MetadataLinesAndEmptySections) {
    lecture("bare", "Only a title");
    // A section without a row is left out entirely, heading included; the title and its blank
    // lines are all that remain.
    EXPECT_EQ(export_md("bare"), "# Only a title\n\n\n");

    lecture("L", "Linear Algebra");
    // A NULL field drops its metadata line. The fields that remain end in two spaces, which
    // Markdown reads as a line break.
    sql("UPDATE lectures SET course = 'MATH 201', teacher = 'Staff', semester = NULL WHERE id = 'L'");
    // A row with empty text still produces its heading, unlike a missing row.
    summary("L", "");
    note("L", "");
    transcript("L", "a", "2024-01-01 00:00:01");
    transcript("L", "b", "2024-01-01 00:00:02");
    EXPECT_EQ(export_md("L"),
              "# Linear Algebra\n\n**Course:** MATH 201  \n**Teacher:** Staff  \n\n"
              "## Summary\n\n\n\n## Notes\n\n\n\n## Transcript\n\na\n\nb\n");

    // An empty text still counts as a value; the newest summary and note win.
    sql("UPDATE lectures SET course = '', semester = 'Fall' WHERE id = 'L'");
    summary("L", "newer summary", "2024-02-01 00:00:00");
    // This row is inserted last but carries an earlier time, so the empty note from 2024 still
    // wins: time decides, not order of insertion.
    note("L", "older note", "2023-01-01 00:00:00");
    EXPECT_EQ(export_md("L"),
              "# Linear Algebra\n\n**Course:**   \n**Semester:** Fall  \n**Teacher:** Staff  \n\n"
              "## Summary\n\nnewer summary\n\n## Notes\n\n\n\n## Transcript\n\na\n\nb\n");
}

TEST_F(LectureMarkdownTest, EveryArtifactValueKind) {
    lecture("L", "T");
    // Sections come out sorted by artifact type, whatever the order here, and rows of one type
    // keep their insertion order. Object keys are sorted too, and nested values are written as
    // compact JSON.
    artifact("L", "summary", R"({"title":"T","count":3,"nested":{"b":[1,"x"],"a":null},"z\u00e9":true})");
    // An array becomes a bullet list in its own order. Strings appear without quotes, other items
    // as compact JSON.
    artifact("L", "summary", R"(["one", 2, {"k":"v","a":1.5}, [true]])");
    // A JSON string is decoded first, so \" and \n reach the document as a quote and a line break.
    artifact("L", "formula_sheet", R"("plain \"text\"\nline")");
    // A bare number is copied from the stored text, so the blanks around it survive.
    artifact("L", "numbers", R"(  0.1 )");
    // The largest unsigned 64-bit value stays exact, while the 30-digit integer is too big for
    // that and is written as a floating-point number, 1.2345678901234568e29.
    artifact("L", "numbers",
             R"({"big":123456789012345678901234567890,"u64":18446744073709551615,"f":1e300,"neg":-0.5})");
    artifact("L", "prose", "not JSON at all");
    // Object entries each bring their own blank line, so an empty object leaves just the heading.
    // A list adds one newline after its items, which an empty array still gets.
    artifact("L", "prose", "{}");
    artifact("L", "prose", "[]");
    // Underscores become spaces and upper-casing follows Unicode rules, so ß turns into SS and the
    // heading grows by one letter.
    artifact("L", "stra\u00dfe_notes", "null");
    // Valid JSON followed by other text does not count as JSON and is copied unchanged.
    artifact("L", "trailing", "{} x");
    EXPECT_EQ(export_md("L"),
              "# T\n\n\n## Artifacts\n\n"
              "### FORMULA SHEET\n\nplain \"text\"\nline\n\n"
              "### NUMBERS\n\n  0.1 \n\n"
              "### NUMBERS\n\n**big**: 1.2345678901234568e29\n\n**f**: 1e300\n\n**neg**: -0.5\n\n"
              "**u64**: 18446744073709551615\n\n"
              "### PROSE\n\nnot JSON at all\n\n"
              "### PROSE\n\n"
              "### PROSE\n\n\n"
              "### STRASSE NOTES\n\nnull\n\n"
              "### SUMMARY\n\n**count**: 3\n\n**nested**: {\"a\":null,\"b\":[1,\"x\"]}\n\n**title**: T\n\n"
              "**z\u00e9**: true\n\n"
              "### SUMMARY\n\n- one\n- 2\n- {\"a\":1.5,\"k\":\"v\"}\n- [true]\n\n"
              "### TRAILING\n\n{} x\n\n");
}

TEST_F(LectureMarkdownTest, ScreenshotsAreCopiedBesideTheFileAndLinked) {
    lecture("L", "T");
    const fs::path shots = data() / "screenshots" / "shots";
    test::write_file(shots / "one.png", "first one");
    test::write_file(shots / "other" / "one.png", "second one");
    test::write_file(data() / "screenshots" / "rel.png", "relative");
    test::write_file(shots / "planted.png", "new bytes");
    test::write_file(dir().path() / "victim.txt", "keep me");
    fs::create_directories(out() / "assets");
    // The link sits at the very name the screenshot copy will use, so a copy that followed it
    // would overwrite victim.txt.
    fs::create_symlink(dir().path() / "victim.txt", out() / "assets" / "planted.png");

    screenshot("L", (shots / "missing.png").native(), 1);
    screenshot("L", (shots / "one.png").native(), 2);
    screenshot("L", (shots / "..").native(), 3);  // exists, but has no name of its own
    screenshot("L", "screenshots/rel.png", 4);    // below the storage root's Data folder
    screenshot("L", (shots / "other" / "one.png").native(), 5);
    screenshot("L", (shots / "planted.png").native(), 6);
    screenshot("L", (shots / "other" / ".").native(), 7);  // a folder: linked, not copied

    // Lines follow capture time. The missing file and the path ending in ".." produce none, while
    // the path ending in "." is linked under its folder's name, "other".
    EXPECT_EQ(export_md("L"),
              "# T\n\n\n## Visuals\n\n![Screenshot](assets/one.png)\n\n![Screenshot](assets/rel.png)\n\n"
              "![Screenshot](assets/one.png)\n\n![Screenshot](assets/planted.png)\n\n"
              "![Screenshot](assets/other)\n\n");
    // Two sources share the name one.png, so both lines point to the same copy, which holds the
    // bytes of the later capture.
    EXPECT_EQ(test::read_file(out() / "assets" / "one.png"), "second one");
    EXPECT_EQ(test::read_file(out() / "assets" / "rel.png"), "relative");
    // The planted link is replaced by the file; its target is never written.
    EXPECT_FALSE(fs::is_symlink(out() / "assets" / "planted.png"));
    EXPECT_EQ(test::read_file(out() / "assets" / "planted.png"), "new bytes");
    EXPECT_EQ(test::read_file(dir().path() / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::exists(out() / "assets" / "other"));

    // Only missing files: the heading stays, no line.
    lecture("M", "M");
    // The row exists although its file does not, and the row alone is enough for the heading.
    screenshot("M", (shots / "gone.png").native(), 1);
    EXPECT_EQ(export_md("M", "m.md"), "# M\n\n\n## Visuals\n\n");
}

TEST_F(LectureMarkdownTest, FileStepAndFailures) {
    lecture("L", "First");
    test::write_file(data() / "screenshots" / "shot.png", "png");
    screenshot("L", (data() / "screenshots" / "shot.png").native(), 1);

    // Missing folders are created; a second export replaces the whole file.
    const fs::path nested = out() / "a" / "b" / "lecture.md";
    EXPECT_EQ(ok("export_lecture", args({{"lectureId", "L"}, {"format", "markdown"}, {"dest", nested.native()}})),
              "null");
    sql("UPDATE lectures SET title = 'Second' WHERE id = 'L'");
    // The title has changed since the first export, so the text read below can only come from this
    // second write.
    EXPECT_EQ(ok("export_lecture", args({{"lectureId", "L"}, {"format", "markdown"}, {"dest", nested.native()}})),
              "null");
    EXPECT_EQ(test::read_file(nested), "# Second\n\n\n## Visuals\n\n![Screenshot](assets/shot.png)\n\n");

    // This folder must not appear: the cases using it have to fail before any folder is created.
    const std::string nowhere = (out() / "nowhere" / "x.md").native();
    // Format names are case-sensitive, so "Markdown" is refused. An unknown lecture surfaces as
    // the database's own error about a missing row, unlike the share page's "Lecture not found".
    test::expect_errors(
        *this,
        {
            {"export_lecture", args({{"lectureId", "L"}, {"format", "Markdown"}, {"dest", nowhere}}).c_str(),
             "Internal error: Unsupported export format"},
            {"export_lecture", args({{"lectureId", "L"}, {"format", "markdown"}, {"dest", "rel/x.md"}}).c_str(),
             "IO error: path must be absolute"},
            {"export_lecture", R"({"lectureId":"L","format":"markdown","dest":"/tmp/a\u0000b.md"})",
             "IO error: path contains NUL"},
            {"export_lecture", args({{"lectureId", "nobody"}, {"format", "markdown"}, {"dest", nowhere}}).c_str(),
             "Database error: no rows returned by a query that expected to return at least one row"},
        });
    EXPECT_FALSE(fs::exists(out() / "nowhere"));

    // A file where a folder is needed: the screenshots are already copied, the write fails.
    test::write_file(out() / "blocker", "file");
    EXPECT_EQ(
        fails("export_lecture",
              args({{"lectureId", "L"}, {"format", "markdown"}, {"dest", (out() / "blocker" / "x.md").native()}})),
        "IO error: Not a directory (os error 20)");
}

}  // namespace
}  // namespace lumora
