/*
 * Builds the page by plain concatenation: fixed HTML pieces alternate with the linked-in style
 * sheet and scripts and, near the end, with three JavaScript literals. magic_link_page reads the
 * title and two artifacts, turns them into literals and hands these to share_page, which inserts
 * them as they are, so all escaping has to happen before that call. The order of the pieces
 * matters: one piece ends inside a tag or statement that the next one closes, and both libraries
 * must stand before the last script, which uses their globals.
 */
#include "services/export/share_page.hpp"

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/export/files.hpp"

extern "C" {
// Each pair gives the first byte of an asset and the position just past its last. The arrays have
// no size here, so the length can come only from the pair. C linkage keeps the symbol names
// unmangled for the linker.
extern const char lumora_export_marked[], lumora_export_marked_end[];
extern const char lumora_export_purify[], lumora_export_purify_end[];
extern const char lumora_export_share_css[], lumora_export_share_css_end[];
}

namespace lumora::exports {
namespace {

// Inline scripts and styles only; nothing may be fetched, framed, submitted or connected to.
constexpr std::string_view kHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="UTF-8">
  <meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; font-src data:; form-action 'none'; base-uri 'none'">
  <meta name="viewport" content="width=device-width, initial-scale=1.0">
  <title>LUMORA Magic Link</title>
  <style>
)html";

constexpr std::string_view kAfterStyle = R"html(
  </style>
  <script>
)html";

constexpr std::string_view kBetweenScripts = R"html(
  </script>
  <script>
)html";

// These rules follow the inlined style sheet, so they win over it at equal specificity. The
// heading and both content boxes start empty; the script after them can find them because they are
// parsed by then. The piece stops in the middle of a statement, where the title's literal must
// follow.
constexpr std::string_view kBody = R"html(
  </script>
  <style>
    body { font-family: 'Inter', sans-serif; background-color: #09090b; color: #fafafa; }
    .glass-panel { background: rgba(24, 24, 27, 0.7); backdrop-filter: blur(16px); border: 1px solid rgba(255, 255, 255, 0.1); }
  </style>
</head>
<body class="min-h-screen p-4 md:p-8">
  <div class="max-w-5xl mx-auto">
    <header class="flex items-center justify-between mb-8 glass-panel p-4 md:p-6 rounded-2xl">
      <div>
        <h1 id="meeting-title" class="text-2xl font-bold bg-clip-text text-transparent bg-gradient-to-r from-indigo-400 to-cyan-400"></h1>
        <p class="text-zinc-400 text-sm mt-1">LUMORA Shared Meeting</p>
      </div>
      <span class="px-3 py-1 bg-indigo-500/10 text-indigo-400 border border-indigo-500/20 rounded-full text-xs font-medium">Magic Link</span>
    </header>
    <div class="grid grid-cols-1 md:grid-cols-3 gap-6">
      <div class="md:col-span-1 space-y-6">
        <div class="glass-panel p-5 rounded-2xl">
          <h2 class="text-lg font-semibold text-white flex items-center gap-2 mb-4">
            <svg class="w-5 h-5 text-cyan-400" fill="none" stroke="currentColor" viewBox="0 0 24 24"><path stroke-linecap="round" stroke-linejoin="round" stroke-width="2" d="M13 10V3L4 14h7v7l9-11h-7z"></path></svg>
            AI Summary
          </h2>
          <div id="summary-content" class="prose prose-invert prose-sm"></div>
        </div>
      </div>
      <div class="md:col-span-2">
        <div class="glass-panel p-5 rounded-2xl h-[600px] flex flex-col">
          <h2 class="text-lg font-semibold text-white flex items-center gap-2 mb-4 border-b border-white/10 pb-4">
            <svg class="w-5 h-5 text-indigo-400" fill="none" stroke="currentColor" viewBox="0 0 24 24"><path stroke-linecap="round" stroke-linejoin="round" stroke-width="2" d="M9 12h6m-6 4h6m2 5H7a2 2 0 01-2-2V5a2 2 0 012-2h5.586a1 1 0 01.707.293l5.414 5.414a1 1 0 01.293.707V19a2 2 0 01-2 2z"></path></svg>
            Interactive Transcript
          </h2>
          <div id="transcript-content" class="overflow-y-auto pr-2 space-y-4 flex-1"></div>
        </div>
      </div>
    </div>
  </div>
  <script>
    const titleText = )html";

constexpr std::string_view kAfterTitle = R"html(;
    const summaryRaw = )html";

