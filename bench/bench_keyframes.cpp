// Key frames, each beside a floor measured in the same run:
// - the average hash of a 1920 x 1080 RGB PNG (gradients and noise) against the decoder alone
//   (the file read into memory and decoded by stb_image in its own channels): the hash adds
//   the size check and the Lanczos3 reduction to 8 x 8;
// - the batch selection over 2,000 screenshots of one lecture (random stored hashes, 2 s
//   apart) against the same statements hand-written on the same (single) pooled connection:
//   the SELECT with every row read, the 2,000 UPDATEs in one transaction, the final SELECT.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "seed.hpp"
#include "services/keyframes/hash.hpp"
#include "services/keyframes/scenes.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumora;
using bench::die;

constexpr int kFrames = 2000;

// Writes the test picture to disk once. The directory is declared before the path because members
// are initialized in that order and the path is built from it.
struct Image {
    test::TempDir dir{"lumora-bench-keyframes"};
    std::string path = (dir / "frame.png").string();
    Image() {
        const int w = 1920, h = 1080;
        // Three bytes per pixel, 6,220,800 in all.
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
        std::mt19937 rng(26);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows lie one after another: x = 2, y = 1 starts at byte (1920 + 2) * 3 = 5766.
                auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
                // One value from 0 to 31, shared by the pixel's three channels. It keeps the
                // smooth gradients from compressing to almost nothing.
                const unsigned noise = rng() & 31;
                // The sum wraps instead of clamping: at x = 1919 the gradient is 254, and with
                // noise 31 the 285 becomes 29.
                p[0] = static_cast<std::uint8_t>((x * 255 / w + noise) & 255);
                p[1] = static_cast<std::uint8_t>((y * 255 / h + noise) & 255);
                p[2] = static_cast<std::uint8_t>(((x + y) / 12 + noise) & 255);
            }
        // The last argument is the row stride in bytes. The writer returns 0 on failure.
        if (!stbi_write_png(path.c_str(), w, h, 3, px.data(), w * 3)) die("cannot write the PNG");
    }
};

Image& image() {
    static Image i;
    return i;
}

void BM_AverageHash(benchmark::State& state) {
    const auto& path = image().path;
    for (auto _ : state) {
        // Takes the path, so every iteration opens and decodes the file anew; the floor reads the
        // file inside its loop for the same reason.
        auto h = keyframes::average_hash_image(path);
        if (!h.ok()) die(h.error().display());
        benchmark::DoNotOptimize(*h);
    }
}

void BM_Floor_Decode(benchmark::State& state) {
    const auto& path = image().path;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        int w = 0, h = 0, n = 0;
        // The final 0 asks for the channels the file has, so no conversion is added to the floor.
        unsigned char* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                  static_cast<int>(bytes.size()), &w, &h, &n, 0);
        if (!px) die("decode failed");
        benchmark::DoNotOptimize(px[0]);
        // Without this each iteration would leak the decoded picture, about 6 MB.
        stbi_image_free(px);
    }
}

// Seeds the screenshots of lecture 'L'. The connection goes back to the pool when the constructor
// ends, which the benchmarks rely on to get theirs.
struct Lecture : bench::DispatchFixture {
    Lecture() {
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        if (auto r = (*conn)->exec("INSERT INTO lectures (id, title, duration_ms, source) VALUES ('L', 'L', 1, 'x')");
            !r.ok())
            die(r.error().display());
        std::mt19937_64 rng(26);
        bench::seed_rows(**conn, "screenshots",
                         "INSERT INTO screenshots (id, lecture_id, file_path, captured_at, phash) VALUES (?, 'L', ?, ?, ?)",
                         kFrames, [&](db::Statement& st, std::size_t i) {
                             st.bind(1, "s" + std::to_string(i)).bind(2, "/frames/s" + std::to_string(i) + ".png");
                             // Times are in milliseconds: frame 0 at the base, frame 1999 at
                             // 3,998,000 ms after it. They are all distinct, so ordering by
                             // captured_at has no ties and gives the same sequence in every query.
                             st.bind(3, std::int64_t{1'700'000'000'000} + static_cast<std::int64_t>(i) * 2000)
                                 .bind(4, keyframes::hash_text(rng()));
                         });
    }
};

Lecture& lecture() {
    static Lecture l;
    return l;
}

