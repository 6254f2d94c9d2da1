// save_text_file, save_pdf_base64, generate_highlights_reel and generate_magic_link_html
// through the dispatcher.
#include <sys/stat.h>

#include "commands/export_fixture.hpp"
#include "core/base64.hpp"
#include "services/export/share_page.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

using FileSavingTest = test::ExportTest;
using ShareablePageTest = test::ExportTest;

// The database plays no part here: each step names an absolute path and then checks the answer,
// the bytes on disk and the file's mode. The steps build on one another, since the second save
// needs the file left by the first.
TEST_F(FileSavingTest, SaveTextFile) {
    // The test creates neither "a" nor "b", so a successful save also shows that missing parent
    // folders are made.
    const fs::path nested = out() / "a" / "b" / "note.md";
    EXPECT_EQ(ok("save_text_file", args({{"path", nested.native()}, {"content", "# Note\n"}})),
              json::quote(nested.native()));
    EXPECT_EQ(test::read_file(nested), "# Note\n");
    // A new file gets 0666 less the process umask, for example 0644 under a umask of 022. The
    // umask can only be read by setting it, so the lambda sets 0 and at once puts the old value
    // back.
    EXPECT_EQ(
        test::mode_of(nested) & 0777, 0666 & ~[] {
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());

    // Replacing keeps the file's bits; a planted link is replaced, its target untouched.
    ::chmod(nested.c_str(), 0640);
    // With the common umask of 022 a newly made file would come out as 0644, so finding 0640
    // afterwards shows that the old file's bits were carried over.
    EXPECT_EQ(ok("save_text_file", args({{"path", nested.native()}, {"content", "second"}})),
              json::quote(nested.native()));
    EXPECT_EQ(test::read_file(nested), "second");
    EXPECT_EQ(test::mode_of(nested) & 0777, 0640u);
    test::write_file(out() / "target.txt", "keep");
    fs::create_symlink(out() / "target.txt", out() / "link.md");
    EXPECT_EQ(ok("save_text_file", args({{"path", (out() / "link.md").native()}, {"content", "new"}})),
              json::quote((out() / "link.md").native()));
    // Both checks are needed: a write that followed the link would leave the link in place and put
    // "new" into target.txt.
    EXPECT_FALSE(fs::is_symlink(out() / "link.md"));
    EXPECT_EQ(test::read_file(out() / "target.txt"), "keep");
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(out()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".lumora-"));

    fs::create_directories(out() / "dir");
    test::expect_errors(
        *this, {
                   {"save_text_file", R"({"path":"notes/x.md","content":"x"})", "IO error: path must be absolute"},
                   {"save_text_file", R"({"path":"/tmp/a\u0000b","content":"x"})", "IO error: path contains NUL"},
                   {"save_text_file", args({{"path", (out() / "dir").native()}, {"content", "x"}}).c_str(),
                    "IO error: Is a directory (os error 21)"},
               });
    EXPECT_TRUE(fs::is_directory(out() / "dir"));
}

TEST_F(FileSavingTest, SavePdfBase64) {
    const fs::path file = out() / "doc.pdf";
    // Text up to the first comma is dropped as a data URL prefix: "p,QQ,=" leaves "QQ,=", whose
    // comma (44) sits at offset 2. Length is checked before symbols, so a newline in 13 characters
    // reports the length, while the same newline in 12 characters is reported as symbol 10. In
    // "YR==" the R carries set bits that no output byte would use, so it is refused where "YQ=="
    // decodes to "a".
    const struct {
        const char* content;
        const char* result;  // the written bytes, or the error text
        bool ok;
    } cases[] = {
        {"JVBERi0xLjQK", "%PDF-1.4\n", true},
        {"data:application/pdf;filename=generated.pdf;base64,JVBERi0xLjQK", "%PDF-1.4\n", true},
        {"", "", true},
        {"YQ==", "a", true},
        {"YWI=", "ab", true},
        {"p,QQ,=", "Internal error: Base64 decode error: Invalid symbol 44, offset 2.", false},
        {"JVBERi0x\nLjQK", "Internal error: Base64 decode error: Invalid input length: 13", false},
        {"JVBE Ri0xLjQK", "Internal error: Base64 decode error: Invalid input length: 13", false},
        {"JVBE\nRi0xLjQ", "Internal error: Base64 decode error: Invalid symbol 10, offset 4.", false},
        {"YQ", "Internal error: Base64 decode error: Invalid input length: 2", false},
        {"YR==", "Internal error: Base64 decode error: Invalid last symbol 82, offset 1.", false},
        {"YWJ=", "Internal error: Base64 decode error: Invalid last symbol 74, offset 2.", false},
        {"Y===", "Internal error: Base64 decode error: Invalid padding", false},
        {"YQ==YQ==", "Internal error: Base64 decode error: Invalid padding", false},
        {"YQ-_", "Internal error: Base64 decode error: Invalid symbol 45, offset 2.", false},
    };
    for (const auto& c : cases) {
        // Each row starts without the file, so bytes from an earlier row can neither satisfy the
        // content check nor upset the check that a failed decode wrote nothing. On a path that
        // does not exist, remove just returns false.
        fs::remove(file);
        const auto a = invoke("save_pdf_base64", args({{"path", file.native()}, {"base64Content", c.content}}));
        EXPECT_EQ(a.ok, c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(a.json, json::quote(file.native()));
            EXPECT_EQ(test::read_file(file), c.result) << c.content;
        } else {
            // A rejected text must leave no file at all, so decoding has to succeed before the
            // destination is created.
            EXPECT_EQ(a.error_text(), c.result) << c.content;
            EXPECT_FALSE(fs::exists(file)) << c.content;
        }
    }
    EXPECT_EQ(fails("save_pdf_base64", R"({"path":"rel.pdf","base64Content":"YQ=="})"),
              "IO error: path must be absolute");
}

