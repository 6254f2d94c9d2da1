// Where the exports may write and read: any folder the user picks, but never the open database,
// its companion files, Settings/ or Logs/ of the storage root; stored screenshots only from the
// media folders; a bundle import never opens the database.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "commands/export_fixture.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Checks the borders of what exports and imports may touch, using real files, symbolic links and
// hard links. SetUp lays out a storage root with known bytes in Settings/ and Logs/ and a few
// rows. The tests then aim commands at forbidden paths and check three things: the refusal text,
// that nothing was created or changed on the way, and that the database is still whole. Each kind
// of refusal is paired with allowed paths or a surviving row, so a command that merely fails at
// everything would not pass.
class ExportPathsTest : public test::ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        fs::create_directories(root() / "Settings");
        fs::create_directories(root() / "Logs");
        fs::create_directories(root() / "Exports");
        // The exact bytes matter: they are compared again after the refused saves.
        test::write_file(root() / "Settings" / "settings.json", "{\"theme\":\"dark\"}");
        test::write_file(root() / "Logs" / "lumora.log", "log line\n");
        lecture("L", "Lecture");
        // The folder and the lecture are what the export commands are asked for, and
        // expect_database_intact looks for both again.
        sql("INSERT INTO folders (id, name, created_at, updated_at) VALUES ('F', 'Folder', 1, 1)");
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
            "VALUES ('a', 'L', 'summary', '\"S\"', 1, 't')");
    }

    ino_t inode(const fs::path& p) {
        struct stat st {};
        // lstat does not follow links, so a link put in the database's place would show its own
        // inode. A missing file gives 0.
        return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // The database is the one the pool opened, whole, with its rows.
    void expect_database_intact() {
        // SQLite answers with the single row "ok" when it finds no damage; anything else is a list
        // of problems.
        EXPECT_EQ(rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(count("SELECT COUNT(*) FROM lectures WHERE id = 'L'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE id = 'F'"), 1);
    }
};

TEST_F(ExportPathsTest, SavesNeverReplaceTheDatabaseSettingsOrLogs) {
    const fs::path db = database_file();
    const fs::path data_link = dir().path() / "data-link";
    const fs::path settings_link = dir().path() / "settings-link";
    fs::create_directories(out());
    // Through this link the database has a second path that contains no "Data", so comparing the
    // spelling of paths is not enough.
    fs::create_directory_symlink(db.parent_path(), data_link);
    fs::create_directory_symlink(root() / "Settings", settings_link);
    const std::string name = db.filename().native();

    // These name protected places directly, through "..", through links and through folders that
    // do not exist yet. The companion files need not exist to be refused.
    const std::vector<fs::path> refused = {
        db,
        db.native() + "-wal",
        db.native() + "-shm",
        db.native() + "-journal",
        root() / "Settings" / "settings.json",
        root() / "Settings" / "new" / "deeper" / "x.md",
        root() / "Settings",
        root() / "Logs" / "lumora.log",
        root() / "Exports" / ".." / "Data" / name,                 // climbs out of a media folder
        root() / "Exports" / "nope" / ".." / ".." / "Logs" / "x",  // through a folder not there yet
        data_link / name,                                          // a link to the Data folder
        settings_link / "settings.json",                           // a link to Settings
    };
    // Every command that saves where the page says; {} is the destination.
    const struct {
        const char* command;
        std::string args;
    } commands[] = {
        {"save_text_file", R"({"path":{},"content":"x"})"},
        {"save_pdf_base64", R"({"path":{},"base64Content":"data:application/pdf;base64,eA=="})"},
        {"export_lecture", R"({"lectureId":"L","format":"markdown","dest":{}})"},
        {"export_lecture", R"({"lectureId":"L","format":"html","dest":{}})"},
        {"export_lecture", R"({"lectureId":"L","format":"json","dest":{}})"},
        {"export_lecture", R"({"lectureId":"L","format":"pdf","dest":{}})"},
        {"export_folder_cram_sheet", R"({"folderId":"F","dest":{}})"},
        {"folder_export", R"({"id":"F","dest":{},"options":{"includeMedia":true,"includeStudyMaterials":true}})"},
        {"generate_magic_link_html", R"({"lectureId":"L","dest":{}})"},
        {"generate_highlights_reel",
         R"({"lectureId":"L","segments":[{"startMs":0,"endMs":1000,"label":"a"}],"dest":{}})"},
    };
    // Taken before the first attempt. A save that writes a temporary file and renames it over the
    // database would leave a new inode under the same name.
    const ino_t db_inode = inode(db);
    const std::string settings_bytes = test::read_file(root() / "Settings" / "settings.json");
    for (const auto& c : commands) {
        for (const auto& dest : refused) {
            std::string a = c.args;
            // The 2 is the length of "{}".
            a.replace(a.find("{}"), 2, json::quote(dest.native()));
            const auto answer = invoke(c.command, a);
            EXPECT_FALSE(answer.ok) << c.command << " " << dest;
            // Matched as a part of the message, so the commands may put different text around the
            // same refusal.
            EXPECT_NE(answer.error_text().find("refusing to write over the program's database, settings or logs"),
                      std::string::npos)
                << c.command << " " << dest << ": " << answer.error_text();
        }
        EXPECT_EQ(inode(db), db_inode) << c.command;
        // The refusal has to come before any folder or file is made, so none of the new names in
        // the list may exist after the attempts.
        EXPECT_FALSE(fs::exists(db.native() + "-journal")) << c.command;
        EXPECT_FALSE(fs::exists(root() / "Settings" / "new")) << c.command;
        EXPECT_FALSE(fs::exists(root() / "Exports" / "nope")) << c.command;
        EXPECT_FALSE(fs::exists(root() / "Logs" / "x")) << c.command;
        EXPECT_EQ(test::read_file(root() / "Settings" / "settings.json"), settings_bytes) << c.command;
        EXPECT_EQ(test::read_file(root() / "Logs" / "lumora.log"), "log line\n") << c.command;
        // Any other folder the user picks, the storage root and its Exports folder included.
        for (const fs::path& dest : {out() / c.command, root() / "Exports" / c.command, root() / c.command}) {
            std::string a = c.args;
            a.replace(a.find("{}"), 2, json::quote(dest.native()));
            const auto answer = invoke(c.command, a);
            EXPECT_TRUE(answer.ok) << c.command << " " << dest << ": " << answer.error_text();
        }
    }
    expect_database_intact();

    // The meeting export's folder comes from the settings: Settings/ is refused the same way.
    sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('auto_export_markdown', 'true'), "
        "('markdown_export_path', " +
        quote_sql((root() / "Settings").native()) + ")");
    EXPECT_EQ(fails("sync_meeting_to_markdown", R"({"lectureId":"L"})"),
              "Internal error: Failed to write markdown file: refusing to write over the program's "
              "database, settings or logs");
    // The same call with another folder succeeds, which ties the failure above to the folder
    // alone.
    sql("UPDATE settings SET value = " + quote_sql(out().native()) + " WHERE key = 'markdown_export_path'");
    EXPECT_EQ(ok("sync_meeting_to_markdown", R"({"lectureId":"L"})"), "true");
    expect_database_intact();
}

