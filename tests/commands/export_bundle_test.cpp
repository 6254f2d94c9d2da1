// Folder bundles through folder_export and folder_import: the archive and its manifest, the
// import's rules, and every limit of the reader.
#include <zip.h>

#include "commands/export_fixture.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// One archive member for zip_of(). The name is written as given, even an absolute or climbing one;
// with symlink set, data holds the link's target.
struct Entry {
    std::string name;
    std::string data;
    bool symlink = false;
};

// A ZIP archive of `entries` (Deflate) built in memory with libzip.
std::string zip_of(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer that grows as libzip writes, so no file is needed.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // zip_close() gives up the archive's reference to the source. The extra one taken here keeps
    // the finished bytes readable afterwards, until zip_source_free() releases it.
    zip_source_keep(target);
    for (const auto& e : entries) {
        // The last argument, 0, leaves the data with its owner: libzip keeps only the pointer and
        // reads through it in zip_close(), so `entries` must stay alive and unchanged until then.
        zip_source_t* s = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const auto i = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_RAW);
        EXPECT_GE(i, 0) << e.name << ": " << zip_strerror(z);
        // The upper 16 bits of the attributes hold the Unix mode: file type 0120000 (symbolic
        // link) plus permissions 0777.
        if (e.symlink) zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, (0120777u << 16));
    }
    // Compression and writing happen in this call, so the size can be asked for only after it.
    EXPECT_EQ(zip_close(z), 0);
    zip_stat_t st;
    zip_source_stat(target, &st);
    std::string bytes(st.size, '\0');
    zip_source_open(target);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

