/*
 * Gathers a lecture's rows and image files into one LectureMaterials value and renders text from
 * it. Loading queries the lecture, the transcripts and the frames, reads the chosen images, then
 * fetches the scratchpad, all while holding one connection. The payload and the content flags are
 * computed from the loaded value alone. The one-question summary loads the same value but writes
 * its own, simpler text before it calls the model.
 */
#include "services/pipeline/context.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <system_error>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "platform/text/case.hpp"
#include "services/ai/service.hpp"
#include "services/lecture_content/media.hpp"

namespace lumora::pipeline {

namespace {

// One screenshot row before its file is read.
struct FrameRow {
    ContextFrame frame;
    // Kept beside the frame because ContextFrame has no path; it is dropped once the images are
    // read.
    std::string file_path;
};

// Gives a database error the Internal kind and keeps its message, so loading fails with one kind
// of error.
AppError internal_of(const AppError& e) { return AppError::internal(e.message()); }

// Every row of one of the two screenshot queries; a failure counts as no rows.
std::vector<FrameRow> frame_rows(db::Connection& conn, std::string_view sql, const std::string& lecture_id) {
    // The row types follow the SELECT list by position, so both queries must name id, file_path,
    // captured_at, change_reason and ocr_text in this order.
    auto st = conn.prepare(sql);
    st.bind(1, lecture_id);
    auto rows = st.rows<std::optional<std::string>, std::string, std::int64_t, std::optional<std::string>,
                        std::optional<std::string>>();
    std::vector<FrameRow> out;
    if (!rows.ok()) return out;
    out.reserve(rows->size());
    for (auto& [id, path, captured_at, reason, ocr] : *rows)
        out.push_back({ContextFrame{id.value_or(""), captured_at, std::move(reason), std::move(ocr), std::nullopt},
                       std::move(path)});
    return out;
}

// The screenshots when the lecture has no key frames: at most 15, evenly spaced from the first.
std::vector<FrameRow> sample(std::vector<FrameRow> rows) {
    const std::size_t n = rows.size();
    // With 100 rows the step is 100 / 15 = 6 and rows 0, 6, … 84 are taken. Below 15 rows the
    // division gives 0; the floor of 1 is what moves the loop on, otherwise it would take row 0
    // over and over.
    const std::size_t step = std::max<std::size_t>(n / kMaxSampledScreenshots, 1);
    std::vector<FrameRow> out;
    for (std::size_t i = 0; i < n && out.size() < kMaxSampledScreenshots; i += step) out.push_back(std::move(rows[i]));
    return out;
}

// The file a stored path names: absolute as it stands; relative under the default root's
// Data, or the current root's when only that one holds it.
std::string file_to_read(const FrameFiles& files, const std::string& stored) {
    // Only chooses a path; the scope and size limits are applied by the read that follows. When
    // neither Data folder holds the file, the default one is returned and that read reports the
    // failure.
    const std::filesystem::path p(stored);
    if (p.is_absolute()) return stored;
    // The error_code overload of exists does not throw: a check that fails counts as a missing
    // file.
    std::error_code ec;
    const auto in_default = files.default_data / p;
    if (files.current_data != files.default_data && !std::filesystem::exists(in_default, ec)) {
        const auto in_current = files.current_data / p;
        if (std::filesystem::exists(in_current, ec)) return in_current.string();
    }
    return in_default.string();
}

void read_images(const FrameFiles& files, std::vector<FrameRow>& rows) {
    // Score: OCR bytes, plus 500 for any change reason (an empty one too); the 12 best by a
    // stable sort, so the earlier frame wins a tie.
    std::vector<std::pair<std::uint64_t, std::size_t>> scored;
    scored.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& f = rows[i].frame;
        // A frame with a change reason and 300 bytes of text scores 800 and goes before one with
        // 700 bytes and no reason. Size is in bytes, so non-ASCII text weighs more per character.
        scored.emplace_back((f.ocr_text ? f.ocr_text->size() : 0) + (f.change_reason ? 500u : 0u), i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The choice is marked by index so that `rows` itself is never reordered: the frames must stay
    // in capture order for the text built later.
    std::vector<bool> chosen(rows.size(), false);
    for (std::size_t k = 0; k < scored.size() && k < kMaxImageFrames; ++k) chosen[scored[k].second] = true;

    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!chosen[i]) continue;
        // The choice is already settled here, so a file that cannot be read leaves its place
        // unused and no lower-scored frame moves up.
        auto data = lecture_content::read_file_base64(files.scope, file_to_read(files, rows[i].file_path),
                                                      kMaxFrameFileBytes);
        if (data.ok()) {
            rows[i].frame.image_base64 = std::move(*data);
        } else {
            std::string line = "[ContextBuilder] Failed to read frame " + rows[i].file_path + ": " +
                               data.error().message() + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    }
}

// The set holds views into `s`, which must outlive it. Words are split at white space only, so
// "cat" and "cat," are two words, and a repeated word counts once.
std::set<std::string_view> words_of(std::string_view s) {
    std::set<std::string_view> words;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    while (i < s.size()) {
        // decode moves `i` past the character, so its start is saved first; a word then ends
        // before the white space that closes it.
        const std::size_t at = i;
        const char32_t c = utf8::decode(s, i);
        if (text::is_white_space(c)) {
            if (in_word) words.insert(s.substr(start, at - start));
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            start = at;
        }
    }
    // A last word with no white space after it is added here.
    if (in_word) words.insert(s.substr(start));
    return words;
}

// Shared words divided by all distinct words: "a b c" and "b c d" share 2 of 3 + 3 - 2 = 4, which
// gives 0.5. Two texts without words give 0 and avoid a division by zero.
double jaccard(std::string_view a, std::string_view b) {
    const auto wa = words_of(a);
    const auto wb = words_of(b);
    std::size_t common = 0;
    for (const auto& w : wa) common += wb.count(w);
    const std::size_t all = wa.size() + wb.size() - common;
    return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
}

// A plain, case-sensitive substring search: the needles must be lower case because the caller
// passes lower-cased text.
bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> needles) {
    for (auto n : needles)
        if (haystack.find(n) != std::string_view::npos) return true;
    return false;
}

}  // namespace

