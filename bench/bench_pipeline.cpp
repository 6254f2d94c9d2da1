// The lecture materials of a lecture with 2,000 key frames carrying OCR text, of which the 12
// best scored name readable 1 MiB image files: load_lecture_context plus
// build_lecture_text_payload, beside a floor measured in the same run: the same four queries
// hand-written on the same (single) pooled connection with the same ORDER BY, every row
// stepped and its columns read, and the same 12 files read and Base64-encoded by the same
// routine, held together as the record holds them. The difference is record building
// (the rows' typed reads), scoring and rendering.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "services/lecture_content/media.hpp"
#include "services/pipeline/context.hpp"

namespace {

using namespace lumora;
using bench::die;

constexpr int kFrames = 2000;
constexpr int kImages = 12;
constexpr std::size_t kImageBytes = 1u << 20;

struct Lecture : bench::DispatchFixture {
    // Passed to the loader and, through its scope, to the floor's file reads, so both sides open
    // the images under the same rules.
    pipeline::FrameFiles files;
    std::vector<std::string> image_paths;

    Lecture() {
        const auto keyframes = h.root() / "Data" / "keyframes";
        std::filesystem::create_directories(keyframes);
        files = pipeline::frame_files_of(h.root(), h.root(), pool->path());
        std::string bytes(kImageBytes, '\0');
        // The content depends only on the position, so all image files are identical and the same
        // in every run.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);

        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        // Setup has no way to carry on after a failed statement, so each one ends the program with
        // the database's message.
        auto run = [&](std::string_view sql) {
            if (auto r = (*conn)->exec(sql); !r.ok()) die(r.error().display());
        };
        run("INSERT INTO lectures (id, title, duration_ms, source, course) VALUES ('L1', 'Signals and systems', "
            "5400000, 'extension', 'EE 101')");
        run("INSERT INTO transcripts (id, lecture_id, content) VALUES ('t1', 'L1', '" + std::string(20000, 'w') + "')");
        // The 2,000 frame rows go into one transaction, which spares a commit per row.
        run("BEGIN");
        for (int i = 0; i < kFrames; ++i) {
            // 2000 / 12 is 166 in whole numbers, so frames 0, 166, 332 up to 1826 get an image.
            // Frame 1992 is a multiple too and would be the thirteenth; the size check keeps it
            // out.
            const bool image = i % (kFrames / kImages) == 0 && static_cast<int>(image_paths.size()) < kImages;
            // Every row gets a path, but only the image frames get a file behind it.
            std::string path = (keyframes / ("f" + std::to_string(i) + ".png")).string();
            if (image) {
                // The stream is a temporary, so the file is flushed and closed by the end of this
                // statement.
                std::ofstream(path, std::ios::binary) << bytes;
                image_paths.push_back(path);
            }
            auto st = (*conn)->prepare(
                "INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame, change_reason, "
                "ocr_text) VALUES (?, 'L1', ?, ?, 1, ?, ?)");
            // Capture times rise by 1000 with i, so ORDER BY captured_at returns the frames in
            // insertion order.
            st.bind(1, "s" + std::to_string(i)).bind(2, path).bind(3, static_cast<std::int64_t>(i) * 1000);
            // Only the frames with a file carry a change reason; the others store NULL. This is
            // what sets the twelve apart for the scoring, as their OCR texts differ only in the
            // number.
            if (image)
                st.bind(4, "slide_change");
            else
                st.bind(4, nullptr);
            st.bind(5, "Slide " + std::to_string(i) + ": " + std::string(180, 'o') + " = x");
            if (auto r = st.execute(); !r.ok()) die(r.error().display());
        }
        run("COMMIT");
        run("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "status) VALUES ('p', 'L1', 'live_scratchpad', 'notes', 0, 'm', 'done')");
    }
};

// Created once, before the first timed loop that needs it; both benchmarks then read the same rows
// and files.
Lecture& lecture() {
    static Lecture l;
    return l;
}

void BM_LoadAndRender(benchmark::State& state) {
    auto& l = lecture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The loader takes its connection from the pool itself, so the caller must not hold the
        // only one here.
        auto m = pipeline::load_lecture_context(*l.pool, l.files, "L1");
        if (!m.ok()) die(m.error().display());
        std::size_t images = 0;
        // Counts the frames that really carry image data. A missing image or a dropped frame would
        // make the run look faster than it is, so either one stops the program.
        for (const auto& f : m->frames) images += f.image_base64 ? 1 : 0;
        if (images != kImages || m->frames.size() != kFrames) die("unexpected materials");
        const std::string payload = pipeline::build_lecture_text_payload(*m);
        bytes = payload.size();
        benchmark::DoNotOptimize(payload.data());
    }
    state.counters["payload_bytes"] = static_cast<double>(bytes);
}

// Steps every row of `sql` bound to the lecture id and touches each column.
std::size_t step_all(sqlite3* db, const char* sql) {
    // Prepared and finalized on every call, so the floor's time includes compiling its four
    // queries. The SQL must have exactly one parameter, the lecture id.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    sqlite3_bind_text(st, 1, "L1", 2, SQLITE_STATIC);
    std::size_t touched = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
            // The type is asked for before the value, since reading a value may convert it. NULL
            // takes the integer branch and adds 0. The lecture row ('Signals and systems',
            // 5400000, 'EE 101') adds 19 + 5400000 + 6; the sum has no meaning beyond showing that
            // the columns were read.
            if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
                sqlite3_column_text(st, c);
                touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
            } else {
                touched += static_cast<std::size_t>(sqlite3_column_int64(st, c));
            }
        }
    }
    sqlite3_finalize(st);
    return touched;
}

void BM_Floor_LoadAndRender(benchmark::State& state) {
    auto& l = lecture();
    for (auto _ : state) {
        std::size_t touched = 0;
        {
            // The inner block gives the connection back before the image files are read.
            auto conn = l.pool->acquire();
            if (!conn.ok()) die(conn.error().display());
            sqlite3* db = (*conn)->handle();
            touched += step_all(db, "SELECT title, duration_ms, course FROM lectures WHERE id = ?");
            touched += step_all(db, "SELECT content, model_used FROM transcripts WHERE lecture_id = ? ORDER BY generated_at ASC");
            touched += step_all(db,
                                "SELECT id, file_path, captured_at, change_reason, ocr_text FROM screenshots "
                                "WHERE lecture_id = ? AND is_key_frame = 1 ORDER BY captured_at ASC");
            touched += step_all(db,
                                "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ? AND "
                                "artifact_type = 'live_scratchpad' ORDER BY rowid");
        }
        // The encoded images are held together until the iteration ends, as the record holds them.
        std::vector<std::string> images;
        // Room for all twelve up front, so the vector never grows while the strings are moved in.
        // Each 1 MiB file becomes 1,398,104 characters of padded Base64, about 16 MiB in all.
        images.reserve(l.image_paths.size());
        for (const auto& path : l.image_paths) {
            // Takes the same size limit constant that the pipeline defines for frame files; a file
            // that cannot be read ends the run instead of lowering the floor.
            auto data = lecture_content::read_file_base64(l.files.scope, path, pipeline::kMaxFrameFileBytes);
            if (!data.ok()) die(data.error().display());
            touched += data->size();
            images.push_back(std::move(*data));
        }
        benchmark::DoNotOptimize(images.data());
        benchmark::DoNotOptimize(touched);
    }
}

BENCHMARK(BM_LoadAndRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_LoadAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio is looked up by these names, so renaming a benchmark function means changing its
// string here as well.
int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_LoadAndRender", "BM_Floor_LoadAndRender"}});
}
