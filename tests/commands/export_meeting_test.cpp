// The automatic meeting Markdown export through sync_meeting_to_markdown, and the job
// worker's lecture export beside it.
#include "commands/export_fixture.hpp"
#include "services/export/meeting_export.hpp"
#include "services/export/names.hpp"
#include "support/process.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Drives the automatic meeting export from stored rows to files on disk. The tests write the two
// export settings and some lecture rows, run sync_meeting_to_markdown through the command layer,
// then compare its answer and the export folder with literal text. A change to the settings rows
// takes effect at the next sync. An answer of false means the export was skipped, an error that it
// was tried and failed. The last test calls the job worker's function directly with a settings
// struct; that export has its own file name rule and a plainer document.
class MeetingExportTest : public test::ExportTest {
protected:
    // Both rows are deleted before the insert, so a test can call this repeatedly and the last
    // pair wins. The values go in exactly as given, blanks and odd flags included.
    void settings(std::string_view flag, std::string_view folder) {
        sql("DELETE FROM settings WHERE key IN ('auto_export_markdown', 'markdown_export_path')");
        sql("INSERT INTO settings (key, value) VALUES ('auto_export_markdown', " + quote_sql(flag) +
            "), ('markdown_export_path', " + quote_sql(folder) + ")");
    }
    // The lecture is inserted first and its created_at overwritten afterwards, because the file
    // name and the front matter date both come from that column.
    void meeting(std::string_view id, std::string_view title, std::string_view created_at) {
        lecture(id, title);
        sql("UPDATE lectures SET created_at = " + quote_sql(created_at) + " WHERE id = " + quote_sql(id));
    }
    std::string sync(std::string_view id) { return ok("sync_meeting_to_markdown", args({{"lectureId", id}})); }
    // The files of the export folder but assets/.
    std::vector<std::string> exported() {
        std::vector<std::string> names;
        // Directory order is unspecified, so the names are sorted before they are compared.
        for (const auto& e : fs::directory_iterator(out()))
            if (e.path().filename() != "assets") names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MeetingExportTest, SwitchAndFolderSettings) {
    meeting("M", "Standup", "2024-05-01T09:30:00+00:00");
    const std::string folder = out().native();
    // The flag counts as on for the exact text "true"; "True" and "1" leave the export off. A
    // blank folder also means off, while a relative one is an error. The folder is not trimmed: "
    // /x" begins with a space and so fails as not absolute.
    const struct {
        const char* flag;
        std::string path;
        const char* answer;  // the result or the error text
    } cases[] = {
        {"True", folder, "false"},
        {"1", folder, "false"},
        {"true", "   ", "false"},
        {"true", "", "false"},
        {"true", "relative/notes", "Internal error: Failed to write markdown file: path must be absolute"},
        {"true", " " + folder, "Internal error: Failed to write markdown file: path must be absolute"},
        {"true", folder, "true"},
    };
    for (const auto& c : cases) {
        settings(c.flag, c.path);
        const auto a = invoke("sync_meeting_to_markdown", R"({"lectureId":"M"})");
        // One column serves both outcomes: the JSON result when the call succeeds, otherwise the
        // error text.
        EXPECT_EQ(a.ok ? a.json : a.error_text(), c.answer) << c.flag << " [" << c.path << "]";
    }
    // Six of the seven cases must leave no file behind, so the folder holds just the one from the
    // last case.
    EXPECT_EQ(exported(), std::vector<std::string>{"2024-05-01 - Standup.md"});
    // The last case left the flag on and a good folder in place, so the NUL appended here is the
    // sole cause of the failure. char(0) puts it in on the SQL side.
    sql("UPDATE settings SET value = value || char(0) || 'x' WHERE key = 'markdown_export_path'");
    EXPECT_EQ(fails("sync_meeting_to_markdown", R"({"lectureId":"M"})"),
              "Internal error: Failed to write markdown file: path contains NUL");
    // A missing flag row means off, and the bad folder still stored is then not reported.
    sql("DELETE FROM settings WHERE key = 'auto_export_markdown'");
    EXPECT_EQ(sync("M"), "false");

    // An unknown lecture fails only with the export on, after the folder is made.
    settings("true", (out() / "new" / "deeper").native());
    EXPECT_EQ(fails("sync_meeting_to_markdown", R"({"lectureId":"nobody"})"), "Internal error: Lecture not found");
    // Two missing levels are created in one go, before the lecture is looked up.
    EXPECT_TRUE(fs::is_directory(out() / "new" / "deeper"));
    // A file where the folder should be: nothing is created, the write fails.
    test::write_file(out() / "blocker", "x");
    // The configured folder itself is a regular file, so the folder step passes and the error
    // comes from the write. One level deeper, below, creating the folder is what fails.
    settings("true", (out() / "blocker").native());
    EXPECT_EQ(fails("sync_meeting_to_markdown", R"({"lectureId":"M"})"),
              "Internal error: Failed to write markdown file: Not a directory (os error 20)");
    settings("true", (out() / "blocker" / "sub").native());
    EXPECT_EQ(fails("sync_meeting_to_markdown", R"({"lectureId":"M"})"),
              "Internal error: Failed to create export directory: Not a directory (os error 20)");
}

TEST_F(MeetingExportTest, FileNames) {
    settings("true", out().native());
    // Invalid UTF-8 counts as U+FFFD (3 bytes) when the name is cut.
    const std::string long_title = "T" + std::string(150, 'x') + std::string(50, '\xC3') + "end";
    std::string long_title_utf8 = "T" + std::string(150, 'x');
    // The same 33 bytes hold 16 of these and half of another. The cut drops the half, so that name
    // ends at 199 bytes instead of 200.
    for (int i = 0; i < 50; ++i) long_title_utf8 += "é";  // 2 bytes each: the cut falls inside one
    // The date part is the text before "T"; without a "T" the whole value is used, so "2024-05-01
    // 09:30:00" becomes "2024-05-01 09-30-00". Colons, slashes and backslashes turn into hyphens,
    // while control characters vanish without a replacement. An empty date leaves " - " at the
    // front, and the title ".." gives " - ...md".
    const struct {
        std::string created_at, title, file;
    } cases[] = {
        {"2024-05-01T09:30:00+00:00", "Q3 review: budget/plan", "2024-05-01 - Q3 review- budget-plan.md"},
        {"2024-05-01 09:30:00", "back\\slash", "2024-05-01 09-30-00 - back-slash.md"},
        {"2024/05/01", "x", "2024-05-01 - x.md"},
        // Control and bidirectional formatting characters never reach a name.
        {"2024-05-03T09:30:00Z", "line\nfeed\t\u202Eevil\u2066x\u2069\u200F \x07" "bell\u0085\x7f",
         "2024-05-03 - linefeedevilx bell.md"},
        {"", "..", " - ...md"},
        {"2024-05-01T00:00:00Z", long_title_utf8,
         "2024-05-01 - T" + std::string(150, 'x') +
             [] {
                 std::string s;
                 for (int i = 0; i < 16; ++i) s += "é";
                 return s;
             }() +
             ".md"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh id for each case keeps the rows apart, since they all stay in the database.
        const std::string id = "M" + std::to_string(n++);
        meeting(id, c.title, c.created_at);
        EXPECT_EQ(sync(id), "true");
        EXPECT_TRUE(fs::exists(out() / c.file)) << c.file;
        // Guards the table itself: an expected name over the limit would be a mistake in the case.
        EXPECT_LE(c.file.size(), exports::kMaxFileNameBytes);
    }
    // A NUL anywhere in the name is refused.
    sql("INSERT INTO lectures (id, title, duration_ms, created_at) VALUES ('nul', 'a' || char(0) || 'b', 1, '2024')");
    EXPECT_EQ(fails("sync_meeting_to_markdown", R"({"lectureId":"nul"})"),
              "Internal error: Failed to write markdown file: path contains NUL");
    // The title with invalid bytes fills the limit exactly, as worked out above: 13 + 151 + 33 + 3
    // = 200.
    EXPECT_EQ(exports::meeting_file_name("2024-05-01", long_title)->size(), exports::kMaxFileNameBytes);
}

// Two meetings of one title on one day keep a file each; exporting one again replaces its own.
TEST_F(MeetingExportTest, SameTitleSameDayGetsANumberedFile) {
    settings("true", out().native());
    meeting("A", "Standup", "2024-05-01T09:00:00+00:00");
    meeting("B", "Standup", "2024-05-01T17:00:00+00:00");
    meeting("C", "Standup", "2024-05-01T18:00:00+00:00");
    // The order decides the numbers: A takes the plain name, B finds it in use and gets (2), C
    // gets (3).
    for (const char* id : {"A", "B", "C"}) EXPECT_EQ(sync(id), "true") << id;
    note("B", "B's note");
    // B is exported again before A, so neither run may fall back to the first free name or take a
    // new number. Each meeting has to find the file it wrote before.
    EXPECT_EQ(sync("B"), "true");
    EXPECT_EQ(sync("A"), "true");
    std::vector<std::string> names;
    // Unlike exported(), this listing does not skip assets/, so it also shows that meetings
    // without screenshots create no such folder.
    for (const auto& e : fs::directory_iterator(out())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"2024-05-01 - Standup (2).md", "2024-05-01 - Standup (3).md",
                                               "2024-05-01 - Standup.md"}));
    // The date line tells which meeting a file belongs to: the plain name must still be A's after
    // the later exports.
    EXPECT_NE(test::read_file(out() / "2024-05-01 - Standup.md").find("date: 2024-05-01T09:00:00+00:00"),
              std::string::npos);
    EXPECT_NE(test::read_file(out() / "2024-05-01 - Standup (2).md").find("B's note"), std::string::npos);
    EXPECT_NE(test::read_file(out() / "2024-05-01 - Standup (3).md").find("date: 2024-05-01T18:00:00+00:00"),
              std::string::npos);
    // The number is counted inside the limit. " (12).md" takes 8 bytes and the date part 13, which
    // leaves 179 of the 300 x for the title.
    EXPECT_EQ(exports::meeting_file_name("2024-05-01", std::string(300, 'x'), 12)->size(), exports::kMaxFileNameBytes);
    EXPECT_TRUE(exports::meeting_file_name("2024-05-01", std::string(300, 'x'), 12)->ends_with("x (12).md"));
}