TEST_F(ExportPathsTest, StoredScreenshotsAreReadOnlyFromTheMediaFolders) {
    const fs::path shots = data() / "screenshots";
    test::write_file(shots / "kept.png", "kept");
    test::write_file(shots / "rel.png", "relative");
    test::write_file(dir().path() / "home" / ".ssh" / "id_rsa", "PRIVATE KEY");
    // The link's own path lies inside the media folder while its target does not, so the resolved
    // path has to decide.
    fs::create_symlink(dir().path() / "home" / ".ssh" / "id_rsa", shots / "link-out.png");
    // A hard link has no target to resolve: it is a second name for the database's own inode,
    // inside an accepted folder. A check on paths alone would let it through.
    ASSERT_EQ(::link(database_file().c_str(), (shots / "db-hardlink.png").c_str()), 0);

    // The first two entries are the ones to be exported. A relative path counts from the Data
    // folder, which makes the bare database name and the two paths with ".." point at protected
    // files.
    const std::vector<std::string> stored = {
        (shots / "kept.png").native(),
        "screenshots/rel.png",
        (dir().path() / "home" / ".ssh" / "id_rsa").native(),
        database_file().native(),
        database_file().native() + "-wal",
        database_file().filename().native(),  // relative: below the Data folder
        "../Settings/settings.json",
        "screenshots/../../Logs/lumora.log",
        (shots / "link-out.png").native(),
        (shots / "db-hardlink.png").native(),
    };
    // The index goes in as the third argument, so the rows are in list order and kept.png comes
    // before rel.png.
    for (std::size_t i = 0; i < stored.size(); ++i) screenshot("L", stored[i], static_cast<int>(i));

    // Complete section text, so a link to a refused file between or after the two would break the
    // match.
    const std::string visuals = "## Visuals\n\n![Screenshot](assets/kept.png)\n\n![Screenshot](assets/rel.png)\n\n";
    // The lecture export, as Markdown and as HTML (both copy), and the meeting export.
    for (const char* format : {"markdown", "html"}) {
        const fs::path dest = out() / format / "lecture.out";
        EXPECT_EQ(ok("export_lecture", args({{"lectureId", "L"}, {"format", format}, {"dest", dest.native()}})),
                  "null");
        // For HTML a link to the second picture is enough; the listing of assets/ below covers the
        // rest.
        EXPECT_NE(test::read_file(dest).find(format == std::string("markdown") ? visuals : "assets/rel.png"),
                  std::string::npos);
        std::vector<std::string> copied;
        for (const auto& e : fs::directory_iterator(out() / format / "assets")) copied.push_back(e.path().filename());
        std::sort(copied.begin(), copied.end());
        // An exact listing: refused rows must not leave a copy, not even one without a link in the
        // document.
        EXPECT_EQ(copied, (std::vector<std::string>{"kept.png", "rel.png"})) << format;
    }
    // The meeting export has its own folder and needs the switch on, so it is checked apart from
    // the loop.
    sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('auto_export_markdown', 'true'), "
        "('markdown_export_path', " +
        quote_sql((out() / "meeting").native()) + ")");
    EXPECT_EQ(ok("sync_meeting_to_markdown", R"({"lectureId":"L"})"), "true");
    std::vector<std::string> copied;
    for (const auto& e : fs::directory_iterator(out() / "meeting" / "assets")) copied.push_back(e.path().filename());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"kept.png", "rel.png"}));
    expect_database_intact();
}

TEST_F(ExportPathsTest, BundleImportNeverOpensTheDatabase) {
    fs::create_directories(out());
    fs::create_symlink(database_file(), out() / "backup.zip");
    // The symbolic link and this hard link give the database a harmless name ending in .zip. The
    // first is found by resolving it, the second by comparing file identity.
    ASSERT_EQ(::link(database_file().c_str(), (out() / "hardlink.zip").c_str()), 0);
    for (const fs::path& src :
         {database_file(), fs::path(database_file().native() + "-wal"), fs::path(database_file().native() + "-shm"),
          out() / "backup.zip", out() / "hardlink.zip"}) {
        // All five sources give the same refusal, not an error about a bad archive, so the check
        // comes before the contents are read as a bundle.
        EXPECT_EQ(fails("folder_import", args({{"src", src.native()}})),
                  "Internal error: refusing to read the program's database")
            << src;
    }
    // The one folder is the row from SetUp; an import that had started could have added more.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 1);
    expect_database_intact();
}

}  // namespace
}  // namespace lumora