// Every occurrence of `from` replaced by `to` (same length): headers patched after writing.
std::string patched(std::string bytes, std::string_view from, std::string_view to) {
    // Equal length matters because the archive stores offsets to its parts. A name stands in the
    // local header and again in the central directory, so both places must change to stay
    // consistent.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
        bytes.replace(at, from.size(), to);
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so n_ starts at 0 every time.
class BundleTest : public test::ExportTest {
protected:
    // Writes the bytes to a fresh file (in0.lumora, in1.lumora and so on), imports it and folds
    // both outcomes into one string: the JSON answer, "null" on success, or the error text.
    std::string import_file(const std::string& bytes) {
        const fs::path file = out() / ("in" + std::to_string(n_++) + ".lumora");
        test::write_file(file, bytes);
        const auto a = invoke("folder_import", args({{"src", file.native()}}));
        return a.ok ? a.json : a.error_text();
    }
    std::int64_t folders() { return count("SELECT COUNT(*) FROM folders"); }
    int n_ = 0;
};

// Starts with a comma and leaves the outer object open, since it is spliced in after the "dest"
// value.
constexpr std::string_view kOptions = R"(,"options":{"includeMedia":true,"includeStudyMaterials":true})";

TEST_F(BundleTest, ExportWritesOneDeflateManifest) {
    sql("INSERT INTO folders (id, name, description, color, icon, sort_order, is_pinned) VALUES "
        "('F', 'Physics \"I\"', 'Mechanics', '#ff0000', NULL, 4, 1), ('G', 'Empty', NULL, NULL, NULL, 0, 0)");
    lecture("a");
    lecture("b");
    lecture("c");
    // All three lectures go into F and b is also marked deleted. The manifest below still expects
    // a lectures_count of 3, so deleted lectures are included.
    sql("UPDATE lectures SET folder_id = 'F'; UPDATE lectures SET deleted_at = 1 WHERE id = 'b'");
    const fs::path dest = out() / "physics.lumora";
    // The export has to replace a file that already exists at the destination.
    test::write_file(dest, "an older file");
    const std::string call = R"({"id":"F","dest":)" + json::quote(dest.native()) + std::string(kOptions) + "}";
    EXPECT_EQ(ok("folder_export", call), "null");

    int error = 0;
    // ZIP_CHECKCONS adds stricter consistency checks on opening, so an archive with contradictory
    // headers would fail here.
    zip_t* z = zip_open(dest.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(z, nullptr) << error;
    ASSERT_EQ(zip_get_num_entries(z, 0), 1);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, 0, 0, &st), 0);
    EXPECT_STREQ(st.name, "manifest.json");
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    std::string manifest(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, 0, 0);
    EXPECT_EQ(zip_fread(f, manifest.data(), manifest.size()), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    // Closes the archive without writing anything back.
    zip_discard(z);
    // The exact text fixes the two-blank indentation and the alphabetical key order. F's id,
    // sort_order 4 and pin are not part of it.
    EXPECT_EQ(manifest,
              "{\n  \"folder\": {\n    \"color\": \"#ff0000\",\n    \"description\": \"Mechanics\",\n"
              "    \"icon\": null,\n    \"name\": \"Physics \\\"I\\\"\"\n  },\n  \"lectures_count\": 3,\n"
              "  \"type\": \"folder_bundle\",\n  \"version\": 1\n}");

    // Same archive whatever the options; a folder without lectures counts 0.
    const fs::path other = out() / "other.lumora";
    EXPECT_EQ(
        ok("folder_export", R"({"id":"F","dest":)" + json::quote(other.native()) + R"(,"options":[false,false]})"),
        "null");
    // Compared byte for byte. The second call also passes the options as an array instead of an
    // object, and both forms are accepted.
    EXPECT_EQ(test::read_file(other), test::read_file(dest));

    // Round trip: a new top-level, unflagged folder with the same texts.
    EXPECT_EQ(import_file(test::read_file(dest)), "null");
    // F had sort_order 4 and is_pinned 1, while the imported row has 0 for both. The closing 1
    // says that the two timestamps are equal, and 36 is the length of the newly made id.
    EXPECT_EQ(rows("SELECT name, description, color, icon, parent_id, sort_order, is_locked, is_favorite, is_pinned, "
                   "is_archived, created_at = updated_at, length(id) FROM folders WHERE id NOT IN ('F', 'G')"),
              std::vector<std::string>{"Physics \"I\"|Mechanics|#ff0000|NULL|NULL|0|0|0|0|0|1|36"});

    // The third case shows that the export does not create missing folders on the way to its
    // destination.
    test::expect_errors(
        *this, {
                   {"folder_export", R"({"id":"nope","dest":"/tmp/x.lumora","options":[true,true]})",
                    "Internal error: Folder not found"},
                   {"folder_export", R"({"id":"F","dest":"x.lumora","options":[true,true]})",
                    "Internal error: path must be absolute"},
                   {"folder_export", R"({"id":"F","dest":"/tmp/no/such/folder/x.lumora","options":[true,true]})",
                    "Internal error: No such file or directory (os error 2)"},
                   {"folder_export", R"({"id":"F","dest":"/tmp/x.lumora","options":{"includeMedia":true}})",
                    "invalid args `options` for command `folder_export`: missing field `includeStudyMaterials`"},
               });
}

// Only the integer 1 is accepted as version; 2, "1", 1.0, a missing field and a non-object are
// refused alike. The type is not checked. A missing or wrongly typed name becomes "Imported
// Folder", but an empty one is kept, other fields of the wrong type become NULL, and the last of
// two equal keys wins.
TEST_F(BundleTest, ImportNamesAndVersions) {
    const struct {
        const char* manifest;
        const char* answer;
        const char* row;  // name|description|color|icon of the new folder
    } cases[] = {
        {R"({"version":1})", "null", "Imported Folder|NULL|NULL|NULL"},
        {R"({"version":1,"type":"other","folder":{"name":""}})", "null", "|NULL|NULL|NULL"},
        {R"({"version":1,"folder":{"name":7,"color":"red","icon":["x"],"description":null}})", "null",
         "Imported Folder|NULL|red|NULL"},
        {R"({"version":1,"folder":{"name":null}})", "null", "Imported Folder|NULL|NULL|NULL"},
        {R"({"version":1,"folder":"not an object"})", "null", "Imported Folder|NULL|NULL|NULL"},
        {R"({"version":1,"folder":{"name":"Dup"},"folder":{"name":"Last"}})", "null", "Last|NULL|NULL|NULL"},
        {R"({"version":2})", "Internal error: Unsupported schema version in backup file.", nullptr},
        {R"({"version":"1"})", "Internal error: Unsupported schema version in backup file.", nullptr},
        {R"({"version":1.0})", "Internal error: Unsupported schema version in backup file.", nullptr},
        {R"({"folder":{}})", "Internal error: Unsupported schema version in backup file.", nullptr},
        {R"([1])", "Internal error: Unsupported schema version in backup file.", nullptr},
        {R"({"version":1,)", "Internal error: EOF while parsing a value at line 1 column 13", nullptr},
    };
    for (const auto& c : cases) {
        // Clears the previous case's folder so that the queries below see only what this import
        // created.
        sql("DELETE FROM folders");
        EXPECT_EQ(import_file(zip_of({{"manifest.json", c.manifest}})), c.answer) << c.manifest;
        // A null row marks a manifest that must be refused, and then no folder may have been
        // created.
        if (c.row)
            EXPECT_EQ(rows("SELECT name, description, color, icon FROM folders"), std::vector<std::string>{c.row});
        else
            EXPECT_EQ(folders(), 0) << c.manifest;
    }
}

TEST_F(BundleTest, ImportRefusals) {
    const std::string manifest = R"({"version":1})";
    std::vector<Entry> many;
    // With the manifest added below, the archive holds 10,001 entries.
    for (int i = 0; i < 10'000; ++i) many.push_back({"f" + std::to_string(i), ""});
    many.push_back({"manifest.json", manifest});
    // 12 MB of blanks after the JSON, with headers claiming 13 bytes.
    const std::string big = manifest + std::string(12'000'000, ' ');
    // Honest headers: they state the full 12,000,013 bytes.
    const std::string big_size = zip_of({{"manifest.json", big}});
    std::string liar = big_size;
    // The unpacked size sits 22 bytes into a local header, which starts at 0 here, and 24 bytes
    // into a central directory record. Both are overwritten with 13, little-endian, the length of
    // the manifest alone. The import must still refuse the file, so it cannot rely on the declared
    // size.
    for (const auto offset : {std::size_t{22}, big_size.rfind("PK\x01\x02") + 24}) {
        const char claimed[4] = {13, 0, 0, 0};
        liar.replace(offset, 4, claimed, 4);
    }
    // One small entry whose headers declare 200 MB.
    std::string declared = zip_of({{"manifest.json", manifest}, {"data.bin", "abcd"}});
    // Searching from 1 skips the manifest's local header at 0 and finds that of data.bin; the
    // backward search finds its central record, the last one. The bytes 00 C2 EB 0B are
    // little-endian for 0x0BEBC200, or 200,000,000.
    for (const auto offset : {declared.find("PK\x03\x04", 1) + 22, declared.rfind("PK\x01\x02") + 24}) {
        const char claimed[4] = {0x00, static_cast<char>(0xC2), static_cast<char>(0xEB), 0x0B};
        declared.replace(offset, 4, claimed, 4);
    }

    // libzip does not add a second entry under an existing name, so the "two manifests" case
    // writes manifest.jsoX and renames it with patched().
    const struct {
        std::string name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"not a zip", "just some text, not an archive at all", "Internal error: Not a zip archive"},
        {"no manifest", zip_of({{"other.json", manifest}}), "Internal error: No such file"},
        {"too many entries", zip_of(many), "Internal error: Bundle has too many entries"},
        {"declared size", declared, "Internal error: Bundle is too large when unpacked"},
        {"manifest over its cap", big_size, "Internal error: Bundle manifest is too large"},
        {"lying manifest", liar, "Internal error: Bundle manifest is too large"},
        {"two manifests",
         patched(zip_of({{"manifest.json", manifest}, {"manifest.jsoX", manifest}}), "manifest.jsoX", "manifest.json"),
         "Internal error: Bundle holds two entries of the same name"},
        {"parent", zip_of({{"manifest.json", manifest}, {"a/../../evil", "x"}}),
         "Internal error: Bundle entry leaves its folder"},
        {"dot dot", zip_of({{"..", "x"}, {"manifest.json", manifest}}),
         "Internal error: Bundle entry leaves its folder"},
        {"absolute", zip_of({{"manifest.json", manifest}, {"/etc/evil", "x"}}),
         "Internal error: Bundle entry has an absolute path"},
        {"backslash", zip_of({{"manifest.json", manifest}, {"..\\evil", "x"}}),
         "Internal error: Bundle entry name holds a backslash"},
        {"link", zip_of({{"manifest.json", manifest}, {"link", "/etc/passwd", true}}),
         "Internal error: Bundle entry is a symbolic link"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(import_file(c.bytes), c.error) << c.name;
        // Most of these archives carry a valid manifest, so a bad entry elsewhere must stop the
        // whole import, whether it comes before or after the manifest.
        EXPECT_EQ(folders(), 0) << c.name;
    }
    // Names that only look odd pass.
    EXPECT_EQ(import_file(zip_of({{"manifest.json", manifest}, {"a..b/c..", "x"}})), "null");

    fs::create_directories(out() / "folder");
    // The c_str() pointers refer to temporaries that live until the end of this full statement,
    // which covers the call. In the last case the JSON escape decodes to a real NUL inside the
    // path.
    test::expect_errors(*this, {
                                   {"folder_import", args({{"src", (out() / "missing.lumora").native()}}).c_str(),
                                    "Internal error: No such file or directory (os error 2)"},
                                   {"folder_import", args({{"src", (out() / "folder").native()}}).c_str(),
                                    "Internal error: Is a directory (os error 21)"},
                                   {"folder_import", R"({"src":"/tmp/a\u0000b"})", "Internal error: path contains NUL"},
                               });
}

// The trigger first logs the new folder and then, for the name Refused, aborts. In SQLite, ABORT
// undoes everything the failed statement did, including what its triggers wrote.
TEST_F(BundleTest, FailingInsertLeavesNoRow) {
    sql("CREATE TABLE import_log (name TEXT NOT NULL); "
        "CREATE TRIGGER log_folder AFTER INSERT ON folders BEGIN INSERT INTO import_log VALUES (NEW.name); "
        "SELECT RAISE(ABORT, 'refused by test') WHERE NEW.name = 'Refused'; END");
    EXPECT_EQ(import_file(zip_of({{"manifest.json", R"({"version":1,"folder":{"name":"Refused"}})"}})),
              "Database error: error returned from database: (code: 1811) refused by test");
    EXPECT_EQ(folders(), 0);
    // Zero shows that the log row, written before the abort, was undone along with the folder.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_log"), 0);
    EXPECT_EQ(import_file(zip_of({{"manifest.json", R"({"version":1,"folder":{"name":"Fine"}})"}})), "null");
    // The accepted import leaves one log row, which proves that the trigger does fire and that the
    // zero above came from the rollback.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_log"), 1);
}

}  // namespace
}  // namespace lumora