TEST_F(MeetingExportTest, DocumentSections) {
    settings("true", out().native());
    // The quotes are escaped in the YAML title but stay as they are in the heading and in the file
    // name.
    meeting("E", "Empty \"one\"", "2024-05-01T09:30:00+00:00");
    EXPECT_EQ(sync("E"), "true");
    // A meeting without content gets the front matter and the heading, with no empty sections.
    EXPECT_EQ(test::read_file(out() / "2024-05-01 - Empty \"one\".md"),
              "---\ntitle: \"Empty \\\"one\\\"\"\ndate: 2024-05-01T09:30:00+00:00\ntags: [meeting, lumora]\n---\n\n"
              "# Empty \"one\"\n\n");

    meeting("F", "Full", "2024-05-02");
    // Two summaries are stored and the later one alone reaches the document.
    summary("F", "old", "2024-01-01 00:00:00");
    summary("F", "The summary", "2024-02-01 00:00:00");
    note("F", "The note");
    // Both action_items rows are printed, the one that is not JSON as plain text. The artifact of
    // type summary must appear nowhere. Each item brings its own blank line and the section adds
    // another, hence the run of four line breaks after "not json".
    artifact("F", "action_items", R"([{"task":"a"}])");
    artifact("F", "summary", "ignored");
    artifact("F", "action_items", "not json");
    transcript("F", "one", "2024-01-01 00:00:01");
    transcript("F", "two", "2024-01-01 00:00:02");
    test::write_file(data() / "screenshots" / "s.png", "png");
    screenshot("F", (data() / "screenshots" / "s.png").native(), 1);
    // This row points to a file that does not exist; it is left out while the other screenshot is
    // still copied and linked.
    screenshot("F", (data() / "screenshots" / "missing.png").native(), 2);
    EXPECT_EQ(sync("F"), "true");
    EXPECT_EQ(test::read_file(out() / "2024-05-02 - Full.md"),
              "---\ntitle: \"Full\"\ndate: 2024-05-02\ntags: [meeting, lumora]\n---\n\n# Full\n\n"
              "## Summary\n\nThe summary\n\n"
              "## Action Items\n\n[{\"task\":\"a\"}]\n\nnot json\n\n\n\n"
              "## Notes\n\nThe note\n\n"
              "## Transcript\n\none\n\ntwo\n\n\n\n"
              "## Visuals\n\n![Screenshot](assets/s.png)\n\n");
    EXPECT_EQ(test::read_file(out() / "assets" / "s.png"), "png");

    // Screenshots whose files are all gone: the assets folder is made, no Visuals section.
    fs::remove_all(out() / "assets");
    fs::remove(data() / "screenshots" / "s.png");
    EXPECT_EQ(sync("F"), "true");
    EXPECT_TRUE(fs::is_directory(out() / "assets"));
    EXPECT_EQ(test::read_file(out() / "2024-05-02 - Full.md").find("## Visuals"), std::string::npos);
}

