// Export benchmarks, each beside a floor measured in the same run:
// - the PDF export of a three-hour lecture (about 180 KB of transcript in 360 pieces, a summary,
//   50 screenshot rows) through the dispatcher, against the same three reads with bare
//   statements, libharu writing the same page directly (the page shows no images, so neither
//   does the floor) and the same file steps (temporary file, fsync, rename);
// - the bundle export of a folder of 500 lectures through the dispatcher, against
//   `zip -r -q -6` of a folder holding the same manifest.json.
#include <benchmark/benchmark.h>

#include <hpdf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/init.hpp"
#include "json/writer.hpp"
#include "platform/process.hpp"
#include "ratio_reporter.hpp"
#include "seed.hpp"
#include "services/export/bundle_archive.hpp"
#include "services/storage/files.hpp"
#include "support/command_harness.hpp"

namespace {

using namespace lumora;
namespace fs = std::filesystem;

// 360 pieces of 30 seconds make 10,800 seconds, the 10,800,000 ms stored as the duration of
// lecture L. Change both together.
constexpr int kPieces = 360;  // 30-second pieces of a three-hour lecture
constexpr std::size_t kPieceBytes = 500;
constexpr int kScreenshots = 50;
constexpr int kFolderLectures = 500;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Accepts any result type that has ok(). It reports just the given label, not the error held in
// the result.
template <class R>
void must(R&& result, const char* what) {
    if (!result.ok()) die(what);
}

// Seeds one database with two separate subjects: lecture L with its transcript, summary and
// screenshots for the PDF, and folder F with 500 small lectures for the bundle. L has no folder,
// so it stays out of the bundle.
struct Library {
    test::CommandHarness h;
    std::shared_ptr<db::Pool> pool;
    fs::path out;

