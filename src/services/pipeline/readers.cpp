/*
 * Turns model replies into records and rows, tolerating malformed text and missing members. The
 * summary gets the most effort, passing through several parse attempts with a textual repair in
 * between; the other readers parse once and fall back to defaults or an empty result. None of them
 * reports an error, so callers see a poor reply as default values or fewer items. Row readers
 * return strings in the order the inserts expect, and the graph reader replaces titles with node
 * indexes. The functions keep no state apart from regular expressions compiled on first use.
 */
#include "services/pipeline/readers.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <map>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/pipeline/answers.hpp"

namespace lumora::pipeline {

namespace {

// Unicode White_Space spelled out: RE2's \s knows ASCII only.
#define LUMORA_WS R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])"

// Finds an unquoted key after a brace or comma. The first group keeps the brace or comma with its
// white space, and the second is the name, so {title : 1 can be rewritten as {"title": 1. A quoted
// key does not match, because a quote cannot start the name.
const RE2& bare_key() {
    static const RE2 re("(?m)([{,]" LUMORA_WS "*)([a-zA-Z_][a-zA-Z0-9_]*)" LUMORA_WS "*:");
    return re;
}
// Captures the closing bracket so the replacement can keep it while dropping the comma: [1, 2,]
// becomes [1, 2].
const RE2& trailing_comma() {
    static const RE2 re("," LUMORA_WS "*([}\\]])");
    return re;
}
// Accepts both spellings of the key. A backslash and the character after it are consumed as a
// pair, so an escaped quote does not end the capture. The captured text is still escaped.
const RE2& executive_summary_text() {
    static const RE2 re(R"re((?s)"(?:executive_summary|executiveSummary)")re" LUMORA_WS "*:" LUMORA_WS
                        R"re(*"((?:[^"\\]|\\.)*)")re");
    return re;
}

#undef LUMORA_WS

// Works from left to right and does not rescan inserted text. The search string must not be empty:
// it would match at the same position forever.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = s.find(from, pos);
        if (at == std::string::npos) break;
        out.append(s, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

}  // namespace

// Expects an object: it cuts to the outermost braces, so a top-level array of objects would lose
// its brackets. The result is a best effort and may still not parse.
std::string repair_model_json(std::string_view text) {
    std::string_view s = text::trim_white_space(text);
    // The longer fence is tested first; the shorter one matches it too and would leave "json" in
    // front of the text.
    if (s.starts_with("```json"))
        s.remove_prefix(7);
    else if (s.starts_with("```"))
        s.remove_prefix(3);
    if (s.ends_with("```")) s.remove_suffix(3);
    s = text::trim_white_space(s);

    // Drops prose around the object. In Here: {"a":1} done the braces are at 6 and 12, so 7
    // characters from position 6 remain. A missing brace leaves that side uncut.
    const std::size_t open = s.find('{');
    const std::size_t close = s.rfind('}');
    const std::size_t start = open == std::string_view::npos ? 0 : open;
    const std::size_t end = close == std::string_view::npos ? s.size() : close + 1;
    // With a closing brace before the first opening one, as in "} {", start is 2 and end is 1. The
    // unsigned subtraction would wrap, so the text is left uncut.
    if (start < end) s = s.substr(start, end - start);

    std::string out(s);
    // The two passes turn {a: 1, b: [2,],} into {"a": 1, "b": [2]}.
    RE2::GlobalReplace(&out, bare_key(), R"(\1"\2":)");
    RE2::GlobalReplace(&out, trailing_comma(), R"(\1)");
    return out;
}

// Attempts go from least to most altered text, so a reply that is already valid is never exposed
// to the pattern rewrites. The first success wins.
records::TextbookSummary parse_textbook_summary(std::string_view answer) {
    const std::string_view cleaned = strip_json_fences(answer);
    if (auto s = records::deserialize_textbook_summary(cleaned); s.ok()) return std::move(*s);

    const std::string repaired = repair_model_json(cleaned);
    if (auto s = records::deserialize_textbook_summary(repaired); s.ok()) return std::move(*s);
    if (auto tree = json::parse(repaired); tree.ok())
        if (auto s = records::parse_textbook_summary_value(std::move(*tree)); s.ok()) return std::move(*s);

    // Other fields keep the record's own defaults; just the executive summary is filled in from
    // here on.
    records::TextbookSummary fallback;
    std::string found;
    if (RE2::PartialMatch(repaired, executive_summary_text(), &found)) {
        // The capture comes from raw JSON text, so escaped quotes and newlines are turned into
        // real characters before use.
        replace_all(found, "\\\"", "\"");
        replace_all(found, "\\n", "\n");
        fallback.executive_summary = std::move(found);
    } else {
        fallback.executive_summary = "Session summary generated.";
    }
    return fallback;
}

namespace {

// The stage's answer as a JSON array, or nothing.
std::optional<json::Value> answer_array(std::string_view answer) {
    // A reply that does not parse and one that parses to something other than an array look the
    // same to the callers: no rows.
    auto parsed = parse_answer(answer);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    return parsed;
}

std::string string_or(const json::Value& element, std::string_view key, std::string_view fallback) {
    auto v = string_member(element, key);
    return v ? std::move(*v) : std::string(fallback);
}

// Produces JSON text for a single column. Missing options, or options that are not an array, give
// an empty array rather than an empty string, so the column still holds JSON.
std::string options_json(const json::Value& element) {
    std::vector<std::string> options;
    if (element.is_object())
        if (const auto it = element.find("options"); it != element.end() && it->is_array())
            options = json_string_list(*it);
    std::string out;
    json::Writer w(out);
    w.begin_array();
    for (const auto& o : options) w.string(o);
    w.end_array();
    return out;
}

}  // namespace

// The order question, answer, difficulty is fixed by insert_row in pedagogy.cpp, which reads these
// by index.
std::vector<std::vector<std::string>> read_flashcard_answer(std::string_view answer) {
    std::vector<std::vector<std::string>> rows;
    const auto array = answer_array(answer);
    if (!array) return rows;
    for (const auto& element : *array) {
        std::string question = string_or(element, "question", "");
        std::string answer_text = string_or(element, "answer", "");
        std::string difficulty = string_or(element, "difficulty", "medium");
        // Difficulty has a usable default, but a card lacking either side is skipped; the
        // remaining elements are still read.
        if (question.empty() || answer_text.empty()) continue;
        rows.push_back({std::move(question), std::move(answer_text), std::move(difficulty)});
    }
    return rows;
}

// The order here is the column order of the quiz insert. For example, a question "2+2?" with
// answer key "4" and nothing else becomes mcq, medium, 2+2?, 4 and an empty options array.
std::vector<std::vector<std::string>> read_quiz_answer(std::string_view answer) {
    std::vector<std::vector<std::string>> rows;
    const auto array = answer_array(answer);
    if (!array) return rows;
    for (const auto& element : *array) {
        std::string type = string_or(element, "quiz_type", "mcq");
        std::string difficulty = string_or(element, "difficulty", "medium");
        std::string question = string_or(element, "question", "");
        std::string answer_key = string_or(element, "answer_key", "");
        if (question.empty() || answer_key.empty()) continue;
        rows.push_back({std::move(type), std::move(difficulty), std::move(question), std::move(answer_key),
                        options_json(element)});
    }
    return rows;
}

records::VisualAnalysis read_frame_answer(std::string_view answer, const std::string& ocr) {
    records::VisualAnalysis a;
    auto parsed = parse_answer(answer);
    // An unreadable reply still gives a complete record, with the OCR text as its description and
    // a middle score of 0.5.
    if (!parsed) {
        a.visualType = "general";
        a.domain = "general";
        a.description = ocr;
        a.purpose = "Lecture slide context";
        a.importanceScore = 0.5;
        a.structuredDetails = json::Value::object();
        return a;
    }
    // Here defaults apply member by member, so one missing value does not discard the rest. Unlike
    // the branch above, a missing purpose gets no substitute text.
    const json::Value& v = *parsed;
    a.visualType = string_member(v, "visual_type").value_or("general");
    a.domain = string_member(v, "domain").value_or("general");
    a.description = string_member(v, "description").value_or(ocr);
    a.purpose = string_member(v, "purpose");
    a.importanceScore = number_member(v, "importance_score").value_or(0.5);
    a.structuredDetails = any_member(v, "structured_details");
    return a;
}

std::vector<std::string> read_transcript_answer(std::string_view answer) {
    auto parsed = parse_answer(answer);
    // The type check comes before find, since a reply may be valid JSON without being an object.
    if (!parsed || !parsed->is_object()) return {};
    const auto it = parsed->find("topics");
    if (it == parsed->end()) return {};
    return json_string_list(*it);
}

namespace {

// Picks characters that would be invisible or ambiguous in the prompt. The plain space is let
// through first because it belongs to the space separator category, which is otherwise escaped; a
// no-break space is in that category and is escaped.
bool escaped_as_hex(char32_t c) {
    if (c == U' ') return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// Invalid UTF-8 is replaced before decoding. The named escapes come before the category test
// because tab, newline and the like are control characters and would otherwise be written in hex.
void append_topic(std::string& out, std::string_view raw) {
    const std::string topic = utf8::lossy(raw);
    out += '"';
    for (std::size_t i = 0; i < topic.size();) {
        // decode moves i past the character, so at keeps its first byte and at to i spans it. An
        // "é" is copied as its two bytes.
        const std::size_t at = i;
        const char32_t c = utf8::decode(topic, i);
        switch (c) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (escaped_as_hex(c)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.append(topic, at, i - at);
                }
        }
    }
    out += '"';
}

// Leaves the id for run_perception_and_knowledge to set. Missing times stay absent instead of
// becoming 0, so an unknown position differs from the lecture's start.
records::KnowledgeNode read_node(const json::Value& v) {
    records::KnowledgeNode n;
    n.title = string_member(v, "title").value_or("Untitled Node");
    n.nodeType = string_member(v, "node_type").value_or("concept");
    n.startMs = int64_member(v, "start_ms");
    n.endMs = int64_member(v, "end_ms");
    n.ocrText = string_member(v, "ocr_text");
    n.transcriptExcerpt = string_member(v, "transcript_excerpt");
    n.confidence = string_member(v, "confidence").value_or("high");
    n.metadata = any_member(v, "metadata");
    return n;
}

}  // namespace

std::string topics_text(const std::vector<std::string>& topics) {
    std::string out = "[";
    for (std::size_t i = 0; i < topics.size(); ++i) {
        if (i) out += ", ";
        append_topic(out, topics[i]);
    }
    out += ']';
    return out;
}

// Gives one chapter per value, in the same order, filling gaps with defaults. Missing times become
// 0 here, unlike those of nodes. Start and end are not compared.
std::vector<records::LectureChapter> parse_lecture_chapters(const std::vector<json::Value>& values) {
    std::vector<records::LectureChapter> out;
    out.reserve(values.size());
    for (const auto& v : values) {
        records::LectureChapter c;
        c.title = string_member(v, "title").value_or("Chapter");
        c.startMs = int64_member(v, "start_ms").value_or(0);
        c.endMs = int64_member(v, "end_ms").value_or(0);
        c.summary = string_member(v, "summary").value_or("");
        c.difficulty = string_member(v, "difficulty").value_or("medium");
        c.importance = number_member(v, "importance").value_or(0.5);
        out.push_back(std::move(c));
    }
    return out;
}

// Nodes are read before edges, whatever their order in the reply, because edges can be resolved
// just against a complete title index.
GraphAnswer read_graph_answer(std::string_view answer) {
    GraphAnswer g;
    const auto parsed = parse_answer(answer);
    if (!parsed || !parsed->is_object()) return g;
    const json::Value& root = *parsed;

    std::map<std::string, std::size_t, std::less<>> by_title;
    if (const auto it = root.find("nodes"); it != root.end() && it->is_array()) {
        for (const auto& element : *it) {
            g.nodes.push_back(read_node(element));
            // A repeated title overwrites the earlier index: with "Limit" at 0 and 2, edges naming
            // it go to 2. Both nodes stay in the list.
            by_title[g.nodes.back().title] = g.nodes.size() - 1;
        }
    }
    if (const auto it = root.find("edges"); it != root.end() && it->is_array()) {
        for (const auto& element : *it) {
            const std::string from = string_member(element, "from_title").value_or("");
            const std::string to = string_member(element, "to_title").value_or("");
            const auto f = by_title.find(from);
            const auto t = by_title.find(to);
            // Titles must match exactly, including case. An edge with an unknown end is dropped,
            // so stored indexes are valid positions in g.nodes and the caller can use them
            // unchecked.
            if (f == by_title.end() || t == by_title.end()) continue;
            g.edges.push_back({f->second, t->second, string_member(element, "relation").value_or("explains"),
                               number_member(element, "weight").value_or(1.0)});
        }
    }
    // Read independently of nodes and edges, so chapters survive when the other lists are missing.
    if (const auto it = root.find("chapters"); it != root.end() && it->is_array())
        g.chapters = parse_lecture_chapters(std::vector<json::Value>(it->begin(), it->end()));
    return g;
}

}  // namespace lumora::pipeline