FrameFiles frame_files_of(const std::filesystem::path& default_root, const std::filesystem::path& root,
                          const std::optional<std::filesystem::path>& database) {
    std::vector<std::filesystem::path> roots{default_root};
    // When both roots are the same, it is listed once and the two Data paths are equal, which
    // makes file_to_read skip its second lookup.
    if (root != default_root) roots.push_back(root);
    return {storage::media_scope_of(roots, database), default_root / "Data", root / "Data"};
}

FrameFiles frame_files(const storage::StorageHost& host, db::Pool& pool) {
    const auto paths = host.paths();
    auto scope = storage::media_scope(host, &pool);
    if (!scope.ok()) return frame_files_of(paths.default_root, paths.root, std::nullopt);
    return {std::move(*scope), paths.default_root / "Data", paths.root / "Data"};
}

AppResult<LectureMaterials> load_lecture_context(db::Pool& pool, const FrameFiles& files,
                                                 const std::string& lecture_id) {
    auto acquired = pool.acquire();
    if (!acquired.ok()) return Err{internal_of(acquired.error())};
    db::Connection& conn = **acquired;

    LectureMaterials m;
    m.lecture_id = lecture_id;
    {
        auto st = conn.prepare("SELECT title, duration_ms, course FROM lectures WHERE id = ?");
        st.bind(1, lecture_id);
        auto row = st.first_row<std::string, std::int64_t, std::optional<std::string>>();
        // Two layers are checked: a failed query first, then a query that worked but found no
        // lecture.
        if (!row.ok()) return Err{internal_of(row.error())};
        if (!*row) return Err{AppError::internal("Lecture " + lecture_id + " not found")};
        std::tie(m.title, m.duration_ms, m.course) = std::move(**row);
    }
    {
        auto st = conn.prepare("SELECT content, model_used FROM transcripts WHERE lecture_id = ? ORDER BY generated_at ASC");
        st.bind(1, lecture_id);
        auto rows = st.rows<std::string, std::optional<std::string>>();
        if (!rows.ok()) return Err{internal_of(rows.error())};
        for (auto& [content, model] : *rows) m.transcripts.push_back({std::move(content), std::move(model)});
    }

    // One key frame is enough to rule out sampling. A failed key-frame query also looks empty, so
    // the sampled query is tried then too.
    auto rows = frame_rows(conn,
                           "SELECT id, file_path, captured_at, change_reason, ocr_text FROM screenshots "
                           "WHERE lecture_id = ? AND is_key_frame = 1 ORDER BY captured_at ASC",
                           lecture_id);
    if (rows.empty())
        rows = sample(frame_rows(conn,
                                 "SELECT id, file_path, captured_at, change_reason, ocr_text FROM screenshots "
                                 "WHERE lecture_id = ? ORDER BY captured_at ASC",
                                 lecture_id));
    // Must run before the frames are moved out, since the paths live only in `rows`.
    read_images(files, rows);
    m.frames.reserve(rows.size());
    for (auto& r : rows) m.frames.push_back(std::move(r.frame));

    {
        // The earliest scratchpad row, should there be several.
        auto st = conn.prepare(
            "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ? AND artifact_type = 'live_scratchpad' "
            "ORDER BY rowid");
        st.bind(1, lecture_id);
        if (auto row = st.first_row<std::string>(); row.ok() && *row) m.live_scratchpad = std::move(**row);
    }
    // The payload follows these two flags, not the lists, so they are set once loading is done.
    // Frames without any OCR text still set include_visual, and the visual heading then stands
    // with nothing under it.
    m.include_transcript = !m.transcripts.empty();
    m.include_visual = !m.frames.empty();
    return m;
}

