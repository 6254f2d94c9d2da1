// export_lecture's "html", "json" and "pdf" formats through the dispatcher. PDFs are checked
// with qpdf --check and read back with pdftotext and pdfinfo.
#include <cmath>
#include <regex>

#include "commands/export_fixture.hpp"
#include "services/export/names.hpp"
#include "services/export/pdf.hpp"
#include "support/process.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The helpers run the real command and read the result back from disk, so the tests judge the
// finished file. PDF helpers share the fixed name lecture.pdf, and each export replaces the
// previous one.
class LectureExportTest : public test::ExportTest {
protected:
    // Uses EXPECT because the ASSERT macros can only be used in functions returning void. After a
    // failed export the read still takes place.
    std::string export_as(std::string_view id, std::string_view format, const std::string& name) {
        const fs::path dest = out() / name;
        EXPECT_EQ(ok("export_lecture", args({{"lectureId", id}, {"format", format}, {"dest", dest.native()}})), "null");
        return test::read_file(dest);
    }
    // The "json" export of `id`, parsed.
    json::Value export_json(std::string_view id) {
        // A failed parse is reported here and answered with a default value, so the caller never
        // dereferences a failed result.
        auto parsed = json::parse(export_as(id, "json", "lecture.json"));
        EXPECT_TRUE(parsed.ok());
        return parsed.ok() ? *parsed : json::Value();
    }
    // The PDF export of `id` after qpdf --check, as pdftotext's raw text and the raw bytes.
    std::pair<std::string, std::string> export_pdf(std::string_view id) {
        const std::string bytes = export_as(id, "pdf", "lecture.pdf");
        const std::string file = (out() / "lecture.pdf").native();
        // qpdf exits with 0 only when it finds neither errors nor warnings, so a file that is
        // merely repairable also fails here.
        const auto check = test::run_program({"/usr/bin/qpdf", "--check", file}, {});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
        // The crop box reaches far past the page's right edge, where the long lines run.
        const auto text = test::run_program(
            {"/usr/bin/pdftotext", "-raw", "-x", "0", "-y", "0", "-W", "100000", "-H", "1000", file, "-"}, {});
        EXPECT_EQ(text.code, 0) << text.err;
        return {text.out, bytes};
    }
    // Reads the file left by the latest export_pdf call, so it must come after one. The marker
    // text separates a missing Title line from a title that is present but empty.
    std::string pdf_title() {
        const auto info = test::run_program({"/usr/bin/pdfinfo", (out() / "lecture.pdf").native()}, {});
        std::smatch m;
        return std::regex_search(info.out, m, std::regex("Title: +([^\n]*)\n")) ? m[1].str() : "<no title>";
    }
};

TEST_F(LectureExportTest, HtmlPageFollowsTheTemplate) {
    lecture("L", "A <b>bold</b> \"quoted\" & 'single' title");
    summary("L", "x < y && y > z");
    test::write_file(data() / "screenshots" / "shot.png", "png");
    screenshot("L", (data() / "screenshots" / "shot.png").native(), 1);
    const std::string page = export_as("L", "html", "page.html");

    // The golden file is a template with three "{}" places, filled in below.
    std::string expected = test::read_file(fs::path(LUMORA_SOURCE_DIR) / "tests/golden/lecture_export.html");
    // Angle brackets, double quotes and ampersands are escaped, while single quotes stay as they
    // are.
    const std::string title = "A &lt;b&gt;bold&lt;/b&gt; &quot;quoted&quot; &amp; 'single' title";
    // The body is the Markdown document itself, escaped once and inserted as text: headings and
    // image links keep their Markdown signs.
    const std::string doc =
        "# " + title +
        "\n\n\n## Summary\n\nx &lt; y &amp;&amp; y &gt; z\n\n## Visuals\n\n![Screenshot](assets/shot.png)\n\n";
    // Each search starts from the beginning and finds the first place still open, so the order of
    // the values must match the template. It works because no value contains "{}" itself.
    for (const std::string& value : {title, title, doc}) expected.replace(expected.find("{}"), 2, value);
    EXPECT_EQ(page, expected);
    // The page shows no image, but the screenshot is copied like the Markdown export's.
    EXPECT_EQ(test::read_file(out() / "assets" / "shot.png"), "png");
    // Existing entities are not recognised; the ampersand is escaped again, so escaping a text
    // twice changes it.
    EXPECT_EQ(exports::html_escape("&lt;"), "&amp;lt;");
}

