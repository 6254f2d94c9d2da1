// The bridge's pure pieces: strict Base64, the session-id rule, the native-messaging framing,
// the routing decision, note HTML and the co-pilot's text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "core/ids.hpp"
#include "core/image_header.hpp"
#include "core/task_pool.hpp"
#include "services/extension/captions.hpp"
#include "services/extension/note_html.hpp"
#include "services/extension/route.hpp"
#include "services/extension/session_queue.hpp"
#include "shell/native_host/frames.hpp"

namespace lumora {
namespace {

using namespace extension;

// Each table row pairs a text with the bytes it must decode to, or with nothing when the decoder
// must refuse it. "Zg==" and "Zh==" would both give "f" in a lax decoder: g is 32 (100000) and h
// is 33 (100001), and only the top two bits of that character are used. Strict decoding refuses
// the second, so a byte string has exactly one accepted spelling.
TEST(Base64StrictTest, ChunksAndSnapshotsTakeOnlyCanonicalText) {
    struct Case {
        const char* text;
        // Empty optional means refused. It differs from an empty string, which is the accepted
        // result for empty input.
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"+/8=", std::string("\xfb\xff", 2)},
        {"Zg", std::nullopt},        // padding missing
        {"Zg=", std::nullopt},       // length not a multiple of 4
        {"Zh==", std::nullopt},      // unused bits set
        {"Zm9=", std::nullopt},      // unused bits set
        {"Z===", std::nullopt},      // too much padding
        {"Zm=v", std::nullopt},      // "=" inside
        {"Zg==Zg==", std::nullopt},  // "=" before the end
        {"Zm9v\n", std::nullopt},    // white space
        {"Zm 9", std::nullopt},
        {"-_8=", std::nullopt},  // URL alphabet
    };
    for (const auto& c : cases) {
        auto r = base64::decode_strict(c.text);
        // Success and failure are folded into one optional, so a wrong byte, a wrong refusal and a
        // wrong acceptance all fail the same comparison.
        EXPECT_EQ(r.ok() ? std::optional<std::string>(*r) : std::nullopt, c.bytes) << c.text;
    }
    // Holds every byte value once, zero and the values above 127 included, so the round trip below
    // also covers sign and terminator mistakes.
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
        return s;
    }();
    EXPECT_EQ(base64::encode("foob"), "Zm9vYg==");
    // Dropping 0 to 5 leading bytes gives lengths 256 down to 251. These cover each remainder
    // modulo 3: 256 ends in "==", 255 has no padding and 254 ends in "=".
    for (std::size_t n = 0; n < 6; ++n) {
        auto back = base64::decode_strict(base64::encode(all.substr(n)));
        // Must be an ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, all.substr(n));
    }
}

TEST(SessionIdRuleTest, RefusesWhatCouldLeaveItsFolder) {
    // "..." is an ordinary name, unlike "." and ".." in the next list. Inner dots, spaces and
    // non-ASCII letters are allowed too.
    for (const char* ok : {"abc", "lec-1", "a.b", "...", "ÄÖ", "x y"}) EXPECT_TRUE(ids::is_valid_session_id(ok)) << ok;
    // Refused are the empty id, the two special folder names, both slashes, the colon and control
    // characters, DEL (0x7f) among them.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d", "a\nb", "tab\there", "\x7f"})
        EXPECT_FALSE(ids::is_valid_session_id(bad)) << bad;
    // The explicit length 3 keeps the zero byte. As a plain literal the argument would end at the
    // zero and the test would check the valid id "a".
    EXPECT_FALSE(ids::is_valid_session_id(std::string("a\0b", 3)));
    // The limit is inclusive and counts the string's size: 200 passes, 201 does not.
    EXPECT_TRUE(ids::is_valid_session_id(std::string(200, 'a')));
    EXPECT_FALSE(ids::is_valid_session_id(std::string(201, 'a')));
}

