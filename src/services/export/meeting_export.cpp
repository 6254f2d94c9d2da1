/*
 * Gathers what the database holds about one lecture, turns it into Markdown and leaves it in an
 * export folder. The meeting export reads its switch and folder from the database, builds the
 * whole text in memory and only then picks a file name, so a failed query leaves no empty file
 * behind. The lecture export works from a settings snapshot passed in and hands the building and
 * writing to write_lecture_markdown_export. The first reports what went wrong, while the second
 * turns each failure into an empty answer. They share no state beyond the pool.
 */
#include "services/export/meeting_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/white_space.hpp"
#include "services/export/files.hpp"
#include "services/export/markdown.hpp"
#include "services/export/names.hpp"
#include "services/lecture_content/notes.hpp"
#include "services/lecture_content/transcripts.hpp"
#include "services/library/lecture_query.hpp"
#include "services/settings/store.hpp"

namespace lumora::exports {

namespace fs = std::filesystem;

namespace {

// Used for the destination check, the claim of a name and the write alike, so the three reach the
// caller as Internal errors with one prefix, whatever kind they had before.
AppError write_failure(const AppError& e) {
    return AppError::internal("Failed to write markdown file: " + e.message());
}

// The action_items rows' contents as stored, each followed by a blank line.
AppResult<std::string> action_items_text(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ?1 AND artifact_type = 'action_items' "
        "ORDER BY rowid");
    st.bind(1, lecture_id);
    std::string text;
    // A column that can't be read is handed back as the callback's error instead of being skipped,
    // so an incomplete list isn't passed off as the full one.
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto content, row.get<std::string>(0));
        text.append(content).append("\n\n");
        return {};
    }));
    return text;
}

// A heading never stands without text. The text keeps its own trailing blank line and gets one
// more: action items "A" and "B" arrive as "A\n\nB\n\n" and end in four line feeds.
void section(std::string& doc, std::string_view heading, const std::string& text) {
    if (text.empty()) return;
    doc.append("## ").append(heading).append("\n\n").append(text).append("\n\n");
}

// `folder` has a meaning only while `on` is true; the default value stands for "no export".
struct Settings {
    bool on = false;
    std::string folder;
};

// Counts the unnumbered first name too, so the last one tried ends in " (1000)".
constexpr unsigned kMaxCopies = 1000;

// Whether the file at `file` begins with `head`: a regular file, opened without following a
// link or blocking.
bool begins_with(const fs::path& file, std::string_view head) {
    // Without O_NONBLOCK, opening a FIFO of this name would wait until some process opened it for
    // writing.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::string got(head.size(), '\0');
    std::size_t have = 0;
    // The type is taken from the open descriptor, not the path, so it belongs to the very file
    // that is read below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // read may deliver less than asked for, so it is repeated until `head` is covered or the
        // file ends.
        while (have < got.size()) {
            const ssize_t n = ::read(fd, got.data() + have, got.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    // A shorter file doesn't match. That includes the empty file another export has just claimed,
    // so a parallel run moves on to the next number.
    return have == head.size() && got == head;
}

// The meeting's own file in `folder`: the first name (meeting_file_name, copy 1, 2, …) that is
// free, claimed by creating it empty and exclusively, or whose file begins with `head` (this
// meeting's front matter, title and date: an export of the same meeting again replaces it).
// `claimed` tells a new empty file, to be removed when the write fails. Errors: a NUL in the
// title or date ("path contains NUL"), the OS text of a failed claim, every name taken.
AppResult<fs::path> own_file(const fs::path& folder, const records::Lecture& lecture, std::string_view head,
                             bool& claimed) {
    for (unsigned copy = 1; copy <= kMaxCopies; ++copy) {
        const auto name = meeting_file_name(lecture.createdAt, lecture.title, copy);
        if (!name) return Err{AppError::io("path contains NUL")};
        const fs::path file = folder / *name;
        // O_CREAT with O_EXCL tests and creates in one step; a separate existence test would let
        // two exports pick the same name.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            claimed = true;
            return file;
        }
        // errno has to be looked at before begins_with, whose own calls may change it. A symbolic
        // link at this name also gives EEXIST, then fails begins_with and is passed over.
        if (errno != EEXIST) return Err{AppError::io_errno(errno)};
        // Two meetings "Algebra" created at 2024-05-01T09:00 and 2024-05-01T14:00 both want
        // "2024-05-01 - Algebra.md". The second finds another date line there and takes
        // "2024-05-01 - Algebra (2).md"; exported again, it fails on the first name and matches
        // its own on the second.
        if (begins_with(file, head)) return file;
    }
    return Err{AppError::io("every file name of this meeting is taken")};
}

AppResult<Settings> read_switch(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto flag, settings::read_setting(*conn, "auto_export_markdown"));
    // A missing row compares unequal as well, and so do "TRUE" and "1".
    if (flag != std::optional<std::string>("true")) return Settings{};
    LUMORA_TRY(auto folder, settings::read_setting(*conn, "markdown_export_path"));
    if (!folder || text::is_blank(*folder)) return Settings{};
    return Settings{true, std::move(*folder)};
}

}  // namespace