TEST_F(LectureExportTest, JsonRecord) {
    lecture("L", "Title");
    // A fixed time lets the whole file be compared byte for byte.
    sql("UPDATE lectures SET created_at = '2024-05-01 09:30:00' WHERE id = 'L'");
    // Keys are sorted, and a value without a row is null. The transcript is different: joining no
    // pieces gives an empty string.
    EXPECT_EQ(export_as("L", "json", "empty.json"),
              "{\n  \"artifacts\": {},\n  \"course\": null,\n  \"createdAt\": \"2024-05-01T09:30:00\",\n"
              "  \"id\": \"L\",\n  \"notes\": null,\n  \"screenshots\": [],\n  \"semester\": null,\n"
              "  \"summary\": null,\n  \"teacher\": null,\n  \"title\": \"Title\",\n  \"transcript\": \"\"\n}");

    sql("UPDATE lectures SET course = 'C', teacher = 'Té' WHERE id = 'L'");
    artifact("L", "summary", R"({"b":1,"a":{"d":2,"c":3}})");
    // Artifacts are keyed by type, so the later row replaces the earlier one. The share page does
    // the opposite and takes the first done row.
    artifact("L", "summary", R"({"later":true})");
    artifact("L", "prose", "not json");
    // The rows go in at times 20, 10 and 30 to show that the output is sorted by capture time. A
    // NULL key frame flag is written as false.
    screenshot("L", "/p/b.png", 20, "NULL");
    screenshot("L", "/p/a.png", 10, "1");
    screenshot("L", "/p/c.png", 30, "0");
    transcript("L", "one", "2024-01-01 00:00:01");
    transcript("L", "two", "2024-01-01 00:00:02");
    summary("L", "S");
    note("L", "N");
    const auto v = export_json("L");
    EXPECT_EQ(json::to_compact(v["artifacts"]), R"({"prose":"not json","summary":{"later":true}})");
    EXPECT_EQ(json::to_compact(v["screenshots"]), R"([{"capturedAt":10,"filePath":"/p/a.png","isKeyFrame":true},)"
                                                  R"({"capturedAt":20,"filePath":"/p/b.png","isKeyFrame":false},)"
                                                  R"({"capturedAt":30,"filePath":"/p/c.png","isKeyFrame":false}])");
    // Transcript pieces are joined by a blank line here, whereas the PDF joins them with nothing
    // between.
    EXPECT_EQ(v["transcript"], "one\n\ntwo");
    EXPECT_EQ(v["summary"], "S");
    EXPECT_EQ(v["notes"], "N");
    EXPECT_EQ(v["teacher"], "Té");
    EXPECT_TRUE(v["semester"].is_null());
    // Nested objects are written sorted and indented too.
    artifact("L", "summary", R"({"b":[1,{"z":0,"y":[]}],"a":{}})");
    EXPECT_NE(export_as("L", "json", "nested.json")
                  .find("    \"summary\": {\n      \"a\": {},\n      \"b\": [\n        1,\n        {\n"
                        "          \"y\": [],\n          \"z\": 0\n        }\n      ]\n    }"),
              std::string::npos);
}

