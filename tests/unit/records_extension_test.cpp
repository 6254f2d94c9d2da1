// Messages of the browser extension: the envelope read from text, its payload records read from
// the envelope's generic payload, the WebSocket-only messages, and what is written back.
#include <gtest/gtest.h>

#include "support/decode_outcome.hpp"
#include "types/records/extension.hpp"

namespace lumora::records {
namespace {

using test::Case;
using test::text_outcome;
using test::value_outcome;

// The order is part of the expected error text, so the names must stand in the order in which the
// reader lists its variants. A new message type has to be added here at its place in that list, or
// the unknown-variant row of the envelope test stops matching.
constexpr std::string_view kAllTypes =
    "`SESSION_START`, `SESSION_STOP`, `CHUNK_READY`, `TRANSCRIPT_PROCESS`, `METADATA_READY`, `HEARTBEAT`, `ACK`, "
    "`ERROR`, `DELETE_LECTURE`, `RENAME_LECTURE`, `TRIGGER_SNAPSHOT`, `LIVE_CAPTION`, `LIVE_NOTE`, "
    "`APPEND_LIVE_NOTE`, `CONFIRM_DECISION`, `OPEN_APP`, `GET_HISTORY`, `HISTORY_DATA`";

// Each row pairs an input text with the exact outcome: the debug form of the record, or "error: "
// and the message with its position. Wording and column are both compared, so a change of spacing
// in an input can move the expected column.
TEST(RecordsExtensionTest, EnvelopeFromText) {
    // Column 37 is the closing quote of the rejected name: 15 characters up to the comma after the
    // version, 7 for the type key and its colon, 15 for the quoted session_start. The name is
    // matched with its case, so the lower-case spelling is unknown.
    const std::string unknown =
        "error: unknown variant `session_start`, expected one of " + std::string(kAllTypes) + " at line 1 column 37";
    // Where an error is placed depends on when it is noticed. A duplicate key is reported at the
    // end of the second key (column 24, after 15 characters and a 9-character key), a wrong value
    // at the end of that value, a missing key at the closing brace. The timestamp bound is exact
    // too: 9223372036854775808 is one more than the largest i64 and is refused, not wrapped.
    const Case cases[] = {
        {R"({"version":"1.0","type":"SESSION_START","payload":{"b":1,"a":[true]},"timestamp":17,"sessionId":"s1"})",
         R"(NativeMessage { version: "1.0", type: SESSION_START, payload: {"a":[true],"b":1}, timestamp: 17, sessionId: Some("s1") })"},
        // The optional session id: missing or null is absent; the version is not checked.
        {R"({"version":"2.0","type":"HEARTBEAT","payload":null,"timestamp":-3})",
         "NativeMessage { version: \"2.0\", type: HEARTBEAT, payload: null, timestamp: -3, sessionId: None }"},
        {R"({"sessionId":null,"timestamp":0,"payload":{},"type":"ACK","version":""})",
         "NativeMessage { version: \"\", type: ACK, payload: {}, timestamp: 0, sessionId: None }"},
        // Keys the envelope does not know are skipped, whatever they hold.
        {R"({"x":{"y":[1,{"z":null}]},"version":"1","type":"GET_HISTORY","payload":0,"timestamp":1,"v":"\u00e9"})",
         "NativeMessage { version: \"1\", type: GET_HISTORY, payload: 0, timestamp: 1, sessionId: None }"},
        // The type: a name, or a single-key object with null.
        {R"({"version":"1","type":{"SESSION_START":null},"payload":0,"timestamp":1})",
         "NativeMessage { version: \"1\", type: SESSION_START, payload: 0, timestamp: 1, sessionId: None }"},
        {R"({"version":"1","type":"session_start","payload":0,"timestamp":1})", unknown},
        {R"({"version":"1","type":{"ACK":1},"payload":0,"timestamp":1})",
         "error: invalid type: integer `1`, expected unit at line 1 column 30"},
        {R"({"version":"1","type":7,"payload":0,"timestamp":1})", "error: expected value at line 1 column 23"},
        // Required keys, checked at the closing brace in the order version, type, payload, timestamp.
        {R"({"type":"ACK","payload":null})", "error: missing field `version` at line 1 column 29"},
        {R"({"version":"1","type":"ACK","timestamp":1})", "error: missing field `payload` at line 1 column 42"},
        {R"({"version":"1","payload":1,"timestamp":1})", "error: missing field `type` at line 1 column 41"},
        {R"({"version":"1","type":"ACK","payload":1})", "error: missing field `timestamp` at line 1 column 40"},
        {R"({"version":"1","version":"2"})", "error: duplicate field `version` at line 1 column 24"},
        {R"({"version":"1","type":"ACK","payload":1,"timestamp":1.5})",
         "error: invalid type: floating point `1.5`, expected i64 at line 1 column 55"},
        {R"({"version":"1","type":"ACK","payload":1,"timestamp":9223372036854775808})",
         "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 71"},
        {R"({"version":"1","type":"ACK","payload":1,"timestamp":"5"})",
         "error: invalid type: string \"5\", expected i64 at line 1 column 55"},
        {R"({"version":1})", "error: invalid type: integer `1`, expected a string at line 1 column 12"},
        {R"({"version":"1","type":"ACK","payload":1,"timestamp":1,"sessionId":5})",
         "error: invalid type: integer `5`, expected a string at line 1 column 67"},
        // Array form: exactly five elements.
        {R"(["1.0","CHUNK_READY",{"chunkIndex":0},5,null])",
         R"(NativeMessage { version: "1.0", type: CHUNK_READY, payload: {"chunkIndex":0}, timestamp: 5, sessionId: None })"},
        {R"(["1.0","ACK",null,5])",
         "error: invalid length 4, expected struct NativeMessage with 5 elements at line 1 column 20"},
        {R"(["1.0","ACK",null,5,"s",6])", "error: trailing characters at line 1 column 25"},
        // Not an envelope at all.
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"42", "error: invalid type: integer `42`, expected struct NativeMessage at line 1 column 2"},
        {R"("HEARTBEAT")",
         "error: invalid type: string \"HEARTBEAT\", expected struct NativeMessage at line 1 column 11"},
        {R"({"version":"1","type":"ACK","payload":1,"timestamp":1} {})",
         "error: trailing characters at line 1 column 56"},
        {R"({"version":"1","type":"ACK","payload":1,"timestamp":1,})", "error: trailing comma at line 1 column 55"},
    };
    // The input is streamed into the failure message because the rows share one assertion; without
    // it a failing row could not be told from its neighbours.
    for (const auto& c : cases) EXPECT_EQ(text_outcome<NativeMessage>(c.input), c.outcome) << c.input;