// A reader over memory that hands out at most `step` bytes per call and counts what was read.
struct MemoryInput {
    std::string data;
    // Belongs to the object and not to the closure, so each call of fn() carries on where the
    // previous reader stopped. Tests also read it to see how much was consumed.
    std::size_t pos = 0;
    std::size_t step = 1 << 20;
    // The returned function captures this, so the object must stay alive and in place while the
    // function is used.
    native_host::ReadFn fn() {
        return [this](char* buf, std::size_t n) -> ssize_t {
            // The smallest of what was asked for, the step and what is left. Once the data is used
            // up this is 0, which the caller sees as end of input, as with read().
            const std::size_t k = std::min({n, step, data.size() - pos});
            std::memcpy(buf, data.data() + pos, k);
            pos += k;
            return static_cast<ssize_t>(k);
        };
    }
};

// Builds a bare length prefix, so a test can announce a length that doesn't match the body. The
// bytes are copied in host order, which equals the wire order on a little-endian machine.
std::string header(std::uint32_t n) {
    std::string h(4, '\0');
    std::memcpy(h.data(), &n, 4);
    return h;
}

TEST(NativeFramesTest, ReadsFramesAcrossShortReadsAndStopsAtTheLimit) {
    MemoryInput in;
    // With 3 bytes per call even the four-byte header needs more than one read, so read_frame has
    // to loop for the header as well as for the body.
    in.step = 3;
    // The middle frame is a header of zero with no body. It must come back as a Frame with empty
    // text, not as End, and must clear the previous body from the reused string.
    in.data = native_host::encode_frame("{\"a\":1}") + header(0) + native_host::encode_frame("xyz");
    std::string body;
    EXPECT_EQ(native_host::read_frame(in.fn(), body), native_host::FrameStatus::Frame);
    EXPECT_EQ(body, "{\"a\":1}");
    EXPECT_EQ(native_host::read_frame(in.fn(), body), native_host::FrameStatus::Frame);
    EXPECT_EQ(body, "");
    EXPECT_EQ(native_host::read_frame(in.fn(), body), native_host::FrameStatus::Frame);
    EXPECT_EQ(body, "xyz");
    // End of input exactly between two frames has the same status as the truncated inputs below.
    EXPECT_EQ(native_host::read_frame(in.fn(), body), native_host::FrameStatus::End);

    // End of input inside a header or a body.
    MemoryInput cut;
    // Announces 10 bytes but only 5 follow.
    cut.data = header(10) + "12345";
    EXPECT_EQ(native_host::read_frame(cut.fn(), body), native_host::FrameStatus::End);
    MemoryInput half;
    // Only two of the four header bytes are there. The explicit size keeps the zero byte.
    half.data = std::string("\x05\x00", 2);
    EXPECT_EQ(native_host::read_frame(half.fn(), body), native_host::FrameStatus::End);

    // One byte over the limit: refused before a byte of the body is read.
    MemoryInput big;
    big.data = header(native_host::kMaxIncomingFrame + 1) + "rest";
    std::uint32_t announced = 0;
    EXPECT_EQ(native_host::read_frame(big.fn(), body, &announced), native_host::FrameStatus::TooLarge);
    // The announced length is reported even though the frame is refused, so a caller can say how
    // large it was.
    EXPECT_EQ(announced, native_host::kMaxIncomingFrame + 1);
    // MemoryInput would hand out the 4 bytes of "rest" too if asked, so position 4 shows that only
    // the header was requested.
    EXPECT_EQ(big.pos, 4u);

    // Exactly the limit is read.
    MemoryInput limit;
    limit.data = header(native_host::kMaxIncomingFrame) + std::string(native_host::kMaxIncomingFrame, 'x');
    EXPECT_EQ(native_host::read_frame(limit.fn(), body), native_host::FrameStatus::Frame);
    EXPECT_EQ(body.size(), native_host::kMaxIncomingFrame);
}

TEST(NativeFramesTest, HeaderIsTheLittleEndianLength) {
    // 300 is 0x012c, giving the bytes 2c 01 00 00. A length below 256 would fill only one byte and
    // show less of the order. The header doesn't count itself, hence 304 bytes in total.
    const std::string frame = native_host::encode_frame(std::string(300, 'x'));
    EXPECT_EQ(frame.substr(0, 4), std::string("\x2c\x01\x00\x00", 4));
    EXPECT_EQ(frame.size(), 304u);
}