TEST_F(LectureExportTest, JsonCreatedAtForms) {
    lecture("L", "T");
    // An offset is dropped without shifting the clock, so 09:30 at +02:00 stays 09:30. Fractions
    // are written with 3, 6 or 9 digits, whichever first holds them: .5 becomes .500, seven digits
    // are filled up to nine, a tenth is dropped and a zero fraction vanishes. An impossible date
    // such as 30 February, or an offset without its colon, leaves the stored text unchanged.
    const struct {
        const char* stored;  // SQL literal
        const char* written;
    } cases[] = {
        {"'2024-05-01T09:30:00+02:00'", R"("2024-05-01T09:30:00")"},
        {"'2024-05-01T09:30:00Z'", R"("2024-05-01T09:30:00")"},
        {"'2024-05-01t09:30:00.5-07:30'", R"("2024-05-01T09:30:00.500")"},
        {"'2024-05-01T09:30:00.123456+00:00'", R"("2024-05-01T09:30:00.123456")"},
        {"'2024-05-01T09:30:00.1234567+00:00'", R"("2024-05-01T09:30:00.123456700")"},
        {"'2024-05-01T09:30:00.1234567891Z'", R"("2024-05-01T09:30:00.123456789")"},
        {"'2024-05-01T09:30:00.000Z'", R"("2024-05-01T09:30:00")"},
        {"'2024-05-01 09:30:00'", R"("2024-05-01T09:30:00")"},
        {"'2024-05-01 09:30:00.25'", R"("2024-05-01T09:30:00.250")"},
        {"NULL", "null"},
        // Forms it does not know are kept as stored.
        {"'2024-02-30 09:30:00'", R"("2024-02-30 09:30:00")"},
        {"'yesterday'", R"("yesterday")"},
        {"'2024-05-01T09:30:00+0200'", R"("2024-05-01T09:30:00+0200")"},
        {"1714555800000", R"("1714555800000")"},
    };
    for (const auto& c : cases) {
        // The SQL literal is inserted as it stands, which lets rows store NULL or a bare number;
        // the texts therefore bring their own quotes.
        sql(std::string("UPDATE lectures SET created_at = ") + c.stored + " WHERE id = 'L'");
        EXPECT_EQ(json::to_compact(export_json("L")["createdAt"]), c.written) << c.stored;
    }
}

TEST_F(LectureExportTest, PdfPageLayerFontAndTexts) {
    lecture("L", "Linear (Algebra) \\ 1");
    // 600 characters exceed the summary limit, and the expected text keeps the first 500.
    summary("L", std::string(600, 's'));
    transcript("L", "Hello", "2024-01-01 00:00:01");
    transcript("L", "world", "2024-01-01 00:00:02");
    const auto [text, bytes] = export_pdf("L");
    // The form feed is what pdftotext writes at the end of a page, so a single one also shows that
    // there is just one page.
    EXPECT_EQ(text, "Linear (Algebra) \\ 1\nSummary:\n" + std::string(500, 's') + "\nTranscript:\nHelloworld\n\f");

    EXPECT_TRUE(bytes.starts_with("%PDF-1.3\n"));
    std::smatch box;
    ASSERT_TRUE(std::regex_search(bytes, box, std::regex(R"(/MediaBox \[ 0 0 ([0-9.]+) ([0-9.]+) \])")));
    // The page is A4, converted from millimetres to points: 210 mm is about 595.276 and 297 mm
    // about 841.890. The tolerance allows for rounding in the written numbers.
    EXPECT_NEAR(std::stod(box[1]), 210 * 72 / 25.4, 0.001);
    EXPECT_NEAR(std::stod(box[2]), 297 * 72 / 25.4, 0.001);
    // Helvetica is one of the standard PDF fonts, so the file names it without embedding a font
    // program.
    EXPECT_EQ(bytes.find("/FontFile"), std::string::npos);
    EXPECT_NE(bytes.find("/BaseFont /Helvetica\n"), std::string::npos);
    EXPECT_NE(bytes.find("/Encoding /WinAnsiEncoding"), std::string::npos);
    const std::regex ocg(R"(/Type /OCG\n/Name \(Layer 1\))");
    // The layer must be defined exactly once; the check after it looks for page content marked as
    // belonging to a layer.
    EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), ocg), std::sregex_iterator()), 1);
    EXPECT_NE(bytes.find("/OC /OC1 BDC"), std::string::npos);
    // Positions in points: 20 mm across, 277 mm up for the title.
    EXPECT_NE(bytes.find("/F1 18 Tf\n56.69292 785.19696 Td"), std::string::npos);
    EXPECT_EQ(pdf_title(), "Linear (Algebra) \\ 1");
}