AppResult<std::optional<fs::path>> auto_export_meeting_markdown(db::Pool& pool, const storage::MediaScope& scope,
                                                                const std::string& lecture_id) {
    LUMORA_TRY(auto setting, read_switch(pool));
    if (!setting.on) return std::optional<fs::path>{};
    // Comes before the folder is created, so a refused path leaves no new directory.
    if (auto checked = check_destination(setting.folder, scope); !checked.ok())
        return Err{write_failure(checked.error())};
    const fs::path folder(setting.folder);
    std::error_code ec;
    // exists answers false when the path can't be examined; create_directories then runs into the
    // same obstacle and supplies the error text.
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return Err{AppError::internal("Failed to create export directory: " + AppError::io(ec).message())};
    }

    LUMORA_TRY(auto lecture, library::get_lecture(pool, lecture_id));
    if (!lecture) return Err{AppError::internal("Lecture not found")};
    LUMORA_TRY(auto transcript, lecture_content::transcript_text(pool, lecture_id));
    LUMORA_TRY(auto summary, lecture_content::get_latest_summary(pool, lecture_id));
    LUMORA_TRY(auto note, lecture_content::latest_note(pool, lecture_id));
    LUMORA_TRY(auto actions, action_items_text(pool, lecture_id));

    // Title and date must stay the first two keys, directly before tags: own_file compares these
    // bytes with existing files. Changing their order or quoting would make earlier exports look
    // like other meetings and start numbered copies. yaml_quoted escapes line feeds, so a title
    // can't contain the "\ntags: " that ends the compared part.
    std::string doc = "---\ntitle: " + yaml_quoted(lecture->title) + "\ndate: " + yaml_date(lecture->createdAt) +
                      "\ntags: [meeting, lumora]\n---\n\n# " + lecture->title + "\n\n";
    section(doc, "Summary", summary.value_or(""));
    section(doc, "Action Items", actions);
    section(doc, "Notes", note.value_or(""));
    // Every piece followed by a blank line: the joined text plus one more.
    section(doc, "Transcript", transcript ? *transcript + "\n\n" : std::string());

    LUMORA_TRY(auto shots, read_screenshot_paths(pool, lecture_id));
    // Copies files, so it runs after the last query; a failing one leaves `assets` untouched.
    const auto links =
        place_screenshots(shots, {.assets = folder / "assets", .data_dir = data_folder(pool), .scope = scope});
    if (!links.empty()) {
        doc += "## Visuals\n\n";
        for (const auto& link : links) doc += "![Screenshot](" + link + ")\n\n";
    }

    // The front matter up to the date names the meeting: title and creation time.
    const std::string head = doc.substr(0, doc.find("\ntags: ") + 1);
    bool claimed = false;
    auto file = own_file(folder, *lecture, head, claimed);
    if (!file.ok()) return Err{write_failure(file.error())};
    if (auto written = write_whole_file(file->native(), doc, scope); !written.ok()) {
        // A file from an earlier export was not claimed by this call and must not be deleted here.
        if (claimed) {
            // A separate error code, whose value is dropped: the caller gets the write's error,
            // not the removal's.
            std::error_code ec;
            fs::remove(*file, ec);
        }
        return Err{write_failure(written.error())};
    }
    return std::optional<fs::path>(*file);
}

std::optional<fs::path> auto_export_lecture_markdown(db::Pool& pool, const storage::MediaScope& scope,
                                                     const std::string& lecture_id,
                                                     const records::AppSettings& settings,
                                                     const std::optional<fs::path>& documents) {
    if (!settings.autoExportMarkdown) return std::nullopt;
    fs::path folder;
    if (!settings.markdownExportPath.empty())
        folder = settings.markdownExportPath;
    else if (documents)
        folder = *documents / "LUMORA" / "Exports";
    else
        return std::nullopt;
    // The title is needed to form the path, so an unknown lecture ends here before any folder is
    // created. The name depends on the title alone, without numbering.
    auto title = read_lecture_title(pool, lecture_id);
    if (!title.ok()) return std::nullopt;
    const fs::path file = folder / lecture_file_name(*title);
    if (!write_lecture_markdown_export(pool, scope, lecture_id, file.native()).ok()) return std::nullopt;
    std::fprintf(stderr, "[QueueWorker] Auto-exported markdown to %s\n", file.c_str());
    return file;
}

}  // namespace lumora::exports