// A parse failure is recorded but doesn't stop the test. The caller then gets an empty message, so
// the rest of its table still runs.
records::NativeMessage message(std::string_view text) {
    auto m = records::deserialize_native_message(text);
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
    return m.ok() ? std::move(*m) : records::NativeMessage{};
}

// Payload and session are pasted in as raw JSON. A session id must therefore bring its own quotes,
// as in R"("s1")", while the default is the JSON null.
std::string envelope(std::string_view type, std::string_view payload, std::string_view session = "null") {
    return R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" + std::string(payload) +
           R"(,"timestamp":1,"sessionId":)" + std::string(session) + "}";
}

// A one-word name of the action, with its main fields.
std::string describe(const RoutePlan& p) {
    return std::visit(
        [](const auto& a) -> std::string {
            using A = std::decay_t<decltype(a)>;
            // The chain uses if constexpr because the action types have different members: a
            // branch for another type is discarded and its field accesses are not compiled.
            if constexpr (std::is_same_v<A, route::Drop>) return "drop";
            if constexpr (std::is_same_v<A, route::Heartbeat>) return "heartbeat";
            if constexpr (std::is_same_v<A, route::GetHistory>) return "history";
            // "-" marks an absent optional, so it can be told from one that is present but empty.
            // The same mark is used for the course label and the optional session ids.
            if constexpr (std::is_same_v<A, route::OpenApp>) return "open " + a.route.value_or("-");
            if constexpr (std::is_same_v<A, route::StartSession>)
                return "start " + a.sessionId + " [" + a.title + "] " + a.courseLabel.value_or("-");
            if constexpr (std::is_same_v<A, route::StopSession>)
                return "stop " + a.sessionId + " " + std::to_string(a.durationMs);
            // Prints the decoded bytes and not the Base64 text, so the expected "foo" for "Zm9v"
            // also proves that planning did the decoding.
            if constexpr (std::is_same_v<A, route::StoreChunk>)
                return "chunk " + a.sessionId + (a.transcript ? " transcript " : " video ") + a.bytes;
            if constexpr (std::is_same_v<A, route::Snapshot>) return "snapshot " + a.sessionId;
            if constexpr (std::is_same_v<A, route::DeleteLecture>) return "delete " + a.lectureId;
            if constexpr (std::is_same_v<A, route::RenameLecture>) return "rename " + a.lectureId + " " + a.newTitle;
            if constexpr (std::is_same_v<A, route::LiveCaption>)
                return "caption " + a.payload.text + " " + a.sessionId.value_or("-");
            if constexpr (std::is_same_v<A, route::LiveNote>)
                return std::string(a.append ? "append " : "note ") + a.text + " " + a.sessionId.value_or("-");
            if constexpr (std::is_same_v<A, route::ConfirmDecision>)
                return "decision " + a.sessionId + " " + a.decisionText;
            // Reached by an action type without a branch above. No case expects "?", so such a
            // type shows up as a failure.
            return "?";
        },
        p.action);
}