TEST_F(MeetingExportTest, FrontMatterReadsBackAsTheStoredTitle) {
    settings("true", out().native());
    // Each title holds something YAML could misread: quotes, escapes, line breaks, C1 controls,
    // Unicode separators, or characters with a meaning of their own. None holds a NUL, since
    // titles are also passed as program arguments.
    const std::vector<std::string> titles = {
        "plain",
        "quotes \"inside\" and 'single'",
        "back\\slash \\\" and \\n literally",
        "line\nfeed\r\nand\ttab",
        "C1 \u0085 next line \u0080\u009f, DEL \x7f, bell \x07, \u2028 \u2029 separators",
        "key: value # not a comment",
        "- [ ] {} & * ! | > @ `",
        "über 😀 中文",
    };
    // Splitting at the "---" lines makes element 1 the front matter. A title that contained "---"
    // and a line break would spoil the split. Python's text mode also turns a raw carriage return
    // into a line feed, so the export has to escape it for the title to survive.
    std::string script =
        "import sys, yaml\nfor path in sys.argv[1:]:\n"
        "    text = open(path, encoding='utf-8').read()\n"
        "    doc = yaml.safe_load(text.split('---\\n')[1])\n"
        "    sys.stdout.write(repr(doc['title']) + '|' + repr(doc['tags']) + '\\n')\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    std::string expected;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string id = "Y" + std::to_string(i);
        // Every title gets its own day, so names cannot collide. The single digit after the 0
        // limits the list to nine titles.
        meeting(id, titles[i], "2024-06-0" + std::to_string(i + 1) + "T10:00:00Z");
        EXPECT_EQ(sync(id), "true");
        // The exporter's own function gives the name, because many of these titles lose characters
        // in it.
        const auto name = exports::meeting_file_name("2024-06-0" + std::to_string(i + 1), titles[i]);
        argv.push_back((out() / *name).native());
    }
    const auto run = test::run_program(argv, {});
    ASSERT_EQ(run.code, 0) << run.err;
    // Python's repr of each stored title, read back through the YAML reader.
    std::string check =
        "import sys\nfor t in sys.argv[1:]:\n    sys.stdout.write(repr(t) + \"|['meeting', 'lumora']\\n\")\n";
    // The expected text is made by Python as well, so both sides use the same repr escapes and the
    // test need not spell them out.
    std::vector<std::string> argv2 = {"/usr/bin/python3", "-c", check};
    argv2.insert(argv2.end(), titles.begin(), titles.end());
    const auto want = test::run_program(argv2, {});
    ASSERT_EQ(want.code, 0) << want.err;
    EXPECT_EQ(run.out, want.out);
    // A value shaped like a timestamp stays bare; other text is quoted and escaped like a title.
    EXPECT_EQ(exports::yaml_date("2024-05-01 09:30:00.5+02:00"), "2024-05-01 09:30:00.5+02:00");
    EXPECT_EQ(exports::yaml_date("May 1st\n"), "\"May 1st\\n\"");
}