    Library() {
        auto state = db::init_database(h.dir() / "db" / "Data" / "lumora.sqlite", {});
        if (!state.ok()) die(state.error().display());
        pool = state->pool;
        // The copied state shares the pool, so the commands and the hand-written floor read the
        // same database through it.
        h.ctx().manage_db(std::make_shared<DbState>(*state));
        out = h.dir() / "out";
        fs::create_directories(out);

        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        auto& c = **conn;
        // One transaction around the seeding saves a commit for each of the more than 900 rows.
        if (!c.exec("BEGIN").ok()) die("begin");
        must(c.prepare(
                  "INSERT INTO lectures (id, title, duration_ms) VALUES ('L', 'Thermodynamics, lecture 7', 10800000)")
                 .execute(),
             "lecture");
        // The sentence is 61 bytes with its trailing space, so nine copies make 549 and the cut
        // leaves exactly 500. The text is ASCII, so the cut cannot split a character.
        const std::string piece = [] {
            std::string p;
            while (p.size() < kPieceBytes) p += "The entropy of an isolated system never decreases over time. ";
            return p.substr(0, kPieceBytes);
        }();
        bench::seed_rows(c, "transcripts",
                         "INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES (?1, 'L', ?2, ?3)",
                         kPieces, [&](db::Statement& st, std::size_t i) {
                             char at[32];
                             // Turns the index into a time in half-minute steps: 120 pieces an
                             // hour, two a minute. Piece 359 becomes 02:59:30. The zero padding
                             // makes text order equal piece order, which the ORDER BY on
                             // generated_at relies on.
                             std::snprintf(at, sizeof at, "2024-01-01 %02zu:%02zu:%02zu", i / 120, (i / 2) % 60,
                                           (i % 2) * 30);
                             st.bind(1, "t" + std::to_string(i)).bind(2, piece).bind(3, at);
                         });
        must(c.prepare("INSERT INTO summaries (id, lecture_id, content) VALUES ('s', 'L', ?1)")
                 .bind(1, std::string(2000, 'S'))
                 .execute(),
             "summary");
        // Just rows are written here; no image files are created for these paths.
        bench::seed_rows(c, "screenshots",
                         "INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES (?1, 'L', ?2, ?3)",
                         kScreenshots, [](db::Statement& st, std::size_t i) {
                             st.bind(1, "k" + std::to_string(i))
                                 .bind(2, "screenshots/k" + std::to_string(i) + ".png")
                                 .bind(3, static_cast<std::int64_t>(i) * 1000);
                         });
        // The bundle floor builds its manifest from these same four values, so a change here must
        // be made there as well.
        must(c.prepare("INSERT INTO folders (id, name, description, color, icon) VALUES ('F', 'Physics', 'Mechanics', "
                       "'#ff0000', 'atom')")
                 .execute(),
             "folder");
        bench::seed_rows(c, "lectures", "INSERT INTO lectures (id, title, duration_ms, folder_id) VALUES (?1, ?2, 1000, 'F')",
                         kFolderLectures, [](db::Statement& st, std::size_t i) {
                             st.bind(1, "f" + std::to_string(i)).bind(2, "Lecture " + std::to_string(i));
                         });
        if (!c.exec("COMMIT").ok()) die("commit");
    }
};

// Built on first use and kept for the whole run, so the repetitions of each benchmark don't seed
// again.
Library& library() {
    static Library lib;
    return lib;
}

void BM_PdfExport(benchmark::State& state) {
    auto& lib = library();
    // The path goes through json::quote, which supplies its quotation marks and escapes. Each
    // iteration writes to the same destination, so from the second on it replaces a file, as the
    // floor does.
    const std::string call =
        R"({"lectureId":"L","format":"pdf","dest":)" + json::quote((lib.out / "ours.pdf").native()) + "}";
    for (auto _ : state) {
        auto a = lib.h.invoke("export_lecture", call);
        if (!a.ok) die(a.json);
    }
}
// Five repetitions are run and only their aggregates, such as mean and median, are reported.
BENCHMARK(BM_PdfExport)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor: bare reads, libharu directly, the same file steps.
void BM_PdfExportFloor(benchmark::State& state) {
    auto& lib = library();
    const fs::path dest = lib.out / "floor.pdf";
    for (auto _ : state) {
        std::string title, summary, transcript;
        {
            // The inner scope hands the connection back before the page is drawn and the file
            // written.
            auto conn = lib.pool->acquire();
            auto t = (*conn)->prepare("SELECT title FROM lectures WHERE id = ?1");
            t.bind(1, "L");
            if (!t.step().ok()) die("title");
            title = *t.get<std::string>(0);
            auto tr = (*conn)->prepare(
                "SELECT content FROM transcripts WHERE lecture_id = ?1 ORDER BY generated_at ASC, rowid ASC");
            tr.bind(1, "L");
            while (*tr.step()) {
                // Pieces are joined by a blank line, which gives 360 * 500 + 359 * 2 = 180,718
                // bytes. The whole text is read and joined although the page shows just its start.
                if (!transcript.empty()) transcript += "\n\n";
                transcript += *tr.get<std::string>(0);
            }
            // The newest summary wins, with rowid settling equal times. Without a row the summary
            // stays empty.
            auto s = (*conn)->prepare(
                "SELECT content FROM summaries WHERE lecture_id = ?1 ORDER BY generated_at DESC, rowid DESC LIMIT 1");
            s.bind(1, "L");
            if (*s.step()) summary = *s.get<std::string>(0);
        }
        HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, 595.27563f);
        HPDF_Page_SetHeight(page, 841.88983f);
        HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
        HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, title.c_str());
        // Text may be shown only between BeginText and EndText. BeginText also resets the text
        // position, so the relative move acts as an absolute one. PDF measures y from the bottom
        // of the page, so larger values are higher up.
        auto show = [&](const std::string& text, float size, float y) {
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, font, size);
            HPDF_Page_MoveTextPos(page, 56.69292f, y);
            HPDF_Page_ShowText(page, text.c_str());
            HPDF_Page_EndText(page);
        };
        std::string flat;  // the transcript's line feeds are dropped, as WinAnsi has none
        // The first 1,000 bytes hold one full piece, two line feeds and 498 bytes of the next
        // piece, so 998 characters remain.
        for (char ch : transcript.substr(0, 1000))
            if (ch != '\n') flat += ch;
        show(title, 18, 785.19696f);
        show("Summary:", 12, 737.00793f);
        show(summary.substr(0, 500), 9, 714.33081f);
        show("Transcript:", 12, 651.96857f);
        show(flat, 9, 629.29138f);
        HPDF_SaveToStream(pdf);
        std::string bytes(HPDF_GetStreamSize(pdf), '\0');
        // Goes in as the room in the buffer and comes back as the number of bytes read.
        HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
        HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        // Frees the page, font and stream along with the document, so it must follow the read;
        // bytes is a separate copy.
        HPDF_Free(pdf);
        if (!storage::write_file_atomic(dest, bytes, storage::NewFileMode::Shared).ok()) die("write");
    }
}
BENCHMARK(BM_PdfExportFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BundleExport(benchmark::State& state) {
    auto& lib = library();
    const std::string call = R"({"id":"F","dest":)" + json::quote((lib.out / "ours.lumora").native()) +
                             R"(,"options":{"includeMedia":true,"includeStudyMaterials":true}})";
    for (auto _ : state) {
        auto a = lib.h.invoke("folder_export", call);
        if (!a.ok) die(a.json);
    }
}
BENCHMARK(BM_BundleExport)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BundleExportFloor(benchmark::State& state) {
    auto& lib = library();
    const fs::path folder = lib.out / "manifest-folder";
    // Does nothing when the folder exists, which matters because this function runs once per
    // repetition or more.
    fs::create_directories(folder);
    // Made and written once before the loop, so the floor covers the zip process and not the
    // making of the manifest.
    const std::string manifest =
        exports::folder_bundle_manifest({"Physics", "Mechanics", "#ff0000", "atom"}, kFolderLectures);
    if (!storage::write_file_atomic(folder / "manifest.json", manifest).ok()) die("manifest");
    const fs::path zip = lib.out / "floor.zip";
    for (auto _ : state) {
        // zip would update an archive that is already there instead of writing a new one. Removing
        // a missing file, as on the first pass, is not an error.
        fs::remove(zip);
        // -j: the entry is "manifest.json", as in the bundle.
        if (platform::spawn_and_wait({"zip", "-r", "-q", "-6", "-j", zip.native(), folder.native()}) != 0) die("zip");
    }
}
BENCHMARK(BM_BundleExportFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// In each pair the dispatcher export comes first and the floor it is divided by comes second.
int main(int argc, char** argv) {
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_PdfExport", "BM_PdfExportFloor"}, {"BM_BundleExport", "BM_BundleExportFloor"}});
}