void BM_SelectKeyFrames(benchmark::State& state) {
    auto& l = lecture();
    std::size_t kept = 0;
    for (auto _ : state) {
        // Each iteration repeats the selection over the same rows, and the counter reports the
        // size of the last result.
        auto r = keyframes::select_key_frames(*l.pool, "L");
        if (!r.ok()) die(r.error().display());
        kept = r->size();
        benchmark::DoNotOptimize(r->data());
    }
    state.counters["key_frames"] = static_cast<double>(kept);
}

void BM_Floor_SelectKeyFrames(benchmark::State& state) {
    auto& l = lecture();
    {
        // Runs before the connection below is acquired, because the selection needs the pool's
        // only one. It also fills is_key_frame even when this benchmark runs alone.
        auto r = keyframes::select_key_frames(*l.pool, "L");  // the flags the floor writes
        if (!r.ok()) die(r.error().display());
    }
    auto conn = l.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        // The statements are compiled once, outside the timed loop, and reused; the flag tells
        // SQLite that they will be kept for long.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            die(sqlite3_errmsg(db));
        return st;
    };
    sqlite3_stmt* all = prepare(
        "SELECT id, file_path, captured_at, phash FROM screenshots WHERE lecture_id = ? ORDER BY captured_at ASC");
    // Sorted like the first SELECT, so that chosen[i] is the flag of the row whose id lands in
    // ids[i]. The update loop depends on this match.
    sqlite3_stmt* flags = prepare("SELECT is_key_frame FROM screenshots WHERE lecture_id = 'L' ORDER BY captured_at");
    sqlite3_stmt* update = prepare("UPDATE screenshots SET is_key_frame = ? WHERE id = ?");
    sqlite3_stmt* keys = prepare(
        "SELECT id, file_path, captured_at, is_key_frame, change_reason FROM screenshots "
        "WHERE lecture_id = ? AND is_key_frame = 1 ORDER BY captured_at ASC");
    std::vector<int> chosen;
    while (sqlite3_step(flags) == SQLITE_ROW) chosen.push_back(sqlite3_column_int(flags, 0));
    sqlite3_finalize(flags);
    std::vector<std::string> ids;
    for (auto _ : state) {
        ids.clear();
        std::size_t touched = 0;
        sqlite3_bind_text(all, 1, "L", 1, SQLITE_STATIC);
        while (sqlite3_step(all) == SQLITE_ROW) {
            // Copied, because the column's pointer is no longer valid after the next step.
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(all, 0)));
            // The sum has no meaning of its own; it makes the loop read each column and gives the
            // optimizer a result to keep.
            touched += static_cast<std::size_t>(sqlite3_column_bytes(all, 1)) +
                       static_cast<std::size_t>(sqlite3_column_int64(all, 2)) +
                       static_cast<std::size_t>(sqlite3_column_bytes(all, 3));
        }
        // A statement must be reset before it can be bound again, as happens at the top of the
        // next iteration.
        sqlite3_reset(all);
        // Takes the write lock at the start and lets all 2,000 updates share one commit.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sqlite3_bind_int(update, 1, chosen[i]);
            // SQLITE_STATIC means that SQLite keeps the pointer without copying, so ids must not
            // change until the step is done.
            sqlite3_bind_text(update, 2, ids[i].data(), static_cast<int>(ids[i].size()), SQLITE_STATIC);
            if (sqlite3_step(update) != SQLITE_DONE) die(sqlite3_errmsg(db));
            sqlite3_reset(update);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
        // Runs after the commit, so it reads back the flags just written.
        sqlite3_bind_text(keys, 1, "L", 1, SQLITE_STATIC);
        while (sqlite3_step(keys) == SQLITE_ROW) {
            touched += static_cast<std::size_t>(sqlite3_column_bytes(keys, 0)) +
                       static_cast<std::size_t>(sqlite3_column_bytes(keys, 1)) +
                       static_cast<std::size_t>(sqlite3_column_int64(keys, 2));
        }
        sqlite3_reset(keys);
        benchmark::DoNotOptimize(touched);
    }
    // Finalized here, while the connection they were prepared on is still held.
    sqlite3_finalize(all);
    sqlite3_finalize(update);
    sqlite3_finalize(keys);
}

BENCHMARK(BM_AverageHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectKeyFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_SelectKeyFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(
        argc, argv, {{"BM_AverageHash", "BM_Floor_Decode"}, {"BM_SelectKeyFrames", "BM_Floor_SelectKeyFrames"}});
}