TEST_F(MeetingExportTest, JobWorkerWritesTheLectureDocument) {
    lecture("L", "Q3: review/plan — ü!");
    const auto scope = storage::media_scope_of({root()}, database_file());
    records::AppSettings s;
    s.autoExportMarkdown = false;
    s.markdownExportPath = out().native();
    // With the switch off nothing is returned, although a usable folder is set.
    EXPECT_EQ(exports::auto_export_lecture_markdown(pool(), scope, "L", s, std::nullopt), std::nullopt);

    s.autoExportMarkdown = true;
    // Captured around the one call, because the log line goes to stderr and is compared whole.
    testing::internal::CaptureStderr();
    const auto written = exports::auto_export_lecture_markdown(pool(), scope, "L", s, std::nullopt);
    const std::string log = testing::internal::GetCapturedStderr();
    // This export replaces the colon, slash, dash and exclamation mark with underscores and keeps
    // the letter ü. There is no date in the name.
    const fs::path file = out() / "Q3_ review_plan _ ü_.md";
    EXPECT_EQ(written, std::optional<fs::path>(file));
    EXPECT_EQ(log, "[QueueWorker] Auto-exported markdown to " + file.native() + "\n");
    // No front matter here, unlike the meeting document: the heading keeps the title unchanged.
    EXPECT_EQ(test::read_file(file), "# Q3: review/plan — ü!\n\n\n");

    // No folder set: Documents/LUMORA/Exports, created; without a documents folder nothing.
    s.markdownExportPath = "";
    const fs::path docs = dir().path() / "Documents";
    EXPECT_EQ(exports::auto_export_lecture_markdown(pool(), scope, "L", s, docs),
              std::optional<fs::path>(docs / "LUMORA" / "Exports" / "Q3_ review_plan _ ü_.md"));
    // Still no folder in the settings, and now no documents folder to fall back on.
    EXPECT_EQ(exports::auto_export_lecture_markdown(pool(), scope, "L", s, std::nullopt), std::nullopt);
    // Failures are dropped: a relative folder, an unknown lecture.
    s.markdownExportPath = "relative";
    EXPECT_EQ(exports::auto_export_lecture_markdown(pool(), scope, "L", s, docs), std::nullopt);
    s.markdownExportPath = out().native();
    EXPECT_EQ(exports::auto_export_lecture_markdown(pool(), scope, "nobody", s, docs), std::nullopt);
    // The same total of 200 bytes: 197 for the title and 3 for ".md".
    EXPECT_EQ(exports::lecture_file_name(std::string(300, 'a')), std::string(197, 'a') + ".md");
}

}  // namespace
}  // namespace lumora