TEST(RoutePlanTest, EachTypeIsCheckedAndDecodedAsTheTableSays) {
    // The closing brace is left off so that cases can add a courseLabel before it. A blank label
    // leaves the tab title as title, while "Bio" replaces it. The URL must not turn up in the
    // debug lines, which are expected to be empty for a valid start.
    const std::string start = R"({"tabTitle":"Tab","tabUrl":"https://x/?secret=1","captureAudio":true,"captureVideo":true)";
    struct Case {
        std::string text;
        std::string action;
        // Compared exactly, so extra lines fail as well. Parse failures report only the session
        // and the payload size, never the content: {"tabTitle":"secret words"} is logged as
        // bytes=27. For an accepted caption the number is the size of its text, 11 for "hello
        // there".
        std::vector<std::string> lines;
    } cases[] = {
        {envelope("HEARTBEAT", "null"), "heartbeat", {}},
        {envelope("OPEN_APP", R"({"route":"/live"})"), "open /live", {}},
        {envelope("OPEN_APP", R"({"route":5})"), "open -", {}},
        {envelope("GET_HISTORY", "null"), "history", {"Received GET_HISTORY request from extension"}},
        {envelope("SESSION_START", start + "}", R"("s1")"), "start s1 [Tab] -", {}},
        {envelope("SESSION_START", start + R"(,"courseLabel":"   "})", R"("s1")"), "start s1 [Tab]    ", {}},
        {envelope("SESSION_START", start + R"(,"courseLabel":"Bio"})", R"("a/b")"), "start a/b [Bio] Bio", {}},
        {envelope("SESSION_START", start + "}"), "drop", {}},
        {envelope("SESSION_START", R"({"tabTitle":"secret words"})", R"("s1")"),
         "drop",
         {R"(Failed to parse SessionStartPayload: session="s1" bytes=27)"}},
        {envelope("SESSION_STOP", R"({"durationMs":5,"endedAt":"x"})", R"("s1")"), "stop s1 5", {}},
        {envelope("SESSION_STOP", R"({"durationMs":5,"endedAt":"x"})", R"("..")"), "drop", {}},
        {envelope("CHUNK_READY", R"({"chunkIndex":0,"mimeType":"v","dataBase64":"Zm9v","byteLength":3})", R"("s1")"),
         "chunk s1 video foo",
         {"Received ChunkReady: is_transcript=false, bytes=3"}},
        {envelope("CHUNK_READY",
                  R"({"chunkIndex":0,"mimeType":"v","dataBase64":"","byteLength":0,"isTranscriptChunk":true})",
                  R"("s1")"),
         "chunk s1 transcript ",
         {"Received ChunkReady: is_transcript=true, bytes=0"}},
        {envelope("CHUNK_READY", R"({"chunkIndex":0,"mimeType":"v","dataBase64":"Zg","byteLength":1})", R"("s1")"),
         "drop",
         {}},
        {envelope("CHUNK_READY", R"({"chunkIndex":0,"mimeType":"v","dataBase64":"Zg==","byteLength":1})",
                  R"("a\\b")"),
         "drop",
         {}},
        {envelope("CHUNK_READY", R"({"chunkIndex":0,"mimeType":"v","dataBase64":"Zg==","byteLength":1})"), "drop", {}},
        {envelope("METADATA_READY", R"({"imageBase64":"Zg=="})", R"("s1")"), "snapshot s1", {}},
        {envelope("METADATA_READY", R"({})", R"("x:y")"), "drop", {}},
        {envelope("DELETE_LECTURE", R"({"lectureId":"L"})"), "delete L", {}},
        {envelope("RENAME_LECTURE", R"({"lectureId":"L","newTitle":"T"})"), "rename L T", {}},
        {envelope("RENAME_LECTURE", R"({"lectureId":"L"})"), "drop", {}},
        {envelope("LIVE_CAPTION", R"({"text":"hello there","timestamp":3,"platform":"meet"})", R"("s1")"),
         "caption hello there s1",
         {R"(Received LiveCaption: session="s1" bytes=11)"}},
        {envelope("LIVE_CAPTION", R"({"text":"private words","platform":"meet"})"),
         "drop",
         {"Failed to parse LiveCaptionPayload: session=none bytes=42"}},
        {envelope("LIVE_NOTE", R"({"text":"hi"})"), "note hi -", {}},
        {envelope("LIVE_NOTE", R"({"text":3})", R"("s1")"), "drop", {}},
        {envelope("APPEND_LIVE_NOTE", R"({"text":"todo"})", R"("s1")"), "append todo s1", {}},
        {envelope("CONFIRM_DECISION", R"({"decisionText":"Ship"})", R"("a/b")"), "decision a/b Ship", {}},
        {envelope("CONFIRM_DECISION", R"({"decisionText":"Ship"})"), "drop", {}},
        {envelope("CONFIRM_DECISION", R"({"text":"Ship"})", R"("s1")"), "drop", {}},
    };
    for (auto& c : cases) {
        auto m = message(c.text);
        const RoutePlan p = plan_route(m);
        EXPECT_EQ(describe(p), c.action) << c.text;
        EXPECT_EQ(p.debug_lines, c.lines) << c.text;
    }
    // These types deserialize but have no action here. The session id is valid, so the drop comes
    // from the type alone, and it leaves no debug line, unlike a payload that fails to parse.
    for (const char* type : {"ACK", "ERROR", "TRIGGER_SNAPSHOT", "TRANSCRIPT_PROCESS", "HISTORY_DATA"}) {
        auto m = message(envelope(type, R"({"x":1})", R"("s1")"));
        const RoutePlan p = plan_route(m);
        EXPECT_EQ(describe(p), "drop") << type;
        EXPECT_TRUE(p.debug_lines.empty()) << type;
    }
}

