/*
 * Builds a lecture's Markdown document from its database rows and writes it to a file. The
 * lecture's own row must be readable, while a failed read of another part just drops that section.
 * Sections are appended to one string in a fixed order, ending with screenshot links. Producing
 * those links can also copy image files, so building the document with an output path touches the
 * disk before the document itself is written.
 */
#include "services/export/markdown.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/export/files.hpp"
#include "services/lecture_content/notes.hpp"
#include "services/lecture_content/transcripts.hpp"

namespace lumora::exports {

namespace fs = std::filesystem;

namespace {

std::string upper_case(std::string_view text) {
    // Goes through UTF-16 for full Unicode case mapping, so "ß" becomes "SS". The root locale
    // keeps headings the same on every machine; under a Turkish locale "i" would become a dotted
    // capital.
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Strings appear without quotes or escapes; other values as compact JSON, so a nested list reads
// [1,2].
std::string value_text(const json::Value& v) {
    return v.is_string() ? v.get_ref<const std::string&>() : json::to_compact(v);
}

struct LectureHead {
    std::string title;
    // Empty only for NULL: a stored empty string still gets its line in the document.
    std::optional<std::string> course, semester, teacher;
};

AppResult<LectureHead> read_head(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT title, course, semester, teacher FROM lectures WHERE id = ?1");
    st.bind(1, lecture_id);
    using Text = std::optional<std::string>;
    LUMORA_TRY(auto row, (st.first_row<std::string, Text, Text, Text>()));
    // No row means an unknown lecture, and this error stops the whole export.
    if (!row) return Err{AppError::db_no_rows()};
    auto& [title, course, semester, teacher] = *row;
    return LectureHead{std::move(title), std::move(course), std::move(semester), std::move(teacher)};
}

using Artifact = std::tuple<std::string, std::string>;  // type, content_json

// Grouped by type in byte order, each type's rows as stored: the order of the schema's
// (lecture_id, artifact_type) index, stated here.
AppResult<std::vector<Artifact>> read_artifacts(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT artifact_type, content_json FROM lecture_artifacts WHERE lecture_id = ?1 "
        "ORDER BY artifact_type, rowid");
    st.bind(1, lecture_id);
    return st.rows<std::string, std::string>();
}

// Turns a failed read into an empty optional or an empty list, which the callers treat exactly
// like a part that does not exist. The error is dropped here, so use it only for optional
// sections.
template <class T>
T value_or_empty(AppResult<T>&& r) {
    return r.ok() ? std::move(r).value() : T{};
}

}  // namespace

// rowid settles equal captured_at values, so the screenshots keep one order from export to export.
AppResult<std::vector<std::string>> read_screenshot_paths(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st =
        conn->prepare("SELECT file_path FROM screenshots WHERE lecture_id = ?1 ORDER BY captured_at ASC, rowid ASC");
    st.bind(1, lecture_id);
    return st.rows<std::string>();
}

// Stored relative paths are resolved against the folder that holds the database file.
fs::path data_folder(const db::Pool& pool) { return pool.path().parent_path(); }

AppResult<std::string> read_lecture_title(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT title FROM lectures WHERE id = ?1");
    st.bind(1, lecture_id);
    LUMORA_TRY(auto title, st.first_row<std::string>());
    if (!title) return Err{AppError::db_no_rows()};
    return std::move(*title);
}

std::string load_full_transcript(db::Pool& pool, const std::string& lecture_id) {
    auto text = lecture_content::transcript_text(pool, lecture_id);
    // The first test covers a failed read, the second a lecture without text; both give an empty
    // string, and the caller then omits the section.
    return text.ok() && *text ? std::move(**text) : std::string();
}

// Type "key_terms" with {"a":1} gives "### KEY TERMS", a blank line, then "**a**: 1". An array
// becomes a bullet list and a string plain text.
std::string render_artifact(std::string_view type, std::string_view content_json) {
    std::string heading(type);
    for (char& c : heading) {
        if (c == '_') c = ' ';
    }
    std::string out = "### " + upper_case(heading) + "\n\n";
    auto parsed = json::parse(content_json);
    if (!parsed.ok()) {
        // Content that is not valid JSON is shown as stored rather than lost.
        out.append(content_json).append("\n\n");
        return out;
    }
    const json::Value& v = *parsed;
    if (v.is_object()) {
        for (const auto& [name, member] : v.items()) out += "**" + name + "**: " + value_text(member) + "\n\n";
    } else if (v.is_array()) {
        for (const auto& element : v) out += "- " + value_text(element) + "\n";
        out += "\n";
    } else if (v.is_string()) {
        out += v.get_ref<const std::string&>() + "\n\n";
    } else {
        // Numbers, booleans and null keep their stored spelling instead of being written anew from
        // the parsed value.
        out.append(content_json).append("\n\n");
    }
    return out;
}

AppResult<std::string> build_lecture_markdown(db::Pool& pool, const storage::MediaScope& scope,
                                              const std::string& lecture_id,
                                              const std::optional<fs::path>& output_path) {
    // Read first, so an unknown lecture fails before any screenshot is copied.
    LUMORA_TRY(auto head, read_head(pool, lecture_id));
    const std::string transcript = load_full_transcript(pool, lecture_id);
    const auto summary = value_or_empty(lecture_content::get_latest_summary(pool, lecture_id));
    const auto note = value_or_empty(lecture_content::latest_note(pool, lecture_id));

    std::string md = "# " + head.title + "\n\n";
    // Two spaces before the line break make a hard break in Markdown; without them the three
    // fields would run together in one paragraph.
    if (head.course) md += "**Course:** " + *head.course + "  \n";
    if (head.semester) md += "**Semester:** " + *head.semester + "  \n";
    if (head.teacher) md += "**Teacher:** " + *head.teacher + "  \n";
    md += "\n";
    if (summary) md += "## Summary\n\n" + *summary + "\n\n";
    if (note) md += "## Notes\n\n" + *note + "\n\n";

    const auto artifacts = value_or_empty(read_artifacts(pool, lecture_id));
    if (!artifacts.empty()) {
        md += "## Artifacts\n\n";
        for (const auto& [type, content] : artifacts) md += render_artifact(type, content);
    }
    if (!transcript.empty()) md += "## Transcript\n\n" + transcript + "\n";

    const auto shots = value_or_empty(read_screenshot_paths(pool, lecture_id));
    if (!shots.empty()) {
        md += "## Visuals\n\n";
        // Without an output path assets stays unset, so nothing is copied and the links are the
        // stored paths.
        ScreenshotPlacement where{.assets = std::nullopt, .data_dir = data_folder(pool), .scope = scope};
        if (output_path) {
            const fs::path parent = output_path->parent_path();
            // "/out/a.md" gives "/out/assets". The test excludes an empty path and a bare root,
            // which is its own parent.
            if (!output_path->empty() && parent != *output_path) where.assets = parent / "assets";
        }
        for (const auto& link : place_screenshots(shots, where)) md += "![Screenshot](" + link + ")\n\n";
    }
    return md;
}

AppResult<void> write_lecture_markdown_export(db::Pool& pool, const storage::MediaScope& scope,
                                              const std::string& lecture_id, std::string_view output_path) {
    // Must come before the build, which may create the assets folder and copy images beside the
    // destination; a refused path would otherwise leave them there.
    LUMORA_CHECK(check_destination(output_path, scope));
    const fs::path path(output_path);
    LUMORA_TRY(auto md, build_lecture_markdown(pool, scope, lecture_id, path));
    return write_with_folders(output_path, md, scope);
}

}  // namespace lumora::exports