TEST_F(LectureExportTest, PdfCutsAndTitles) {
    // Only the title: no summary row, no transcript.
    lecture("L", "Grüße 😀 Ελληνικά 中文");
    auto [text, bytes] = export_pdf("L");
    EXPECT_EQ(text, "Grüße\n\f");  // pdftotext drops the blanks at the end of a line
    // The octal escapes are the single-byte codes of ü and ß. Characters the encoding lacks are
    // removed, but the three spaces between the words remain.
    EXPECT_NE(bytes.find("(Gr\\374\\337e   ) Tj"), std::string::npos);
    // The title in the document information keeps its full Unicode text, unlike the title drawn on
    // the page.
    EXPECT_EQ(pdf_title(), "Grüße 😀 Ελληνικά 中文");

    // Cuts at 500 and 1,000 bytes fall before a character they would split.
    sql("UPDATE lectures SET title = '' WHERE id = 'L'");
    // The limit counts stored UTF-8 bytes, before the font encoding. After encoding, é would be
    // one byte and would just fit as the 500th, but here the text ends after 499.
    summary("L", std::string(499, 'a') + "é tail");                            // é is bytes 500-501
    transcript("L", std::string(998, 'b') + "€ tail", "2024-01-01 00:00:00");  // € is bytes 999-1001
    std::tie(text, bytes) = export_pdf("L");
    // The empty title leaves no line in the extracted text, though the page still draws an empty
    // string for it, as the next check shows.
    EXPECT_EQ(text, "Summary:\n" + std::string(499, 'a') + "\nTranscript:\n" + std::string(998, 'b') + "\n\f");
    EXPECT_NE(bytes.find("/F1 18 Tf\n56.69292 785.19696 Td\n() Tj"), std::string::npos);
    EXPECT_EQ(pdf_title(), "");

    // An empty summary still shows its heading; Devanagari vanishes but for spaces and digits.
    sql("DELETE FROM summaries; DELETE FROM transcripts");
    // A row with empty text differs from no row: the first export in this test, without a summary
    // row, had no heading.
    summary("L", "");
    transcript("L", "नमस्ते 42 दुनिया", "2024-01-01 00:00:00");
    std::tie(text, bytes) = export_pdf("L");
    EXPECT_EQ(text, "Summary:\nTranscript:\n42\n\f");
    EXPECT_NE(bytes.find("( 42 ) Tj"), std::string::npos);
}

TEST(WinAnsi, EncodingTable) {
    // Characters without a code are dropped, not replaced by a question mark or a blank, so
    // "tab\tline" becomes "tabline". The no-break space and soft hyphen are dropped as well,
    // although they lie in the Latin-1 range, and invalid UTF-8 bytes disappear without affecting
    // the text around them.
    const struct {
        const char* utf8;
        const char* encoded;
    } cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"caf\u00e9 \u00ff\u00a1\u00bf", "caf\xe9 \xff\xa1\xbf"},
        {"\u20ac\u201a\u0192\u2026\u2022\u2013\u2014\u2122\u0178", "\x80\x82\x83\x85\x95\x96\x97\x99\x9f"},
        {"no\u00a0break soft\u00adhyphen", "nobreak softhyphen"},
        {"tab\tline\nbell\x07 del\x7f c1\u0085", "tablinebell del c1"},
        {"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u4e2d\u6587 \U0001F600", "  "},
        {"bad \xff\xfe utf8", "bad  utf8"},
    };
    for (const auto& c : cases) EXPECT_EQ(exports::to_win_ansi(c.utf8), c.encoded) << c.utf8;
}

}  // namespace
}  // namespace lumora