// Each non-empty line becomes a paragraph, so the blank line in "one\n\ntwo" gives none. Text that
// is blank as a whole stays in one paragraph unchanged. Splitting is on "\n" only, which leaves
// the "\r" of "a\r\nb" in the first paragraph. Text that is already a paragraph passes through,
// but a tag quoted inside plain text is escaped.
TEST(NoteHtmlTest, PlainTextBecomesEscapedParagraphs) {
    struct Case {
        const char* text;
        const char* html;
    } cases[] = {
        {"one\n\ntwo", "<p>one</p><p>two</p>"},
        {"", "<p></p>"},
        {"  \n ", "<p>  \n </p>"},
        {"a\r\nb", "<p>a\r</p><p>b</p>"},
        {"x & y > z", "<p>x &amp; y &gt; z</p>"},
        {"say \"<script>\"", "<p>say &quot;&lt;script&gt;&quot;</p>"},
        {"<p>kept</p>", "<p>kept</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(live_note_content(c.text), c.html) << c.text;
}

// Three outcomes are distinguished. Script, style, iframe and svg vanish with their content, up to
// the end of the text when never closed. Attributes outside the kept set are removed while the
// element stays, as with onclick or a javascript: href in any case or after a space. A "<" that
// starts no complete tag becomes "&lt;" and stays as text.
TEST(NoteHtmlTest, SanitiserKeepsTheEditorsMarkupOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"(<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked><span></span></label><div><p>a</p></div></li></ul>)",
         R"(<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked><span></span></label><div><p>a</p></div></li></ul>)"},
        {"<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
        {"<p onclick=\"x()\" style=\"color:red\">t</p>", "<p>t</p>"},
        {"<img src=x onerror=alert(1)>", ""},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" JavaScript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"https://e.x/?a=1&amp;b=2\">x</a>", "<a href=\"https://e.x/?a=1&amp;b=2\">x</a>"},
        {"<a href='https://e.x/\"onmouseover=\"x'>x</a>", "<a href=\"https://e.x/&quot;onmouseover=&quot;x\">x</a>"},
        {"<p>a<!-- <script>x</script> -->b</p>", "<p>ab</p>"},
        {"<STYLE>p{}</style><p>x</p>", "<p>x</p>"},
        {"<p>1 < 2 &foo</p>", "<p>1 &lt; 2 &amp;foo</p>"},
        {"<p>&lt;b&gt; &#39;</p>", "<p>&lt;b&gt; &#39;</p>"},
        {"<iframe src=x>inside</iframe><p>y</p>", "<p>y</p>"},
        {"<svg><script>x</script></svg>z", "z"},
        {"<p>unterminated <a href=\"", "<p>unterminated &lt;a href=\""},
        {"<input type=\"text\" value=\"x\">", ""},
        {"<script>never closed", ""},
    };
    // Kept attributes are written again in double quotes, so a quote inside a single-quoted href
    // must come out as &quot; or it would end the value early. Existing entities are not escaped
    // twice, but the bare "&foo" becomes "&amp;foo".
    for (const auto& c : cases) EXPECT_EQ(sanitize_note_html(c.in), c.out) << c.in;
}

TEST(NoteHtmlTest, TaskItemsJoinTheFirstList) {
    const std::string item = task_item("Buy <milk>");
    EXPECT_EQ(item,
              "<li data-type=\"taskItem\" data-checked=\"false\"><label><input type=\"checkbox\"><span></span></label>"
              "<div><p>Buy &lt;milk&gt;</p></div></li>");
    // A note of white space only is replaced by the new list, not kept in front of it.
    EXPECT_EQ(append_task_item("  \n", "I"), "<ul data-type=\"taskList\">I</ul>");
    // The item goes in at the end of the first list, just before its closing tag; later lists stay
    // untouched.
    EXPECT_EQ(append_task_item("<ul>A</ul><ul>B</ul>", "I"), "<ul>AI</ul><ul>B</ul>");
    // Without a list, a new task list is added after the existing content.
    EXPECT_EQ(append_task_item("<p>x</p>", "I"), "<p>x</p><ul data-type=\"taskList\">I</ul>");
}

TEST(CopilotTextTest, PromptFencesAndContext) {
    // Pins the prompt's shape: 883 bytes and 16 newlines without one at the end, so 17 lines. An
    // edit that changes the length has to change these numbers too.
    EXPECT_EQ(kCopilotSystemPrompt.size(), 883u);
    EXPECT_EQ(std::count(kCopilotSystemPrompt.begin(), kCopilotSystemPrompt.end(), '\n'), 16);
    EXPECT_FALSE(kCopilotSystemPrompt.ends_with("\n"));

    EXPECT_EQ(clean_model_reply(" ```json\n{\"a\":1}\n``` "), "{\"a\":1}");
    // Fences are removed repeatedly, with or without the "json" tag. Here three go from the front
    // and two from the back.
    EXPECT_EQ(clean_model_reply("```json```json```{}``````"), "{}");
    EXPECT_EQ(clean_model_reply("{}"), "{}");

    EXPECT_EQ(last_code_points("abc", 5), "abc");
    // Counts code points and not bytes: the three kept characters take 2 + 2 + 3 = 7 bytes in
    // UTF-8. Cutting by bytes could split a character.
    EXPECT_EQ(last_code_points("aéü€", 3), "éü€");
    EXPECT_EQ(last_code_points("aéü€", 1), "€");
}

TEST(CopilotTextTest, OwnQuestionsAreDropped) {
    records::InterviewInsight both;
    both.questionDetected = true;
    both.questionText = "Q";
    both.suggestedAnswer = "A";
    both.keyTalkingPoints = {"p"};
    both.decisionDetected = true;
    both.decisionText = "D";
    records::InterviewInsight question = both;
    // Only the flag is cleared and decisionText keeps "D". The flag therefore decides below
    // whether anything is left worth keeping.
    question.decisionDetected = false;

    records::LiveCaptionPayload remote{"t", std::string("Ann"), 1, "meet"};
    records::LiveCaptionPayload you{"t", std::string("You"), 1, "meet"};
    // Has no speaker name. The platform "native_mic" alone marks the caption as the user's own.
    records::LiveCaptionPayload mic{"t", std::nullopt, 1, "native_mic"};
    records::LiveCaptionPayload lower_you{"t", std::string("you"), 1, "meet"};

    EXPECT_TRUE(apply_speaker_rule(question, remote));
    // The match on "You" is case-sensitive, so "you" counts as another participant.
    EXPECT_TRUE(apply_speaker_rule(question, lower_you));
    // A question from the user with no decision beside it leaves nothing, and the whole insight is
    // dropped.
    EXPECT_FALSE(apply_speaker_rule(question, you));
    // With a decision present the insight survives, but the question, the answer and the talking
    // points are cleared.
    auto kept = apply_speaker_rule(both, mic);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->questionDetected);
    EXPECT_FALSE(kept->questionText);
    EXPECT_FALSE(kept->suggestedAnswer);
    EXPECT_TRUE(kept->keyTalkingPoints.empty());
    EXPECT_EQ(kept->decisionText, "D");
}

