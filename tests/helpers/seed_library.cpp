// Test helper: seeds a library into the database at DB (created and migrated when new) with
// test::seed_library, before a browser test or benchmark starts the program on it.
//
//   lumora_seed_library DB [lectures=N] [folders=N] [tags=N] [tags_per_lecture=N]
//                          [pinned_every=N] [archived_every=N] [trashed_every=N] [screenshots=N]
//                          [summaries=N] [videos=N] [study=N] [screenshot_dir=DIR]
//                          [summary_file=FILE]
//
// screenshots=N gives each of the N newest lectures one screenshot: a 1x1 PNG in the Data
// folder's screenshots/ beside DB, and its row. summaries=N gives each of the N newest lectures
// the summary kSummary (Markdown with a recording time in it), or the text of summary_file=FILE
// when given. videos=N sets the video path of
// the N newest lectures to the Data folder's videos/{id}.webm (the file the program's
// save_video_chunk writes; the test writes it). study=N gives each of the N newest lectures the
// flashcards kCards (created a second apart, in that order) and the quiz questions kQuestions.
// screenshot_dir=DIR gives the newest lecture one screenshot row for each .png file in DIR, by
// name, captured a minute apart; the files stay where they are (DIR should lie in the Data
// folder, where the program reads media). Prints the number of lectures written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "database/init.hpp"
#include "support/library_fixture.hpp"