constexpr std::string_view kAfterSummary = R"html(;
    const transcriptRaw = )html";

// An array gets one box per element, so each block is parsed as Markdown on its own. Any other
// JSON value is turned into text with String() and rendered as one piece, which is also how a
// stored text that is not JSON appears.
constexpr std::string_view kTail = R"html(;
    const render = (markdown) => DOMPurify.sanitize(marked.parse(markdown));
    document.getElementById('meeting-title').textContent = titleText;
    document.getElementById('summary-content').innerHTML = render(summaryRaw);
    const transcript = document.getElementById('transcript-content');
    if (Array.isArray(transcriptRaw)) {
      for (const block of transcriptRaw) {
        const div = document.createElement('div');
        div.className = 'p-3 hover:bg-white/5 rounded-lg transition-colors border border-transparent hover:border-white/10';
        div.innerHTML = render(block);
        transcript.appendChild(div);
      }
    } else {
      transcript.innerHTML = render(String(transcriptRaw));
    }
  </script>
</body>
</html>)html";

std::string escape_less_than(std::string json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// content_json of the lecture's first done artifact of `type`, none without one.
AppResult<std::optional<std::string>> first_done_artifact(db::Connection& conn, const std::string& lecture_id,
                                                          std::string_view type) {
    // With several finished artifacts of one type the lowest rowid wins, which keeps the choice
    // the same from call to call.
    auto st = conn.prepare(
        "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ?1 AND artifact_type = ?2 AND status = 'done' "
        "ORDER BY rowid LIMIT 1");
    st.bind(1, lecture_id).bind(2, type);
    return st.first_row<std::string>();
}

std::string_view span(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string_view marked_script() { return span(lumora_export_marked, lumora_export_marked_end); }
std::string_view purify_script() { return span(lumora_export_purify, lumora_export_purify_end); }
std::string_view share_page_style() { return span(lumora_export_share_css, lumora_export_share_css_end); }

std::string script_json_string(std::string_view text) { return escape_less_than(json::quote(text)); }

std::string script_json_value(std::string_view stored_json) {
    if (!json::parse(stored_json).ok()) return script_json_string(stored_json);
    return escape_less_than(std::string(stored_json));
}

// The three arguments must already be script-safe JSON literals, since nothing is quoted or
// escaped here.
std::string share_page(std::string_view title, std::string_view summary_json, std::string_view transcript_json) {
    std::string page;
    // The 256 extra bytes cover the four short pieces missing from the sum, so the large page is
    // built without growing the buffer.
    page.reserve(kHead.size() + share_page_style().size() + marked_script().size() + purify_script().size() +
                 kBody.size() + kTail.size() + title.size() + summary_json.size() + transcript_json.size() + 256);
    page.append(kHead).append(share_page_style()).append(kAfterStyle).append(marked_script());
    page.append(kBetweenScripts).append(purify_script()).append(kBody);
    page.append(title).append(kAfterTitle).append(summary_json).append(kAfterSummary).append(transcript_json);
    page.append(kTail);
    return page;
}

AppResult<std::string> magic_link_page(db::Pool& pool, const storage::MediaScope& scope, const std::string& lecture_id,
                                       const std::optional<std::string>& dest) {
    // A refused destination ends the call before any query runs.
    if (dest) LUMORA_CHECK(internal_on_error(check_destination(*dest, scope)));
    std::string page;
    {
        // The inner block ends the use of the connection before the file is written, so a slow
        // disk does not keep it from other callers.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT title, created_at FROM lectures WHERE id = ?1");
        st.bind(1, lecture_id);
        LUMORA_TRY(auto title, st.first_row<std::string>());
        if (!title) return Err{AppError::internal("Lecture not found")};
        st.reset();
        LUMORA_TRY(auto summary, first_done_artifact(*conn, lecture_id, "summary"));
        LUMORA_TRY(auto transcript, first_done_artifact(*conn, lecture_id, "transcript_blocks"));
        // The summary is quoted even when it holds JSON, because the page renders it as one
        // Markdown string. The transcript keeps its structure so that the page can tell an array
        // from other values; the "[]" fallback leaves its panel empty.
        page = share_page(script_json_string(*title), script_json_string(summary.value_or("")),
                          transcript ? script_json_value(*transcript) : std::string("[]"));
    }
    if (dest) LUMORA_CHECK(internal_on_error(write_with_folders(*dest, page, scope)));
    return page;
}

}  // namespace lumora::exports