    // Inside the payload a repeated key keeps its last value.
    auto m = deserialize_native_message(R"( {"payload":{"a":1,"a":2},"version":"1","type":"ACK","timestamp":1} )");
    // ASSERT rather than EXPECT: the next line dereferences the result, which holds a message only
    // when the read succeeded.
    ASSERT_TRUE(m.ok()) << m.error();
    // This differs from the envelope's own keys, where a second version is an error. The generic
    // payload accepts the repeat, and the later value 2 replaces 1.
    EXPECT_EQ(json::to_compact(m->payload), R"({"a":2})");
}

// The depth limit counts the envelope's own level and the payload's together.
TEST(RecordsExtensionTest, EnvelopeDepthIncludesThePayload) {
    // Builds an envelope whose payload is the given number of nested empty arrays. With 2 the
    // payload is [[]], and the enclosing object makes three levels in total.
    auto envelope = [](int payload_depth) {
        // The count-and-character constructor needs parentheses; braces would choose the
        // initializer list and give a two-character string. The payload comes last, so the column
        // of the failing bracket is simply the length of the prefix plus its depth.
        return R"({"version":"1","type":"ACK","timestamp":1,"payload":)" + std::string(payload_depth, '[') +
               std::string(payload_depth, ']') + "}";
    };
    // The deepest payload that still reads: 126 arrays and the envelope's object make 127 levels.
    EXPECT_TRUE(deserialize_native_message(envelope(126)).ok());
    // One array more makes 128 levels, and the read is refused. Together with the line above this
    // fixes the limit from both sides.
    auto deep = deserialize_native_message(envelope(127));
    ASSERT_FALSE(deep.ok());
    // The prefix up to the payload's value is 52 characters, so column 179 is 52 + 127: the error
    // is raised at the 127th opening bracket, before a closing one is reached.
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 179");
}

// These records are read from a parsed value, not from text, so the expected errors carry no line
// or column.
TEST(RecordsExtensionTest, PayloadRecordsFromValues) {
    // Two orders matter here. Wrong values surface in byte order of the keys, but missing fields
    // are reported in the record's own order: with chunkIndex and dataBase64 given, both mimeType
    // and byteLength are absent, and mimeType is named. Integers must fit u32, so 4294967295
    // passes and 4294967296 fails, and 1.0 is refused although it is whole. Too few and too many
    // array elements give different messages.
    const Case chunk[] = {
        {R"({"chunkIndex":3,"mimeType":"video/webm","dataBase64":"AAEC","byteLength":3,"x":[{}]})",
         R"(ChunkReadyPayload { chunkIndex: 3, mimeType: "video/webm", dataBase64: "AAEC", byteLength: 3, isTranscriptChunk: None })"},
        {R"({"chunkIndex":0,"mimeType":"","dataBase64":"","byteLength":4294967295,"isTranscriptChunk":true})",
         R"(ChunkReadyPayload { chunkIndex: 0, mimeType: "", dataBase64: "", byteLength: 4294967295, isTranscriptChunk: Some(true) })"},
        {R"({"chunkIndex":0,"mimeType":"","dataBase64":"","byteLength":0,"isTranscriptChunk":null})",
         R"(ChunkReadyPayload { chunkIndex: 0, mimeType: "", dataBase64: "", byteLength: 0, isTranscriptChunk: None })"},
        {R"({"chunkIndex":-1})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"chunkIndex":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
        {R"({"chunkIndex":1.0})", "error: invalid type: floating point `1.0`, expected u32"},
        {R"({"chunkIndex":"1"})", "error: invalid type: string \"1\", expected u32"},
        // Keys are visited in byte order, so chunkIndex fails before mimeType.
        {R"({"mimeType":5,"chunkIndex":"x"})", "error: invalid type: string \"x\", expected u32"},
        {R"({"chunkIndex":1,"dataBase64":"A"})", "error: missing field `mimeType`"},
        {R"({"chunkIndex":1,"mimeType":"m","dataBase64":"A","byteLength":1,"isTranscriptChunk":"yes"})",
         "error: invalid type: string \"yes\", expected a boolean"},
        {R"([1,"m","A",1,null])",
         R"(ChunkReadyPayload { chunkIndex: 1, mimeType: "m", dataBase64: "A", byteLength: 1, isTranscriptChunk: None })"},
        {R"([1,"m","A",1])", "error: invalid length 4, expected struct ChunkReadyPayload with 5 elements"},
        {R"([1,"m","A",1,null,0])", "error: invalid length 6, expected fewer elements in array"},
        {R"("x")", "error: invalid type: string \"x\", expected struct ChunkReadyPayload"},
        {"null", "error: invalid type: null, expected struct ChunkReadyPayload"},
    };
    for (const auto& c : chunk) EXPECT_EQ(value_outcome<ChunkReadyPayload>(c.input), c.outcome) << c.input;

    // An optional field may be left out of the object form but not of the array form, where
    // position is the only thing that tells fields apart. The array with six elements fails
    // although the seventh, resolution, could be null.
    const Case start[] = {
        {R"({"tabTitle":"Lecture","tabUrl":"https://u","captureAudio":true,"captureVideo":false,"screenshotIntervalMs":null})",
         R"(SessionStartPayload { tabTitle: "Lecture", tabUrl: "https://u", courseLabel: None, captureAudio: true, captureVideo: false, screenshotIntervalMs: None, resolution: None })"},
        {R"(["Lecture","tab",null,true,false,null,null])",
         R"(SessionStartPayload { tabTitle: "Lecture", tabUrl: "tab", courseLabel: None, captureAudio: true, captureVideo: false, screenshotIntervalMs: None, resolution: None })"},
        {R"(["Lecture","tab","c",true,false,5000,"1080p"])",
         R"(SessionStartPayload { tabTitle: "Lecture", tabUrl: "tab", courseLabel: Some("c"), captureAudio: true, captureVideo: false, screenshotIntervalMs: Some(5000), resolution: Some("1080p") })"},
        {R"(["Lecture","tab",null,true,false,null])",
         "error: invalid length 6, expected struct SessionStartPayload with 7 elements"},
        {R"({"tabTitle":"L","tabUrl":"u","captureAudio":"true","captureVideo":false})",
         "error: invalid type: string \"true\", expected a boolean"},
        {R"({"tabTitle":"L","tabUrl":"u","captureVideo":false})", "error: missing field `captureAudio`"},
        {R"({"tabTitle":"L","tabUrl":"u","captureAudio":true,"captureVideo":true,"screenshotIntervalMs":-1})",
         "error: invalid value: integer `-1`, expected u32"},
    };
    for (const auto& c : start) EXPECT_EQ(value_outcome<SessionStartPayload>(c.input), c.outcome) << c.input;

    // 5e3 equals 5000 but is written as a floating-point number, so the u32 field refuses it; the
    // message shows it as 5000.0, not as it was spelled.
    const Case others[] = {
        {R"({"endedAt":"t","durationMs":5})", R"(SessionStopPayload { endedAt: "t", durationMs: 5 })"},
        {R"({"endedAt":"t"})", "error: missing field `durationMs`"},
        {R"({"endedAt":"t","durationMs":5e3})", "error: invalid type: floating point `5000.0`, expected u32"},
    };
    for (const auto& c : others) EXPECT_EQ(value_outcome<SessionStopPayload>(c.input), c.outcome) << c.input;
    // The timestamp is the smallest i64, which must be read without overflow while its sign is
    // applied. The absent speakerName becomes None.
    EXPECT_EQ(
        value_outcome<LiveCaptionPayload>(R"({"text":"hi","timestamp":-9223372036854775808,"platform":"meet"})"),
        R"(LiveCaptionPayload { text: "hi", speakerName: None, timestamp: -9223372036854775808, platform: "meet" })");
    // The counterpart of the case above: the optional name is given and the required timestamp is
    // not, so the read fails.
    EXPECT_EQ(value_outcome<LiveCaptionPayload>(R"({"text":"hi","speakerName":"A","platform":"meet"})"),
              "error: missing field `timestamp`");
    EXPECT_EQ(value_outcome<DeleteLecturePayload>(R"({"lectureId":"L"})"),
              R"(DeleteLecturePayload { lectureId: "L" })");
    // The message uses the singular "element" for a record with one field, where the larger
    // records say "elements".
    EXPECT_EQ(value_outcome<DeleteLecturePayload>("[]"),
              "error: invalid length 0, expected struct DeleteLecturePayload with 1 element");
    EXPECT_EQ(value_outcome<RenameLecturePayload>(R"(["L","New"])"),
              R"(RenameLecturePayload { lectureId: "L", newTitle: "New" })");
    // Null counts as absent for optional fields only. For a required string it is a value of the
    // wrong type, so the error is not "missing field".
    EXPECT_EQ(value_outcome<RenameLecturePayload>(R"({"lectureId":"L","newTitle":null})"),
              "error: invalid type: null, expected a string");
    EXPECT_EQ(value_outcome<ConfirmDecisionPayload>(R"({"decisionText":"Ship it"})"),
              R"(ConfirmDecisionPayload { decisionText: "Ship it" })");
    EXPECT_EQ(value_outcome<ConfirmDecisionPayload>("{}"), "error: missing field `decisionText`");
}

// The router hands the envelope's payload on moved: the media text is moved, never copied.
TEST(RecordsExtensionTest, ChunkPayloadTextIsMovedOutOfTheEnvelope) {
    // The size, 1,048,576 characters, matters for the pointer check below. A short string may be
    // stored inside the string object itself, and its data address would then change even on a
    // move; one this long lives in a heap buffer that a move hands over.
    const std::string media(1 << 20, 'Q');
    // The media text is spliced in as the last value, so the closing piece ends the string, then
    // the payload object, then the envelope. It consists of plain letters and needs no escaping.
    auto m = deserialize_native_message(
        R"({"version":"1.0","type":"CHUNK_READY","timestamp":1,"sessionId":"s",)"
        R"("payload":{"chunkIndex":2,"mimeType":"video/webm","byteLength":3,"dataBase64":")" +
        media + "\"}}");
    ASSERT_TRUE(m.ok()) << m.error();
    // Taken through a reference, before the payload is moved; a copied string here would give the
    // address of a temporary, and the comparison below would mean nothing.
    const char* held = m->payload["dataBase64"].get_ref<const std::string&>().data();
    // The move leaves the payload inside m up for grabs, so m->payload is not read after this
    // line.
    auto chunk = parse_chunk_ready_payload(std::move(m->payload));
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    // Compares addresses, not text: equality shows that the record holds the very buffer the
    // envelope held. The check of the content follows separately, since the right address alone
    // would not show that the text is intact.
    EXPECT_EQ(chunk->dataBase64.data(), held);
    EXPECT_EQ(chunk->dataBase64, media);
    EXPECT_EQ(chunk->chunkIndex, 2u);
}

// The type key decides how the rest is treated. PING and START_AUTO_RECORD ignore further keys or
// elements, while CHUNK_READY needs its payload. Ignored content must still be well-formed JSON:
// the stray comma in the unknown key x of a PING is an error.
TEST(RecordsExtensionTest, WebSocketMessages) {
    // One expected outcome serves several spellings: the payload before or after the type, the
    // payload as an array, and the whole message as an array. In array form the order is
    // sessionId, chunkIndex, blobBase64, mimeType, which is not the order of ChunkReadyPayload.
    const std::string chunk =
        R"(ChunkReady { payload: ChunkPayload { sessionId: "s", chunkIndex: 1, blobBase64: "AA==", mimeType: "audio/webm" } })";
    // The column shows when an error is found. PONG is refused at the end of the tag, column 27,
    // before the closing brace at 28; the missing payload of CHUNK_READY is noticed only at that
    // message's last character, column 22.
    const Case cases[] = {
        {R"({"type":"PING","extra":1})", "Ping"},
        {R"({"extra":[1,{"a":null}],"type":"START_AUTO_RECORD"})", "StartAutoRecord"},
        {R"({"payload":{"mimeType":"audio/webm","x":0,"blobBase64":"AA==","chunkIndex":1,"sessionId":"s"},"type":"CHUNK_READY"})",
         chunk},
        {R"({"type":"CHUNK_READY","other":"x","payload":["s",1,"AA==","audio/webm"]})", chunk},
        {R"(["CHUNK_READY",{"sessionId":"s","chunkIndex":1,"blobBase64":"AA==","mimeType":"audio/webm"}])", chunk},
        {R"(["PING",1,{"x":2}])", "Ping"},
        {R"(["START_AUTO_RECORD"])", "StartAutoRecord"},
        // Only the tag is read while the message is walked; the content follows at the end.
        {R"({"type":"CHUNK_READY"})", "error: missing field `payload` at line 1 column 22"},
        {R"({"payload":{},"type":"PONG"})",
         "error: unknown variant `PONG`, expected one of `CHUNK_READY`, `PING`, `START_AUTO_RECORD` at line 1 column "
         "27"},
        {R"({"type":"PING","type":"PING"})", "error: duplicate field `type` at line 1 column 21"},
        {R"({"payload":{}})", "error: missing field `type` at line 1 column 14"},
        {"{}", "error: missing field `type` at line 1 column 2"},
        {"[]", "error: missing field `type` at line 1 column 2"},
        {R"({"type":5})", "error: invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {R"(["CHUNK_READY"])",
         "error: invalid length 0, expected struct variant WsMessage::ChunkReady with 1 element at line 1 column 15"},
        {R"("PING")",
         "error: invalid type: string \"PING\", expected internally tagged enum WsMessage at line 1 column 6"},
        {"null", "error: invalid type: null, expected internally tagged enum WsMessage at line 1 column 4"},
        {R"({"type":"PING","x":[1,}})", "error: expected value at line 1 column 23"},
        {R"({"type":"PING"} x)", "error: trailing characters at line 1 column 17"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_outcome<WsMessage>(c.input), c.outcome) << c.input;

    // Errors of the content: their texts (where they are placed is not part of the contract).
    const Case content[] = {
        {R"({"type":"CHUNK_READY","payload":{"sessionId":"s"}})", "error: missing field `chunkIndex`"},
        {R"({"payload":{"sessionId":"s","chunkIndex":-1},"type":"CHUNK_READY"})",
         "error: invalid value: integer `-1`, expected u32"},
        {R"({"type":"CHUNK_READY","payload":{"sessionId":"s","sessionId":"t"}})", "error: duplicate field `sessionId`"},
        {R"({"type":"CHUNK_READY","payload":{"sessionId":"s","chunkIndex":1,"blobBase64":"","mimeType":""},"payload":1})",
         "error: duplicate field `payload`"},
        {R"(["CHUNK_READY",["s",1]])", "error: invalid length 2, expected struct ChunkPayload with 4 elements"},
        {R"(["CHUNK_READY",["s",1,"b","m"],2])", "error: invalid length 2, expected 1 element in sequence"},
        {R"({"type":"CHUNK_READY","payload":"s"})", "error: invalid type: string \"s\", expected struct ChunkPayload"},
    };
    // Lengths in these errors leave out the tag: an array of CHUNK_READY, a payload and a 2 has
    // three elements but is reported as length 2. A repeated sessionId inside this payload is an
    // error, unlike a repeated key in a NativeMessage payload.
    for (const auto& c : content) {
        std::string got = text_outcome<WsMessage>(c.input);
        // Cuts the message where its position begins. If there is no position, find returns npos
        // and substr keeps the whole text, so both kinds of message compare equal to the bare
        // wording.
        got = got.substr(0, got.find(" at line "));
        EXPECT_EQ(got, c.outcome) << c.input;
    }
}

// The expected texts fix the key order of what is written, which for the envelope is version,
// type, payload, timestamp, sessionId, whatever order the keys arrived in.
TEST(RecordsExtensionTest, Writers) {
    NativeMessage history{"1.0", NativeMessageType::HistoryData, json::Value::parse(R"({"lectures":[]})"), 0,
                          std::nullopt};
    // An absent session id is written as null; the key is not left out.
    EXPECT_EQ(serialize_native_message(history),
              R"({"version":"1.0","type":"HISTORY_DATA","payload":{"lectures":[]},"timestamp":0,"sessionId":null})");
    // The timestamp does not fit in 32 bits, and the session id contains a quote that must come
    // out escaped.
    NativeMessage ack{"0.9", NativeMessageType::Ack, json::Value::parse(R"({"status":"ok"})"), 1718000000000, "s\"1"};
    EXPECT_EQ(
        serialize_native_message(ack),
        R"({"version":"0.9","type":"ACK","payload":{"status":"ok"},"timestamp":1718000000000,"sessionId":"s\"1"})");
    // A payload that arrived with "b" before "a" comes out byte-ordered.
    auto read = deserialize_native_message(
        R"({"version":"1","type":"LIVE_NOTE","payload":{"b":1,"a":{"d":2,"c":3}},"timestamp":-1})");
    ASSERT_TRUE(read.ok()) << read.error();
    // Sorting reaches nested objects as well: d before c on arrival becomes c before d.
    EXPECT_EQ(
        serialize_native_message(*read),
        R"({"version":"1","type":"LIVE_NOTE","payload":{"a":{"c":3,"d":2},"b":1},"timestamp":-1,"sessionId":null})");

    // The index is the largest u32, which must come out as 4294967295 and not as a negative
    // number.
    EXPECT_EQ(serialize_chunk_payload({"s1", 4294967295u, "QUJD", "video/webm;codecs=vp9"}),
              R"({"sessionId":"s1","chunkIndex":4294967295,"blobBase64":"QUJD","mimeType":"video/webm;codecs=vp9"})");
    // The body is a JSON string, so the quotes belong to it, and the state names are lower case.
    EXPECT_EQ(ipc_body_connection_state(NativeConnectionState::Connected), R"("connected")");
    EXPECT_EQ(ipc_body_connection_state(NativeConnectionState::Disconnected), R"("disconnected")");
    EXPECT_EQ(ipc_body_connection_state(NativeConnectionState::Degraded), R"("degraded")");
}

// Every message type survives a write and a read, in both forms of the envelope.
TEST(RecordsExtensionTest, EveryMessageTypeRoundTrips) {
    // The tag argument only selects the type. Taking the variants from the description lets the
    // loop below pick up a new message type without an edit here.
    constexpr auto desc = describe(json::Tag<NativeMessageType>{});
    // Stops the build when the number of message types changes, a reminder to bring kAllTypes,
    // which also lists 18 names, into line.
    static_assert(desc.variants.size() == 18);
    for (const auto& v : desc.variants) {
        // HEARTBEAT goes without a session id and the other types carry one, so both cases pass
        // through the round trip. The payload mixes a string, a negative number, a fraction, null
        // and a boolean.
        NativeMessage m{"1.0", v.value, json::Value::parse(R"({"text":"x","n":[1,-2,3.5,null,true]})"), 1700000000000,
                        v.value == NativeMessageType::Heartbeat ? std::nullopt : std::optional<std::string>("sess")};
        const std::string text = serialize_native_message(m);
        // Checks the written name on its own. A writer and a reader that shared the same wrong
        // spelling would still agree with each other in the round trip below.
        EXPECT_NE(text.find("\"type\":\"" + std::string(v.name) + "\""), std::string::npos) << text;
        auto back = deserialize_native_message(text);
        ASSERT_TRUE(back.ok()) << text << ": " << back.error();
        EXPECT_EQ(back->type, v.value);
        // Text equality is a fair test because this text came from the writer and already has its
        // key order; input from elsewhere could be reordered.
        EXPECT_EQ(serialize_native_message(*back), text);
        EXPECT_EQ(json::debug_string(*back), json::debug_string(m));

        // The session id has to be given as null here, since the array form needs its five
        // elements. Writing the result back yields the object form, so the array form is accepted
        // but not preserved.
        std::string array = "[\"1.0\",\"" + std::string(v.name) + "\",null,5,null]";
        auto from_array = deserialize_native_message(array);
        ASSERT_TRUE(from_array.ok()) << array;
        EXPECT_EQ(serialize_native_message(*from_array), "{\"version\":\"1.0\",\"type\":\"" + std::string(v.name) +
                                                             "\",\"payload\":null,\"timestamp\":5,\"sessionId\":null}");
    }
    // The WebSocket payload written for the page reads back through a CHUNK_READY message.
    const ChunkPayload p{"s", 7, "AAAA", "audio/webm"};
    auto ws = deserialize_ws_message(R"({"type":"CHUNK_READY","payload":)" + serialize_chunk_payload(p) + "}");
    ASSERT_TRUE(ws.ok()) << ws.error();
    // std::get throws if the message was read as another kind. The payloads are then compared
    // through their written form, which covers the four fields at once.
    EXPECT_EQ(serialize_chunk_payload(std::get<ws::ChunkReady>(ws->value).payload), serialize_chunk_payload(p));
}

}  // namespace
}  // namespace lumora::records