namespace {

// A 1x1 PNG.
constexpr unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x64, 0xf8, 0xcf, 0x50, 0x0f, 0x00, 0x03, 0x86, 0x01, 0x80,
    0x5a, 0x34, 0x7d, 0x6b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

lumora::AppResult<void> write_screenshots(lumora::db::Pool& pool, const std::filesystem::path& database,
                                          const std::vector<std::string>& ids, std::size_t count) {
    using namespace lumora;
    // The folder comes from the database path: for DB /tmp/data/app.db the pictures go to
    // /tmp/data/screenshots. It is created before the loop, so it exists even when count is 0, and
    // an existing folder is no error.
    const auto folder = database.parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    LUMORA_TRY(auto conn, pool.acquire());
    for (std::size_t k = 0; k < count && k < ids.size(); ++k) {
        // Counts back from the end of ids, where the newest lectures are: with five ids, k = 0
        // takes index 4 and k = 1 index 3. The k < ids.size() test in the loop keeps the unsigned
        // subtraction from wrapping, both for an empty list and for a count larger than the
        // library.
        const std::string& id = ids[ids.size() - 1 - k];
        const auto file = folder / (id + ".png");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its row is inserted. kPixel is an array, so sizeof gives its full byte
        // count.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
        // The row id is "shot-" plus the lecture id, while write_screenshot_rows puts an index
        // between the two. The newest lecture can therefore have rows from both functions without
        // their ids meeting.
        LUMORA_CHECK(conn->prepare("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES (?, ?, ?, ?)")
                         .bind(1, "shot-" + id)
                         .bind(2, id)
                         .bind(3, file.string())
                         .bind(4, std::int64_t{1'704'067'200'000})
                         .execute());
    }
    return {};
}

constexpr const char* kSummary = "## Overview\n\nThe recording opens at [0:01] with the test card.";

// Gives the same text to each chosen lecture, under an id made from the lecture's own. The caller
// passes kSummary or the contents of the summary file; an empty text is stored as it is.
lumora::AppResult<void> write_summaries(lumora::db::Pool& pool, const std::vector<std::string>& ids, std::size_t count,
                                        const std::string& text) {
    using namespace lumora;
    LUMORA_TRY(auto conn, pool.acquire());
    for (std::size_t k = 0; k < count && k < ids.size(); ++k) {
        const std::string& id = ids[ids.size() - 1 - k];
        LUMORA_CHECK(conn->prepare("INSERT INTO summaries (id, lecture_id, content) VALUES (?, ?, ?)")
                         .bind(1, "summary-" + id)
                         .bind(2, id)
                         .bind(3, text)
                         .execute());
    }
    return {};
}

// Changes rows that seed_library has already written and inserts none, so it has to run after it:
// an UPDATE whose id matches no lecture changes nothing. It creates neither the videos folder nor
// the file.
lumora::AppResult<void> write_video_paths(lumora::db::Pool& pool, const std::filesystem::path& database,
                                          const std::vector<std::string>& ids, std::size_t count) {
    using namespace lumora;
    LUMORA_TRY(auto conn, pool.acquire());
    for (std::size_t k = 0; k < count && k < ids.size(); ++k) {
        const std::string& id = ids[ids.size() - 1 - k];
        // For DB /tmp/data/app.db and lecture id x this gives /tmp/data/videos/x.webm. A relative
        // DB argument gives a relative path in the row.
        const auto file = database.parent_path() / "videos" / (id + ".webm");
        LUMORA_CHECK(
            conn->prepare("UPDATE lectures SET video_path = ? WHERE id = ?").bind(1, file.string()).bind(2, id).execute());
    }
    return {};
}

struct SeedCard {
    const char* question;
    const char* answer;
    const char* difficulty;
};
// The position in this array becomes part of the row id and the number of seconds in created_at,
// so reordering the cards changes both.
constexpr SeedCard kCards[] = {
    {"What divides cells?", "Mitosis", "medium"},
    {"Powerhouse of the cell?", "Mitochondria", "easy"},
    {"Where is DNA kept?", "In the nucleus", "hard"},
};

struct SeedQuestion {
    const char* type;
    const char* question;
    const char* answer_key;
    const char* options;  // the stored text; nullptr for NULL
};
// The three rows cover three forms of options: a JSON array, the four-letter text null, and a real
// SQL NULL. The last two differ in the database, so "null" and nullptr are not interchangeable
// here.
constexpr SeedQuestion kQuestions[] = {
    {"mcq", "Capital of France?", "B", R"(["Lyon","Paris","Nice"])"},
    {"fill_blank", "The sky is ___", "blue; azure", "null"},
    {"true_false", "Cells divide by mitosis.", "True", nullptr},
};

// Writes the cards and then the questions of one lecture before going on to the next older one.
// With count = 2 and at least two lectures, that makes six flashcard rows and six quiz rows.
lumora::AppResult<void> write_study(lumora::db::Pool& pool, const std::vector<std::string>& ids, std::size_t count) {
    using namespace lumora;
    LUMORA_TRY(auto conn, pool.acquire());
    for (std::size_t k = 0; k < count && k < ids.size(); ++k) {
        const std::string& id = ids[ids.size() - 1 - k];
        for (std::size_t c = 0; c < std::size(kCards); ++c) {
            // SQLite's datetime adds the modifier bound as parameter 6 to the fixed start, so card
            // 2 gets "+2 seconds" and a time ending in 00:00:02. Distinct times let a query
            // ordered by created_at return the cards in array order.
            LUMORA_CHECK(conn->prepare("INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, created_at) "
                                       "VALUES (?, ?, ?, ?, ?, datetime('2024-01-01 00:00:00', ?))")
                             .bind(1, "card-" + std::to_string(c) + "-" + id)
                             .bind(2, id)
                             .bind(3, kCards[c].question)
                             .bind(4, kCards[c].answer)
                             .bind(5, kCards[c].difficulty)
                             .bind(6, "+" + std::to_string(c) + " seconds")
                             .execute());
        }
        for (std::size_t q = 0; q < std::size(kQuestions); ++q) {
            // The statement is kept in a variable because its last parameter is bound in one of
            // two ways below, which a single chain of calls could not express.
            auto st = conn->prepare(
                "INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key, options) "
                "VALUES (?, ?, ?, 'medium', ?, ?, ?)");
            st.bind(1, "quiz-" + std::to_string(q) + "-" + id)
                .bind(2, id)
                .bind(3, kQuestions[q].type)
                .bind(4, kQuestions[q].question)
                .bind(5, kQuestions[q].answer_key);
            // A non-null pointer is bound as text, including the word null; the other branch
            // passes a literal nullptr to store SQL NULL.
            if (kQuestions[q].options) st.bind(6, kQuestions[q].options);
            else st.bind(6, nullptr);
            LUMORA_CHECK(st.execute());
        }
    }
    return {};
}

// Unlike write_screenshots, this copies and creates no files: it records pictures that are already
// in dir, all for the newest lecture.
lumora::AppResult<void> write_screenshot_rows(lumora::db::Pool& pool, const std::vector<std::string>& ids,
                                              const std::string& dir) {
    using namespace lumora;
    // An empty dir means the setting was not given. The test on ids is needed as well, because
    // ids.back() below requires a non-empty list.
    if (dir.empty() || ids.empty()) return {};
    std::vector<std::filesystem::path> files;
    // Looks at the top level of dir and does not enter subfolders. The extension is compared
    // exactly, so a.PNG is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
    // directory_iterator promises no order, and the position in files decides both id and capture
    // time, so sorting makes them repeatable. The order is by characters, not by number: 10.png
    // comes before 2.png.
    std::sort(files.begin(), files.end());
    LUMORA_TRY(auto conn, pool.acquire());
    const std::string& id = ids.back();
    for (std::size_t k = 0; k < files.size(); ++k) {
        // The path is made absolute so that the row does not depend on the working directory of
        // the program that reads it. The third file, k = 2, is captured 120'000 ms after the
        // first.
        LUMORA_CHECK(conn->prepare("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES (?, ?, ?, ?)")
                         .bind(1, "shot-" + std::to_string(k) + "-" + id)
                         .bind(2, id)
                         .bind(3, std::filesystem::absolute(files[k]).string())
                         .bind(4, std::int64_t{1'704'067'200'000} + static_cast<std::int64_t>(k) * 60'000)
                         .execute());
    }
    return {};
}

}  // namespace

// Parses all settings before opening the database, so a rejected command line returns 2 without
// creating one. After that, a reported failure returns 1 with its message on stderr.
int main(int argc, char** argv) {
    using namespace lumora;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DB [name=N]...\n", argv[0]);
        return 2;
    }
    // Settings missing from the command line keep the defaults of LibrarySeed; the extras below
    // start at 0 or empty and then add no rows.
    test::LibrarySeed seed;
    std::size_t screenshots = 0;
    std::size_t summaries = 0;
    std::size_t videos = 0;
    std::size_t study = 0;
    std::string screenshot_dir;
    std::string summary = kSummary;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Splits at the first equals sign, so a value may contain more of them:
        // screenshot_dir=/tmp/a=b gives /tmp/a=b.
        const auto eq = arg.find('=');
        if (eq == std::string_view::npos) {
            std::fprintf(stderr, "not name=N: %s\n", argv[i]);
            return 2;
        }
        const std::string name(arg.substr(0, eq));
        // The two settings with text values are taken here and leave the loop body early, before
        // the value is converted to a number.
        if (name == "screenshot_dir") {
            screenshot_dir = std::string(arg.substr(eq + 1));
            continue;
        }
        // Replaces the default text but does not ask for any summaries: without summaries=N the
        // file is read and its text goes unused.
        if (name == "summary_file") {
            std::ifstream in{std::string(arg.substr(eq + 1)), std::ios::binary};
            if (!in) {
                // arg is a view of argv[i], so eq is also an offset into that C string, and the
                // pointer lands on the first character of the value.
                std::fprintf(stderr, "cannot read %s\n", argv[i] + eq + 1);
                return 2;
            }
            summary.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            continue;
        }
        // strtoull needs a terminated string, which a string_view does not promise, hence the
        // copy. A value without leading digits gives 0.
        const std::size_t value = std::strtoull(std::string(arg.substr(eq + 1)).c_str(), nullptr, 10);
        if (name == "lectures") seed.lectures = value;
        else if (name == "folders") seed.folders = value;
        else if (name == "tags") seed.tags = value;
        else if (name == "tags_per_lecture") seed.tags_per_lecture = value;
        else if (name == "pinned_every") seed.pinned_every = value;
        else if (name == "archived_every") seed.archived_every = value;
        else if (name == "trashed_every") seed.trashed_every = value;
        else if (name == "screenshots") screenshots = value;
        else if (name == "summaries") summaries = value;
        else if (name == "videos") videos = value;
        else if (name == "study") study = value;
        else {
            std::fprintf(stderr, "unknown setting: %s\n", name.c_str());
            return 2;
        }
    }
    auto state = db::init_database(argv[1]);
    if (!state.ok()) {
        std::fprintf(stderr, "%s\n", state.error().display().c_str());
        return 1;
    }
    // Has to come before the write steps, which take the ids of the lectures it creates and refer
    // to them in their rows.
    auto seeded = test::seed_library(*state->pool, seed);
    if (!seeded.ok()) {
        std::fprintf(stderr, "%s\n", seeded.error().display().c_str());
        return 1;
    }
    // The steps from here on run in turn, and the first failure ends the program, so later steps
    // are not tried. Rows of earlier steps are not removed here.
    if (auto written = write_screenshots(*state->pool, argv[1], seeded->lecture_ids, screenshots); !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().display().c_str());
        return 1;
    }
    if (auto written = write_summaries(*state->pool, seeded->lecture_ids, summaries, summary); !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().display().c_str());
        return 1;
    }
    if (auto written = write_video_paths(*state->pool, argv[1], seeded->lecture_ids, videos); !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().display().c_str());
        return 1;
    }
    if (auto written = write_study(*state->pool, seeded->lecture_ids, study); !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().display().c_str());
        return 1;
    }
    if (auto written = write_screenshot_rows(*state->pool, seeded->lecture_ids, screenshot_dir); !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().display().c_str());
        return 1;
    }
    // The count is the one thing this function prints to stdout, so a calling script can read the
    // output as a number.
    std::printf("%zu\n", seeded->lecture_ids.size());
    return 0;
}