TEST_F(FileSavingTest, HighlightReelPlaceholder) {
    const fs::path file = out() / "reel.mp4";
    // Unlike save_text_file, this command does not make parent folders, as the "none" case below
    // shows, so the test has to create this one.
    fs::create_directories(out());
    // A segment may be an object, matched by field name, or an array, matched by position as
    // start, end, label. The object here lists its label first to show that its order does not
    // matter.
    const std::string two = R"([{"label":"Intro","startMs":0,"endMs":1500},[2000,3000,"Outro"]])";
    // No lecture row exists yet and the call still succeeds: the id is only copied into the text,
    // not looked up.
    EXPECT_EQ(ok("generate_highlights_reel", R"({"lectureId":"no such lecture","segments":)" + two + R"(,"dest":)" +
                                                 json::quote(file.native()) + "}"),
              "null");
    EXPECT_EQ(test::read_file(file),
              "LUMORA HIGHLIGHT REEL\nLecture: no such lecture\nSegments: 2 clips.\n"
              "This is a mock video file representing the compiled highlights.");

    lecture("L");
    // The value is already a quoted JSON string, so it is joined into the argument text below
    // without further quotes.
    const std::string missing_parent = json::quote((out() / "none" / "reel.mp4").native());
    test::expect_errors(
        *this,
        {
            {"generate_highlights_reel",
             (R"({"lectureId":"L","segments":[],"dest":)" + json::quote((out() / "empty.mp4").native()) + "}").c_str(),
             "Internal error: No segments provided for highlight reel"},
            {"generate_highlights_reel",
             (R"({"lectureId":"L","segments":)" + two + R"(,"dest":)" + missing_parent + "}").c_str(),
             "Internal error: Failed to write highlight reel: No such file or directory (os error 2)"},
            {"generate_highlights_reel", (R"({"lectureId":"L","segments":)" + two + R"(,"dest":"reel.mp4"})").c_str(),
             "Internal error: Failed to write highlight reel: path must be absolute"},
            {"generate_highlights_reel", R"({"lectureId":"L","segments":{},"dest":"/tmp/r"})",
             "invalid args `segments` for command `generate_highlights_reel`: invalid type: map, expected a sequence"},
        });
    // An empty segment list is refused before the destination is touched, and a failed write does
    // not leave a newly made parent folder behind.
    EXPECT_FALSE(fs::exists(out() / "empty.mp4"));
    EXPECT_FALSE(fs::exists(out() / "none"));
}