std::string build_lecture_text_payload(const LectureMaterials& m) {
    std::string out;
    bool first = true;
    // Lines joined by "\n", nothing after the last.
    const auto line = [&](std::initializer_list<std::string_view> pieces) {
        // The break goes before each line but the first, so an empty call adds one "\n". Title
        // "A", no course and 150000 ms give "# Lecture: A\nDuration: ~2 minutes\n" before the
        // sections; the minutes are cut, not rounded.
        if (!first) out += '\n';
        first = false;
        for (auto p : pieces) out += p;
    };
    line({"# Lecture: ", m.title});
    if (m.course) line({"Course: ", *m.course});
    line({"Duration: ~", std::to_string(m.duration_ms / 60000), " minutes"});
    line({});
    // A blank note is left out together with its heading and instruction.
    if (m.live_scratchpad && !text::is_blank(*m.live_scratchpad)) {
        line({"## User's Live Scratchpad Notes"});
        line({"CRITICAL INSTRUCTION: The user took these manual shorthand notes during the meeting. YOU MUST "
              "prioritize these topics and BOLD them in your final summary."});
        line({*m.live_scratchpad});
        line({});
    }
    if (m.include_transcript) {
        line({"## Transcript"});
        for (const auto& t : m.transcripts) line({t.content});
        line({});
    }
    if (m.include_visual) {
        line({"## Visual Content (OCR from key frames)"});
        for (const auto& f : m.frames) {
            if (!f.ocr_text || text::is_blank(*f.ocr_text)) continue;
            line({"[Frame at ", std::to_string(f.captured_at), "ms \u2014 ",
                  f.change_reason ? std::string_view(*f.change_reason) : std::string_view("unknown"), "]"});
            line({*f.ocr_text});
            line({});
        }
    }
    return out;
}

// Each text is compared with the last kept text, not with its direct neighbour, so small changes
// add up over dropped frames until one is kept.
std::vector<ContextFrame> select_distinct_frames(const std::vector<ContextFrame>& frames) {
    std::vector<ContextFrame> kept;
    std::optional<std::string> baseline;
    for (const auto& f : frames) {
        // Lower-casing serves the comparison only; the copies keep their text as stored.
        std::string text = text::to_lower(text::trim_white_space(f.ocr_text.value_or("")));
        if (text.empty()) {
            kept.push_back(f);
        } else if (!baseline) {
            kept.push_back(f);
            // Frames without text never reach this point, so they leave the baseline as it was.
            baseline = std::move(text);
        } else if (jaccard(*baseline, text) <= 0.85) {
            kept.push_back(f);
            baseline = std::move(text);
        }
    }
    return kept;
}

records::LectureContext lecture_context_of(const LectureMaterials& m) {
    records::LectureContext c;
    c.textPayload = build_lecture_text_payload(m);
    // Counts frames, including those whose image was not loaded.
    c.imageCount = m.frames.size();
    const std::string lower = text::to_lower(c.textPayload);
    // The search covers the whole payload, so the title, course and notes can set a flag as well
    // as the transcript or slides. One marker is enough.
    c.hasCode = contains_any(lower, {"def ", "function ", "class ", "import ", "return ", "```"});
    c.hasFormula = contains_any(lower, {"\u222b", "\u2211", "\u2202", "\u221a", "d/dx", "="});
    c.hasDiagram = contains_any(lower, {"diagram", "flowchart", "architecture"});
    c.hasTable = contains_any(lower, {"table", "row", "column"});
    c.hasGraph = contains_any(lower, {"graph", "axis", "plot", "chart"});
    return c;
}

AppResult<std::string> multimodal_summary(db::Pool& pool, const FrameFiles& files, const std::string& lecture_id,
                                          const std::string& prompt, const std::string& system_instruction) {
    LUMORA_TRY(auto m, load_lecture_context(pool, files, lecture_id));
    std::string content;
    for (const auto& t : m.transcripts) content += t.content + "\n\n";
    if (m.transcripts.empty()) content = "No transcript available.\n\n";
    if (!m.frames.empty()) {
        content += "\n\n--- SLIDE TEXT (OCR) ---\n";
        std::size_t number = 0;
        for (const auto& f : m.frames) {
            // Counted before the blank test, so numbers follow the frame's place: if the second of
            // three has no text, the output names Slide 1 and Slide 3.
            ++number;
            if (!f.ocr_text || text::is_blank(*f.ocr_text)) continue;
            content += "Slide " + std::to_string(number) + ":\n" + *f.ocr_text + "\n\n";
        }
    }
    std::vector<ai::MediaPart> media;
    // Moving the images out avoids copying large strings; `m` is local and its text is already in
    // `content`.
    for (auto& f : m.frames)
        if (f.image_base64) media.push_back({std::move(*f.image_base64), "image/png"});
    const std::string final_prompt = prompt + "\n\nMeeting Content:\n" + content;
    return ai::generate_multimodal_with_fallback(final_prompt, system_instruction, media, pool);
}

}  // namespace lumora::pipeline
