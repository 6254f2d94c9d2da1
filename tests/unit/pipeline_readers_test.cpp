// The lecture intelligence run's pure parts: the lecture text payload, distinct frames, the
// frame lines and the summary request's text, the lenient readers of every model answer
// (summary with its repair, frame analysis, transcript topics, knowledge graph) and the
// fixed system texts.
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "services/pipeline/answers.hpp"
#include "services/pipeline/context.hpp"
#include "services/pipeline/engine.hpp"
#include "services/pipeline/knowledge.hpp"
#include "services/pipeline/pedagogy.hpp"
#include "services/pipeline/perception.hpp"

namespace lumora::pipeline {
namespace {

using Opt = std::optional<std::string>;

// The capture time also makes the id, so frames with different times have different ids. The
// arguments come in another order than the struct's fields: the text first, since nearly every
// test sets it, and the reason last with a default.
ContextFrame frame(std::int64_t at, Opt ocr, Opt reason = std::nullopt) {
    return ContextFrame{"f" + std::to_string(at), at, std::move(reason), std::move(ocr), std::nullopt};
}

// Splits on '\n' and keeps empty pieces, so the number of lines is the number of line breaks plus
// one. A text ending in a break yields a final empty line, and an empty text yields one empty
// line.
std::vector<std::string> readers_lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        // The last piece has no break after it. Its length must stay npos, because npos - start
        // would be a length computed from a marker and not from a position.
        out.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) return out;
        start = nl + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Lecture text payload

TEST(PipelinePayloadTest, Rendering) {
    struct Case {
        const char* what;
        LectureMaterials m;
        std::string payload;
    };
    auto base = [](std::int64_t duration_ms) {
        LectureMaterials m;
        m.title = "Signals";
        m.duration_ms = duration_ms;
        return m;
    };
    // Applies one change to a ten-minute lecture and then sets the include flags.
    auto with = [&](auto change) {
        LectureMaterials m = base(600000);
        change(m);
        // The flags have to be derived after the change, since they depend on the lists it may
        // have filled. A row therefore can't list transcripts or frames and forget to switch their
        // section on.
        m.include_transcript = !m.transcripts.empty();
        m.include_visual = !m.frames.empty();
        return m;
    };
    const std::string head = "# Lecture: Signals\nDuration: ~10 minutes\n";
    // Sections are separated from the head by this line, but a payload without sections ends right
    // after the duration.
    const std::string sect = head + "\n";  // the empty line before a section
    const std::string visual = "## Visual Content (OCR from key frames)";
    // Minutes are cut toward zero, so 59999 ms and -59999 ms both read 0. Absent and empty values
    // differ: an absent course has no line while an empty one prints "Course: ", and an absent
    // frame reason reads "unknown" while an empty one stays empty. A scratchpad of nothing but
    // white space, including U+3000, is dropped; any other is copied untrimmed. The second field
    // of a transcript never appears in the text.
    const Case cases[] = {
        {"nothing but the lecture", base(59999), "# Lecture: Signals\nDuration: ~0 minutes\n"},
        {"two minutes", base(120000), "# Lecture: Signals\nDuration: ~2 minutes\n"},
        {"negative, truncated toward zero", base(-60000), "# Lecture: Signals\nDuration: ~-1 minutes\n"},
        {"negative under a minute", base(-59999), "# Lecture: Signals\nDuration: ~0 minutes\n"},
        {"empty course", with([](auto& m) { m.course = ""; }), "# Lecture: Signals\nCourse: \nDuration: ~10 minutes\n"},
        {"course", with([](auto& m) { m.course = "EE 101"; }),
         "# Lecture: Signals\nCourse: EE 101\nDuration: ~10 minutes\n"},
        {"blank scratchpad", with([](auto& m) { m.live_scratchpad = " \n\u3000 "; }), head},
        {"scratchpad untouched", with([](auto& m) { m.live_scratchpad = "  \"buy milk\"\n"; }),
         sect +
             "## User's Live Scratchpad Notes\nCRITICAL INSTRUCTION: The user took these manual shorthand notes during "
             "the meeting. YOU MUST prioritize these topics and BOLD them in your final summary.\n  \"buy milk\"\n\n"},
        {"transcripts", with([](auto& m) { m.transcripts = {{"first\n", "whisper"}, {"", std::nullopt}}; }),
         sect + "## Transcript\nfirst\n\n\n"},
        {"frames: blank and absent OCR get no block, absent reason reads unknown",
         with([](auto& m) {
             // One frame for each case: text without a reason, blank text, no text, and a negative
             // time with a line break in its text. Only the first and last get a block.
             m.frames = {frame(5, "x = 1"), frame(6, " \t "), frame(7, std::nullopt, "slide_change"),
                         frame(-8, "line\nbreak", "")};
         }),
         sect + visual + "\n[Frame at 5ms \u2014 unknown]\nx = 1\n\n[Frame at -8ms \u2014 ]\nline\nbreak\n"},
        {"a visual section without OCR ends in its bare heading",
         with([](auto& m) { m.frames = {frame(1, std::nullopt), frame(2, "")}; }), sect + visual},
        {"all sections in order",
         with([](auto& m) {
             // The fields are filled together to fix the order of the sections: course, duration,
             // notes, transcript, frames.
             m.course = "C";
             m.live_scratchpad = "n";
             m.transcripts = {{"t", std::nullopt}};
             m.frames = {frame(3, "o", "code_appeared")};
         }),
         "# Lecture: Signals\nCourse: C\nDuration: ~10 minutes\n\n## User's Live Scratchpad Notes\nCRITICAL "
         "INSTRUCTION: The user took these manual shorthand notes during the meeting. YOU MUST prioritize these "
         "topics and BOLD them in your final summary.\nn\n\n## Transcript\nt\n\n" +
             visual + "\n[Frame at 3ms \u2014 code_appeared]\no\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_lecture_text_payload(c.m), c.payload) << c.what;
}

TEST(PipelinePayloadTest, ContentFlagsLookAtTheLowerCasedPayload) {
    struct Case {
        std::string transcript;
        std::array<bool, 5> flags;  // code, formula, diagram, table, graph
    };
    // The flags come from plain text matches, not from whole words: "a paragraph" counts as a
    // graph, and "plotting" does too. "Return x" sets the code flag but "returns" does not. The
    // first row is the baseline: the headings and the title are part of the searched payload, so a
    // fixed text containing one of the search words would switch its flag on in every row.
    const Case cases[] = {
        {"hello there", {false, false, false, false, false}},
        {"a paragraph", {false, false, false, false, true}},
        {"Return x", {true, false, false, false, false}},
        {"returns", {false, false, false, false, false}},
        {"```", {true, false, false, false, false}},
        {"a=b", {false, true, false, false, false}},
        {"\u2211 and d/dx", {false, true, false, false, false}},
        {"ARCHITECTURE", {false, false, true, false, false}},
        {"Growth", {false, false, false, true, false}},
        {"plotting", {false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        LectureMaterials m;
        // A one-letter title, because the title is searched along with the rest and a longer one
        // might match.
        m.title = "T";
        m.transcripts = {{c.transcript, std::nullopt}};
        m.include_transcript = true;
        // Neither frame has text, yet both count as images below; the image count follows the
        // frames and not their OCR.
        m.frames = {frame(1, std::nullopt), frame(2, std::nullopt)};
        m.include_visual = true;
        const auto ctx = lecture_context_of(m);
        EXPECT_EQ(ctx.textPayload, build_lecture_text_payload(m));
        EXPECT_EQ(ctx.imageCount, 2u);
        // The extra parentheses are needed: the preprocessor would otherwise split the macro's
        // arguments at the commas inside the braces.
        EXPECT_EQ((std::array<bool, 5>{ctx.hasCode, ctx.hasFormula, ctx.hasDiagram, ctx.hasTable, ctx.hasGraph}),
                  c.flags)
            << c.transcript;
    }
}

// ---------------------------------------------------------------------------------------------
// Distinct frames

TEST(PipelineDistinctFramesTest, ComparesWithTheLastKeptFrameThatHadText) {
    // These two lists share 17 of 20 different words, which is exactly 0.85.
    const std::string twenty = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20";
    const std::string seventeen = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17";
    struct Case {
        const char* what;
        std::vector<Opt> texts;
        std::vector<std::size_t> kept;
    };
    // Similarity is the number of shared words divided by the number of different words in both
    // frames, and a frame is dropped only when it exceeds 0.85: 6/7 is about 0.857 and drops,
    // 17/20 is 0.85 and stays. In "a dropped frame leaves the baseline" the third frame scores 6/7
    // against the first but would score 6/8 against the dropped second and be kept. Frames without
    // text are always kept and never become the baseline.
    const Case cases[] = {
        {"3/4 then 0", {"a b c", "A B C D", "x"}, {0, 1, 2}},
        {"the same seven words", {"a b c d e f g", "g f e d c b a"}, {0}},
        {"6/7 is above the line", {"a b c d e f g", "a b c d e f"}, {0}},
        {"17/20 is not", {twenty, seventeen}, {0, 1}},
        {"no text between two near-duplicates", {"a b c d e f g", std::nullopt, "  ", "a b c d e f g"}, {0, 1, 2}},
        {"a dropped frame leaves the baseline", {"a b c d e f g", "a b c d e f g h", "a b c d e f"}, {0}},
        {"a kept frame moves it", {"a b c d", "a b c d e f g h i j", "a b c d"}, {0, 1, 2}},
        {"Unicode white space and case", {"\u00c4b\u00a0c\u3000d", "  \u00e4B C d\n"}, {0}},
        {"repeated words count once", {"a a a b", "a b b b"}, {0}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<ContextFrame> frames;
        // The capture time is set to the frame's position, which lets the loop below read the kept
        // positions back from the result.
        for (std::size_t i = 0; i < c.texts.size(); ++i) frames.push_back(frame(static_cast<std::int64_t>(i), c.texts[i]));
        std::vector<std::size_t> kept;
        for (const auto& f : select_distinct_frames(frames)) kept.push_back(static_cast<std::size_t>(f.captured_at));
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// The summary request

TEST(PipelineRequestTest, FrameLines) {
    struct Case {
        ContextFrame f;
        std::string line;
    };
    // 754321 ms is 754 whole seconds, or 12 minutes and 34 seconds. Minutes are padded to two
    // places but not limited and never turn into hours, as the last row shows. For negative times
    // both parts keep their sign, so -61000 gives -1:-1. An absent reason becomes "Slide" and
    // absent text "No OCR detected", while empty ones stay empty.
    const Case cases[] = {
        {frame(754321, "x = 1", "code"), "[Slide @ 12:34 \u2014 code] OCR: x = 1\n"},
        {frame(5000, std::nullopt), "[Slide @ 00:05 \u2014 Slide] OCR: No OCR detected\n"},
        {frame(999, "", ""), "[Slide @ 00:00 \u2014 ] OCR: \n"},
        {frame(-61000, "a\nb"), "[Slide @ -1:-1 \u2014 Slide] OCR: a\nb\n"},
        {frame(-5000, "n"), "[Slide @ 00:-5 \u2014 Slide] OCR: n\n"},
        {frame(1765950000123, "ext"), "[Slide @ 29432500:00 \u2014 Slide] OCR: ext\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(frames_text({c.f}), c.line);
    // Every line already ends in its own break, so lines are joined without a separator.
    EXPECT_EQ(frames_text({cases[0].f, cases[1].f}), cases[0].line + cases[1].line);
}

TEST(PipelineRequestTest, PromptPlaceholdersAndJsonSections) {
    KnowledgeExtraction k;
    // A transcript of white space alone, here with U+2003, counts as missing and is replaced by a
    // sentence, as are empty frame lines. Empty lists are still written as [].
    EXPECT_EQ(meeting_intelligence_prompt(" \n\u2003", "", k),
              "=== FULL TRANSCRIPT WITH TIMESTAMPS ===\nNo transcript audio recorded.\n\n=== VISUAL SLIDES & OCR "
              "CONTEXT ===\nNo visual slides recorded.\n\n=== TOPIC CHAPTERS ===\n[]\n\n=== EXTRACTED KNOWLEDGE "
              "NODES ===\n[]");
    k.chapters = {{"Intro", 0, 60000, "s", "easy", 0.25}};
    records::KnowledgeNode n;
    n.id = "n1";
    n.nodeType = "concept";
    // This lone byte is not valid UTF-8. The prompt has to stay valid text, so it is expected as
    // U+FFFD.
    n.title = "T\xff";
    n.startMs = 5;
    n.confidence = "high";
    k.nodes = {n};
    // The transcript is inserted untrimmed: its own line break comes before the two that close the
    // section. The JSON is indented by two spaces, keeps the order of the struct's fields, and
    // writes unset ones as null and not by leaving them out.
    EXPECT_EQ(meeting_intelligence_prompt(" t\n", "[Slide]\n", k),
              "=== FULL TRANSCRIPT WITH TIMESTAMPS ===\n t\n\n\n=== VISUAL SLIDES & OCR CONTEXT ===\n[Slide]\n\n\n"
              "=== TOPIC CHAPTERS ===\n[\n  {\n    \"title\": \"Intro\",\n    \"startMs\": 0,\n    \"endMs\": 60000,\n"
              "    \"summary\": \"s\",\n    \"difficulty\": \"easy\",\n    \"importance\": 0.25\n  }\n]\n\n"
              "=== EXTRACTED KNOWLEDGE NODES ===\n[\n  {\n    \"id\": \"n1\",\n    \"nodeType\": \"concept\",\n"
              "    \"title\": \"T\uFFFD\",\n    \"startMs\": 5,\n    \"endMs\": null,\n    \"ocrText\": null,\n"
              "    \"transcriptExcerpt\": null,\n    \"screenshotId\": null,\n    \"confidence\": \"high\",\n"
              "    \"metadata\": null\n  }\n]");
}

// ---------------------------------------------------------------------------------------------
// Fixed system texts

TEST(PipelineTextsTest, Instructions) {
    // The instruction texts are compared piece by piece: the line count catches an added or lost
    // line, and the chosen lines catch a shift. The indexes are zero-based, so mi[53] is the last
    // of the 54.
    const auto mi = readers_lines_of(kMeetingIntelligenceInstruction);
    ASSERT_EQ(mi.size(), 54u);
    EXPECT_EQ(mi[0], "You are the Professional Meeting Intelligence Engine of the LUMORA AI Assistant.");
    EXPECT_EQ(mi[6],
              "3. If visual slides/diagrams are present, cite them with `[Slide @ MM:SS]` and describe their content "
              "with clarity and precision.");
    EXPECT_TRUE(mi[13].starts_with("   - For every action item, you must perform step-by-step reasoning"));
    EXPECT_EQ(mi[33], "  \"crm_metadata\": { ");
    // This loop counts lines from 1, hence the line - 1. The blanks at the line ends belong to the
    // text, so an editor that trims trailing white space would change the prompt and fail here.
    for (std::size_t line = 34; line <= 44; ++line) EXPECT_TRUE(mi[line - 1].ends_with(" ")) << line;
    EXPECT_EQ(mi[43], "        \"category\": \"follow_up|development|documentation|scheduling|review|general\", ");
    EXPECT_EQ(mi[44], "        \"status\": \"todo\",");
    EXPECT_EQ(mi[46], "      } ");
    // Here the numbers are zero-based indexes again; only the message adds 1.
    for (std::size_t line : {2u, 25u, 52u}) EXPECT_EQ(mi[line], "") << line + 1;
    EXPECT_EQ(mi[53], "Raw JSON only, no markdown fencing.");

    const auto fc = readers_lines_of(kFlashcardInstruction);
    ASSERT_EQ(fc.size(), 17u);
    EXPECT_EQ(fc[8], "    \"difficulty\": \"easy\" | \"medium\" | \"hard\",");
    EXPECT_EQ(fc[16], "3. Return raw JSON array only.");
    const auto qz = readers_lines_of(kQuizInstruction);
    ASSERT_EQ(qz.size(), 25u);
    EXPECT_EQ(qz[15], "    \"options\": [\"Option A\", \"Option B\", \"Option C\", \"Option D\"],");
    EXPECT_EQ(qz[24], "4. Raw JSON array only.");

    // The size is in bytes. It catches any insertion or removal without repeating the text here,
    // though not a replacement of equal length.
    EXPECT_EQ(kVisualSystemText.size(), 1095u);
    EXPECT_EQ(readers_lines_of(kVisualSystemText).size(), 22u);
    EXPECT_TRUE(kVisualSystemText.ends_with("\n3. No markdown fencing (```json), return raw JSON only."));
    EXPECT_EQ(kTranscriptSystemText.size(), 500u);
    EXPECT_EQ(readers_lines_of(kTranscriptSystemText).size(), 9u);
    EXPECT_EQ(kGraphSystemText.size(), 1717u);
    EXPECT_EQ(readers_lines_of(kGraphSystemText).size(), 47u);
    EXPECT_TRUE(kGraphSystemText.starts_with(
        "You are the central Knowledge Extraction & Graph Engine of the LUMORA AI pipeline.\n"));
}

// ---------------------------------------------------------------------------------------------
// Summary reading

constexpr std::string_view kEmptySummary =
    R"({"executive_summary":"","discussion_points":[],"key_takeaways":[],"crm_metadata":null})";

// The text goes through the JSON quoting function, so callers pass it unescaped, with real quotes
// and line breaks.
std::string summary_only(std::string_view text) {
    return R"({"executive_summary":)" + json::quote(text) +
           R"(,"discussion_points":[],"key_takeaways":[],"crm_metadata":null})";
}

TEST(PipelineSummaryTest, AnswersAndTheirStoredForm) {
    // The inner keys are deliberately out of alphabetical order, so the next string shows what
    // reading does to them.
    const std::string clean =
        R"({"executive_summary":"S","discussion_points":[{"topic":"t","b":1,"a":2}],"key_takeaways":["k"],)"
        R"("crm_metadata":{"z":1,"a":null}})";
    // The four outer fields keep a fixed order, while keys inside the discussion points and the
    // metadata come out sorted.
    const std::string stored =
        R"({"executive_summary":"S","discussion_points":[{"a":2,"b":1,"topic":"t"}],"key_takeaways":["k"],)"
        R"("crm_metadata":{"a":null,"z":1}})";
    struct Case {
        const char* what;
        std::string answer;
        std::string stored;
    };
    // An answer that fits gives all fields, also after the fences, surrounding chat, bare keys or
    // trailing commas are dealt with. One that doesn't fit as a whole keeps only its summary text:
    // a single number among the takeaways loses the entire list. If no summary text is found
    // either, a fixed sentence takes its place. A missing field is no failure, so {} gives empty
    // fields, but null for the summary or takeaways is. The cut-off row shows that this last
    // resort decodes \" and \n but leaves a doubled backslash doubled.
    const Case cases[] = {
        {"clean", clean, stored},
        {"fenced", "```json\n" + clean + "\n```", stored},
        {"fenced twice, Unicode blanks outside", "\u00a0```json```json\n" + clean + "\n``````\u3000", stored},
        {"camelCase", R"({"executiveSummary":"S","discussionPoints":[{"topic":"t","b":1,"a":2}],"keyTakeaways":["k"],"crmMetadata":{"z":1,"a":null}})",
         stored},
        {"both names of one field: the first value, nothing else",
         R"({"executive_summary":"first","executiveSummary":"second","key_takeaways":["k"]})", summary_only("first")},
        {"bare keys and trailing commas", R"({executive_summary: "A", key_takeaways: ["x",],})",
         R"({"executive_summary":"A","discussion_points":[],"key_takeaways":["x"],"crm_metadata":null})"},
        {"chatty text around the object", "Sure! Here it is:\n" + clean + "\nLet me know.", stored},
        {"cut off mid-answer",
         R"({"executive_summary": "Line \"one\"\nTwo \\ three", "discussion_points": [{"topic": "x)",
         summary_only("Line \"one\"\nTwo \\\\ three")},
        {"the array form", R"(["S", [], ["t"]])",
         R"({"executive_summary":"S","discussion_points":[],"key_takeaways":["t"],"crm_metadata":null})"},
        {"a non-string takeaway", R"({"executive_summary":"S","key_takeaways":["a",2]})", summary_only("S")},
        {"a null summary fails every reading", R"({"executive_summary":null,"key_takeaways":["k"]})",
         summary_only("Session summary generated.")},
        {"null takeaways fail too", R"({"executive_summary":"S","key_takeaways":null,"discussion_points":[1]})",
         summary_only("S")},
        {"crm_metadata null", R"({"crm_metadata":null})", std::string(kEmptySummary)},
        {"crm_metadata text", R"({"crm_metadata":"call back"})",
         R"({"executive_summary":"","discussion_points":[],"key_takeaways":[],"crm_metadata":"call back"})"},
        {"{}", "{}", std::string(kEmptySummary)},
        {"exact duplicates: the generic tree keeps the last",
         R"({"key_takeaways":["a"],"key_takeaways":["b"],"executive_summary":"S"})",
         R"({"executive_summary":"S","discussion_points":[],"key_takeaways":["b"],"crm_metadata":null})"},
        {"valid text is never repaired", R"({"executive_summary":"a, note: b"})", summary_only("a, note: b")},
        {"not JSON", "I cannot help with that.", summary_only("Session summary generated.")},
        {"empty", "", summary_only("Session summary generated.")},
        {"camelCase in the fallback", R"({"executiveSummary": "E", "x": [)", summary_only("E")},
    };
    for (const auto& c : cases) {
        const auto s = parse_textbook_summary(c.answer);
        const std::string text = records::textbook_summary_to_json(s);
        EXPECT_EQ(text, c.stored) << c.what;
        // The stored form reads back to itself.
        auto back = records::deserialize_textbook_summary(text);
        // The value is dereferenced on the next line, so a failed read must stop here. Reading
        // back matters because saved summaries have to pass the stricter reader as well.
        ASSERT_TRUE(back.ok()) << c.what;
        EXPECT_EQ(records::textbook_summary_to_json(*back), text) << c.what;
    }
}

TEST(PipelineSummaryTest, ValueFormSortsTheKeys) {
    const auto s = parse_textbook_summary(R"({"executive_summary":"S","crm_metadata":{"b":1,"a":2}})");
    // The text form starts with executive_summary, while the value form below sorts the outer keys
    // too and so starts with crm_metadata. The two are not interchangeable where bytes are
    // compared.
    EXPECT_EQ(records::textbook_summary_to_json(s),
              R"({"executive_summary":"S","discussion_points":[],"key_takeaways":[],"crm_metadata":{"a":2,"b":1}})");
    EXPECT_EQ(json::to_compact(records::textbook_summary_to_value(s)),
              R"({"crm_metadata":{"a":2,"b":1},"discussion_points":[],"executive_summary":"S","key_takeaways":[]})");
}

TEST(PipelineSummaryTest, Repair) {
    // Repair quotes a bare word before a colon, drops a comma in front of a closing bracket and
    // cuts away what surrounds the outermost braces. If the last } comes before the first {,
    // nothing is cut. It works on plain text without knowing where strings begin: "one, two:
    // three" gets quotes around two although it is a value. It must therefore run only on answers
    // that have already failed to parse.
    const std::pair<std::string, std::string> cases[] = {
        {R"({executive_summary: "A", key_takeaways: ["x",],})", R"({"executive_summary": "A", "key_takeaways": ["x"]})"},
        {"```json\n```json\n{a:1}\n```", R"({"a":1})"},
        {"```\n{a :1}```", R"({"a":1})"},
        {"no braces, b: 1", "no braces, \"b\": 1"},
        {"x } y { z", "x } y { z"},
        {"{\u00a0a:1,\u2003}", "{\u00a0\"a\":1}"},
        {"{\"s\": \"one, two: three\"}", "{\"s\": \"one, \"two\": three\"}"},
        {"  ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(repair_model_json(in), out) << in;
}

TEST(PipelineSummaryTest, FencesAndStringLists) {
    // Fences that touch are removed together, so "```json```" disappears completely. The tag must
    // be lower case, otherwise JSON remains as text. In "[1]\n```\n```" a line break stands
    // between the two closing fences, and only the last one goes. White space outside is trimmed,
    // including U+2028 and U+00A0.
    const std::pair<std::string, std::string> fences[] = {
        {" ```json\n[1]\n``` ", "[1]"}, {"```json```\n[1]", "[1]"},  {"```JSON\n[1]```", "JSON\n[1]"},
        {"[1]\n```\n```", "[1]\n```"},  {"```", ""},                  {"\u2028```json x```\u00a0", "x"},
    };
    for (const auto& [in, out] : fences) EXPECT_EQ(strip_json_fences(in), out) << in;
    // The whole text must be one JSON value; a valid beginning is not enough.
    EXPECT_FALSE(parse_answer("[1] trailing"));
    // Entries that are not strings are skipped one by one, and nested lists are not searched. This
    // is more lenient than the summary's takeaways, where one such entry fails the list.
    EXPECT_EQ(json_string_list(json::Value::parse(R"(["A", 2, "C", null, {"x":"y"}, ["z"]])")),
              (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(json_string_list(json::Value::parse(R"({"a":"b"})")).empty());
}

// ---------------------------------------------------------------------------------------------
// Stage, frame, transcript and graph answers

TEST(PipelineAnswersTest, FlashcardAndQuizElements) {
    // A card needs a question and an answer that are both non-empty strings. Q3 has no answer, Q4
    // a number, and the fifth an empty question, so they are dropped without affecting their
    // neighbours. A single space is enough, though, and the difficulty is passed on unchecked:
    // "brutal" survives, and "medium" is used only when none is given.
    EXPECT_EQ(read_flashcard_answer(
                  "```json\n" R"([{"question":"Q1","answer":"A1","difficulty":"easy"},{"question":"Q2","answer":"A2"},)"
                  R"({"question":"Q3"},{"question":"Q4","answer":4},{"question":"","answer":"x"},"text",7,)"
                  R"({"question":" ","answer":" ","difficulty":"brutal","node_title":"n"}])"
                  "\n```"),
              (std::vector<std::vector<std::string>>{{"Q1", "A1", "easy"}, {"Q2", "A2", "medium"}, {" ", " ", "brutal"}}));
    // The cards must form the outermost array; an object wrapped around them yields none.
    EXPECT_TRUE(read_flashcard_answer(R"({"cards":[{"question":"Q","answer":"A"}]})").empty());
    // Each row holds type, difficulty, question, answer key and the options as JSON text. The
    // options keep only their strings, and anything but an array becomes []. Q3 is dropped because
    // it has no answer key.
    EXPECT_EQ(read_quiz_answer(R"([{"question":"Q","answer_key":"A","options":["A", 2, "C"]},)"
                               R"({"quiz_type":"code","difficulty":"hard","question":"Q2","answer_key":"K","options":"x"},)"
                               R"({"question":"Q3","options":["a"]},null])"),
              (std::vector<std::vector<std::string>>{{"mcq", "medium", "Q", "A", R"(["A","C"])"},
                                                     {"code", "hard", "Q2", "K", "[]"}}));
}

TEST(PipelineAnswersTest, FrameAnalysis) {
    struct Case {
        std::string answer;
        std::string type, domain, description;
        Opt purpose;
        double score;
        std::string details;
    };
    // Text that isn't JSON and JSON of the wrong shape end differently: the first gets the purpose
    // "Lecture slide context" and the details {}, the second no purpose and null details. Each
    // field falls back separately, so a score given as a string turns into 0.5 while the others
    // are kept. Scores are not limited to a range; 2 and -1 pass through, and users of the value
    // have to allow for that.
    const Case cases[] = {
        {"not json", "general", "general", "O", "Lecture slide context", 0.5, "{}"},
        {"[1,2]", "general", "general", "O", std::nullopt, 0.5, "null"},
        {R"({"visual_type":"code","domain":"math","description":"D","purpose":"","importance_score":2})", "code",
         "math", "D", "", 2, "null"},
        {R"({"importance_score":"0.8","visual_type":3})", "general", "general", "O", std::nullopt, 0.5, "null"},
        {"```json\n{\"importance_score\":-1}\n```", "general", "general", "O", std::nullopt, -1, "null"},
        {R"({"structured_details":{"b":1,"a":[2]},"importance_score":0.25})", "general", "general", "O",
         std::nullopt, 0.25, R"({"a":[2],"b":1})"},
    };
    for (const auto& c : cases) {
        // "O" is the replacement description, used whenever the answer brings none of its own.
        const auto a = read_frame_answer(c.answer, "O");
        EXPECT_EQ(a.visualType, c.type) << c.answer;
        EXPECT_EQ(a.domain, c.domain) << c.answer;
        EXPECT_EQ(a.description, c.description) << c.answer;
        EXPECT_EQ(a.purpose, c.purpose) << c.answer;
        EXPECT_EQ(a.importanceScore, c.score) << c.answer;
        EXPECT_EQ(json::to_compact(a.structuredDetails), c.details) << c.answer;
    }
}

TEST(PipelineAnswersTest, TranscriptTopics) {
    // Only the list named "topics" is read, and entries that are not strings are left out. A bare
    // array, a plain string or text that isn't JSON all give an empty list and no error.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"({"topics":["a",1,"b",{"c":"d"}],"definitions":["x"]})", {"a", "b"}},
        {"```json\n{\"topics\":[\"t\"]}\n```", {"t"}},
        {R"({"topics":"a"})", {}},
        {R"(["a"])", {}},
        {"topics: a, b", {}},
    };
    for (const auto& [answer, topics] : cases) EXPECT_EQ(read_transcript_answer(answer), topics) << answer;
}

TEST(PipelineAnswersTest, TopicsText) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "[]"},
        {{"a", "b c"}, R"(["a", "b c"])"},
        {{"q\"b\\"}, R"(["q\"b\\"])"},
        {{std::string("\t\r\n\0", 4)}, R"(["\t\r\n\0"])"},
        {{"\x01\x1f\x7f"}, R"(["\u{1}\u{1f}\u{7f}"])"},
        {{"a\u00a0b\u2003c"}, R"(["a\u{a0}b\u{2003}c"])"},
        {{"\u200b\u2028\u2029\ue000\u0378"}, R"(["\u{200b}\u{2028}\u{2029}\u{e000}\u{378}"])"},
        {{"caf\u00e9 \u2211 \U0001F600"}, "[\"caf\u00e9 \u2211 \U0001F600\"]"},
        {{"'"}, R"(["'"])"},
    };
    for (const auto& [topics, text] : cases) EXPECT_EQ(topics_text(topics), text);
}

TEST(PipelineAnswersTest, GraphAnswer) {
    // The answer mixes complete, partial and unusable elements. Title "A" occurs twice and one
    // title is empty, which the edges further down depend on.
    const auto g = read_graph_answer(R"(```json
{"nodes":[{"title":"A","node_type":"formula","start_ms":5,"end_ms":-3,"ocr_text":"o","transcript_excerpt":"t",
           "confidence":"low","metadata":{"b":1,"a":2}},
          "bare text",
          {"title":"A","start_ms":1500.0,"end_ms":9223372036854775808},
          {"title":"B","start_ms":9223372036854775807,"end_ms":"7"},
          {"title":""}],
 "edges":[{"from_title":"A","to_title":"B","relation":"derives","weight":2},
          {"from_title":"Missing","to_title":"B"},
          {"from_title":"B","to_title":"A","weight":"heavy"},
          {}],
 "chapters":[{}, {"title":"C","start_ms":1500.0,"end_ms":60000,"summary":"s","difficulty":"hard","importance":0.75}, 3]}
```)");
    // Five elements give five nodes, the bare text included. Dropping it would move the positions
    // that the edges refer to.
    ASSERT_EQ(g.nodes.size(), 5u);
    // The id is left empty, and an end time before the start is taken over as it stands.
    EXPECT_EQ(json::to_json(g.nodes[0]),
              R"({"id":"","nodeType":"formula","title":"A","startMs":5,"endMs":-3,"ocrText":"o","transcriptExcerpt":"t","screenshotId":null,"confidence":"low","metadata":{"a":2,"b":1}})");
    // The bare text supplies no field, so this is the complete set of defaults.
    EXPECT_EQ(json::to_json(g.nodes[1]),
              R"({"id":"","nodeType":"concept","title":"Untitled Node","startMs":null,"endMs":null,"ocrText":null,"transcriptExcerpt":null,"screenshotId":null,"confidence":"high","metadata":null})");
    // 1500.0 is written as a floating-point number and is not taken as a time, even though its
    // value is whole.
    EXPECT_EQ(g.nodes[2].startMs, std::nullopt);
    // This end time is one above the largest signed 64-bit number and becomes absent; it is
    // neither wrapped nor reduced to the maximum.
    EXPECT_EQ(g.nodes[2].endMs, std::nullopt);
    // The largest value itself still fits and is kept.
    EXPECT_EQ(g.nodes[3].startMs, INT64_MAX);
    // A number inside a string is not converted.
    EXPECT_EQ(g.nodes[3].endMs, std::nullopt);
    // Edges name the later node of a repeated title; a missing title drops the edge; no
    // titles at all connect the node titled "".
    ASSERT_EQ(g.edges.size(), 3u);
    // "A" points to position 2, not 0, since the second node of that title replaces the first in
    // the lookup. "B" is at position 3, and the whole number 2 is accepted as a weight.
    EXPECT_EQ(std::make_tuple(g.edges[0].from, g.edges[0].to, g.edges[0].relation, g.edges[0].weight),
              std::make_tuple(std::size_t{2}, std::size_t{3}, std::string("derives"), 2.0));
    // A missing relation becomes "explains" and a weight that isn't a number becomes 1.0; neither
    // causes the edge to be dropped.
    EXPECT_EQ(std::make_tuple(g.edges[1].from, g.edges[1].to, g.edges[1].relation, g.edges[1].weight),
              std::make_tuple(std::size_t{3}, std::size_t{2}, std::string("explains"), 1.0));
    // The edge {} has two empty titles, which both find the node at position 4, so it connects
    // that node with itself.
    EXPECT_EQ(std::make_pair(g.edges[2].from, g.edges[2].to), std::make_pair(std::size_t{4}, std::size_t{4}));
    // Each element gives a chapter, even the number 3, which ends up with the same defaults as {}.
    // The start 1500.0 is refused as it was for nodes, but falls back to 0 here because chapters
    // have no absent time.
    EXPECT_EQ(json::to_json(g.chapters),
              R"([{"title":"Chapter","startMs":0,"endMs":0,"summary":"","difficulty":"medium","importance":0.5},)"
              R"({"title":"C","startMs":0,"endMs":60000,"summary":"s","difficulty":"hard","importance":0.75},)"
              R"({"title":"Chapter","startMs":0,"endMs":0,"summary":"","difficulty":"medium","importance":0.5}])");

    // Unreadable text, a different outer type, lists of the wrong type and text after a valid
    // object all produce an empty graph, so callers get no partial result from them.
    for (const char* nothing : {"not json", "[1]", R"({"nodes":{"title":"A"},"edges":"x"})", "{} tail"}) {
        const auto empty = read_graph_answer(nothing);
        EXPECT_TRUE(empty.nodes.empty() && empty.edges.empty() && empty.chapters.empty()) << nothing;
    }
    // An edge without titles is skipped when no node has the empty title.
    EXPECT_TRUE(read_graph_answer(R"({"nodes":[{"title":"A"}],"edges":[{}]})").edges.empty());
}

}  // namespace
}  // namespace lumora::pipeline