TEST_F(ShareablePageTest, ValuesAreEmbeddedAsScriptSafeJson) {
    // The title combines the characters that matter inside a script string: a double quote and a
    // backslash, which could end or distort the literal, and "<", which could start a tag.
    lecture("L", "Q\"uote \\ back </script><img src=x onerror=alert(1)>");
    // The command answers with a JSON string, so it is parsed once to get the HTML itself.
    const std::string page = json::parse(ok("generate_magic_link_html", R"({"lectureId":"L"})"))->get<std::string>();
    EXPECT_NE(page.find(R"(const titleText = "Q\"uote \\ back \u003c/script>\u003cimg src=x onerror=alert(1)>";)"),
              std::string::npos);
    // With no artifact rows the summary falls back to an empty string and the transcript to an
    // empty array, so the script still gets valid values of the expected kinds.
    EXPECT_NE(page.find("const summaryRaw = \"\";"), std::string::npos);
    EXPECT_NE(page.find("const transcriptRaw = [];"), std::string::npos);
    // Nothing but the page's own script elements: the stored "</script>" cannot end one.
    const auto scripts = [&] {
        std::size_t n = 0;
        // Searching again from at + 1 moves past the match just counted; starting at the same
        // position would find it forever.
        for (auto at = page.find("</script>"); at != std::string::npos; at = page.find("</script>", at + 1)) ++n;
        return n;
    }();
    EXPECT_EQ(scripts, 3u);
    // Outside the inlined scripts the page names no address at all.
    lecture("P", "Plain");
    // This needs a second lecture with a plain title, because the title of "L" contains "src=" and
    // would trip the last check.
    std::string own = json::parse(ok("generate_magic_link_html", R"({"lectureId":"P"})"))->get<std::string>();
    // Each library must appear in the page byte for byte. If one did not, find would return npos
    // and erase would throw, failing the test instead of skipping the removal.
    for (const auto script : {exports::marked_script(), exports::purify_script()})
        own.erase(own.find(script), script.size());
    EXPECT_EQ(own.find("http:"), std::string::npos);
    EXPECT_EQ(own.find("https:"), std::string::npos);
    // This also catches addresses that leave out the scheme, and it means that the page's own
    // script cannot contain "//" comments.
    EXPECT_EQ(own.find("//"), std::string::npos);
    EXPECT_EQ(own.find("src="), std::string::npos);

    // The first done rows; the transcript's JSON value goes in as it is, or as a string.
    artifact("L", "summary", "pending one", "pending");
    // All rows from artifact() share the same generated_at, so insertion order tells them apart:
    // the pending row is skipped, this one is used and "later" is ignored.
    artifact("L", "summary", R"({"md":"# Sum <b>"})");
    artifact("L", "summary", "later");
    artifact("L", "transcript_blocks", R"(["**a** <i>", "b"])");
    auto with_artifacts = json::parse(ok("generate_magic_link_html", R"({"lectureId":"L","dest":null})"));
    // The summary is embedded as a string even though its content is JSON, hence the escaped inner
    // quotes. The transcript keeps its array form and even the blank after its comma, so its
    // stored text is not written anew.
    EXPECT_NE(with_artifacts->get<std::string>().find(R"(const summaryRaw = "{\"md\":\"# Sum \u003cb>\"}";)"),
              std::string::npos);
    EXPECT_NE(with_artifacts->get<std::string>().find(R"(const transcriptRaw = ["**a** \u003ci>", "b"];)"),
              std::string::npos);
    // Text that does not parse as JSON becomes a quoted string; text that does parse is kept as it
    // stands except for "<".
    EXPECT_EQ(exports::script_json_value("not json <x>"), R"("not json \u003cx>")");
    EXPECT_EQ(exports::script_json_value(R"({"a": "</script>"})"), R"({"a": "\u003c/script>"})");

    // With dest the file holds exactly the returned text; without it nothing is written.
    const fs::path dest = out() / "share" / "page.html";
    const auto written =
        json::parse(ok("generate_magic_link_html", args({{"lectureId", "L"}, {"dest", dest.native()}})));
    EXPECT_EQ(test::read_file(dest), written->get<std::string>());
    // Passing a destination must not change the text, so this page equals the one returned for a
    // null dest.
    EXPECT_EQ(written->get<std::string>(), with_artifacts->get<std::string>());

    // A regular file used as a parent folder makes the last case below fail with "Not a
    // directory".
    test::write_file(out() / "file", "x");
    test::expect_errors(
        *this, {
                   {"generate_magic_link_html", R"({"lectureId":"nobody"})", "Internal error: Lecture not found"},
                   {"generate_magic_link_html", R"({"lectureId":"L","dest":"page.html"})",
                    "Internal error: path must be absolute"},
                   {"generate_magic_link_html",
                    args({{"lectureId", "L"}, {"dest", (out() / "file" / "p.html").native()}}).c_str(),
                    "Internal error: Not a directory (os error 20)"},
               });
}

TEST(ShareablePageAssets, InlinedScriptsCannotEndTheirElement) {
    for (const auto text : {exports::marked_script(), exports::purify_script(), exports::share_page_style()}) {
        // An empty or cut-off asset would pass all the searches below, so a minimum size is
        // checked first.
        EXPECT_GT(text.size(), 1000u);
        std::string lower(text);
        // HTML matches tag names without regard to case, so the search runs on a lower-case copy.
        // The cast is needed because std::tolower is undefined for negative char values.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The closing ">" is left out on purpose, since a blank or a slash may follow the name and
        // the tag would still end the element.
        EXPECT_EQ(lower.find("</script"), std::string::npos);
        // An opening tag matters too: after "<!--" inside a script, HTML parsers treat "<script"
        // specially, and the next end tag then no longer closes the outer element.
        EXPECT_EQ(lower.find("<script"), std::string::npos);
        EXPECT_EQ(lower.find("</style"), std::string::npos);
        EXPECT_EQ(lower.find("@import"), std::string::npos);
    }
    EXPECT_NE(exports::marked_script().find("marked"), std::string::npos);
    EXPECT_NE(exports::purify_script().find("DOMPurify"), std::string::npos);
}

TEST(StrictBase64, AcceptedTextsAreCanonical) {
    EXPECT_EQ(*base64::decode_strict("TWFu"), "Man");
    // The explicit length is needed because the expected bytes begin with NUL; built from the
    // literal alone, the string would be empty.
    EXPECT_EQ(*base64::decode_strict("AP8A/w=="), std::string("\0\xff\0\xff", 4));
    // "+" and "/" stand for 62 and 63, so the four symbols give the bits 11111011 11111111
    // 10111111.
    EXPECT_EQ(*base64::decode_strict("+/+/"), "\xfb\xff\xbf");
    // A trailing newline is not skipped, and padding may not be followed by another symbol.
    EXPECT_FALSE(base64::decode_strict("TWFu\n").ok());
    EXPECT_FALSE(base64::decode_strict("TW=u").ok());
}

}  // namespace
}  // namespace lumora