TEST(ImageHeaderTest, DimensionsWithoutDecoding) {
    // Writes the lowest bytes of v with the most significant first, the order both formats use:
    // be(1080, 2) gives 04 38.
    auto be = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    auto png = [&](std::uint32_t w, std::uint32_t h) {
        // The 16 bytes are the 8-byte signature, the chunk length 13 and the name IHDR. Width and
        // height follow at offsets 16 and 20, so the case cut to 20 bytes has a width but no
        // height.
        return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be(w, 4) + be(h, 4) + "rest";
    };
    // A JPEG with an APP0 segment, fill bytes, then a baseline frame header.
    auto jpeg = [&](std::uint32_t w, std::uint32_t h) {
        // The APP0 length 4 includes its own two bytes, so "ab" is the whole segment content. The
        // frame header's length 0x11 is 17: 2 for the length, 1 for the precision, 4 for the size
        // and the 10 zero bytes. The head is 14 bytes long, so the case cut there ends just before
        // the height.
        const std::string head = std::string("\xFF\xD8\xFF\xE0\x00\x04", 6) + "ab" +
                                 std::string("\xFF\xFF\xC0\x00\x11\x08", 6);
        // JPEG stores the height before the width, the reverse of PNG.
        return head + be(h, 2) + be(w, 2) + std::string(10, '\0');
    };
    struct Case {
        std::string bytes;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        // Separate from the size, because a header can be readable and still be refused. A side of
        // 16384 passes and 16385 doesn't; 16384 x 3000, about 49 million pixels, passes while 60
        // million doesn't; a zero width is read but refused.
        bool acceptable;
    } cases[] = {
        {png(640, 480), std::pair(640u, 480u), true},
        {jpeg(1920, 1080), std::pair(1920u, 1080u), true},
        {png(16384, 3000), std::pair(16384u, 3000u), true},
        {png(16385, 10), std::pair(16385u, 10u), false},
        {png(10000, 6000), std::pair(10000u, 6000u), false},  // 60 million pixels
        {png(0, 10), std::pair(0u, 10u), false},
        {png(640, 480).substr(0, 20), std::nullopt, false},
        {jpeg(64, 64).substr(0, 14), std::nullopt, false},
        {"GIF89a....", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto d = image::read_dimensions(c.bytes);
        // Stops the test on a mismatch, so the expected size is never dereferenced while empty.
        ASSERT_EQ(d.has_value(), c.size.has_value());
        if (d) {
            EXPECT_EQ(std::pair(d->width, d->height), *c.size);
        }
        EXPECT_EQ(image::acceptable_for_decoding(c.bytes), c.acceptable);
    }
}

TEST(SessionQueuesTest, OneSessionInOrderOthersBesideIt) {
    TaskPool pool(4);
    // The queues own no threads; they pass runnable work to this callback. The pool is declared
    // first, so it outlives the queues that refer to it.
    SessionQueues queues([&pool](UniqueTask t) { pool.post(std::move(t)); });
    std::mutex mu;
    std::vector<int> order;
    std::mutex gate;
    gate.lock();  // holds session "slow" until the other session is done
    // Blocks one of the four workers until the gate opens, which leaves three for the other
    // sessions.
    queues.post("slow", [&] { std::lock_guard g(gate); });
    std::atomic<int> other{0};
    for (int i = 0; i < 200; ++i) {
        // i is captured by value because the loop moves on before the task runs. The order vector
        // is shared with the waiting test thread, hence the mutex.
        queues.post("a", [&, i] {
            std::lock_guard lock(mu);
            order.push_back(i);
        });
        // Atomic because the test thread reads the counter while workers may still be adding to
        // it.
        queues.post("b", [&] { ++other; });
    }
    // Waits for all 400 tasks while "slow" is still held. If one blocked session held up the
    // others, this loop would never end, so that failure appears as a hang.
    while (true) {
        {
            std::lock_guard lock(mu);
            if (order.size() == 200 && other == 200) break;
        }
        std::this_thread::yield();
    }
    // Must come before wait_idle, which would otherwise wait for the task that waits for this
    // gate. The unlock is on the thread that took the lock, as std::mutex requires.
    gate.unlock();
    pool.wait_idle();
    // No lock is needed once the pool is idle. The values must be 0 to 199 in posting order,
    // although four workers were available to run them.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    // A session whose tasks have all run must no longer count as busy, "slow" included.
    EXPECT_EQ(queues.busy_sessions(), 0u);
}

}  // namespace
}  // namespace lumora
