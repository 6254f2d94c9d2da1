// translate_transcript, generate_podcast_script and generate_pre_meeting_brief against the
// fake outside services: which stored texts the model sees, what it answers, what is stored.
#include "commands/analyses_fixture.hpp"
#include "services/analyses/analyses.hpp"
#include "services/artifacts/versions.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// One block with a speaker, a time and a text. The prompt must end with exactly this string, so
// the stored JSON has to reach the model without being reformatted.
constexpr std::string_view kTranslationBlocks = R"({"blocks":[{"speaker":"A","startMs":0,"text":"Hola"}]})";

// Also serves the podcast and brief tests below. It starts with lecture L1 and no artifacts, so
// each test inserts the rows it needs.
class TranslationTest : public test::AnalysesTest {
protected:
    void SetUp() override {
        AnalysesTest::SetUp();
        lecture("L1", "Waves");
    }
    // Writes the row directly, so a test can choose any version, status and time. `version` and
    // `generated_at` are neighbouring integers that are easily swapped: `1, 300` means version 1,
    // generated at 300.
    void artifact(std::string_view id, std::string_view type, std::string_view content, int version,
                  std::int64_t generated_at, std::string_view status = "done", std::string_view lecture = "L1") {
        auto conn = pool().acquire().value();
        auto st = conn->prepare(
            "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES (?, ?, ?, ?, ?, 'm', ?, ?)");
        // The parameters are not in column order, so the bind numbers follow the question marks.
        // model_used is the literal 'm' and takes no number, which is why version is 6 and status
        // 7.
        st.bind(1, id).bind(2, lecture).bind(3, type).bind(4, content).bind(5, generated_at).bind(6, version).bind(7, status);
        ASSERT_TRUE(st.execute().ok());
    }
    // The language passes through the JSON writer, so quotes or special characters in it cannot
    // break the argument object.
    test::Answer translate(std::string_view language) {
        return invoke("translate_transcript",
                      R"({"lectureId":"L1","targetLanguage":)" + json::to_compact(json::Value(std::string(language))) + "}");
    }
    // Leaves out the source transcripts, so what remains is what the command stored. Ordering by
    // rowid lists the rows as they were inserted, even when version and time are equal.
    Rows stored() {
        return rows("SELECT artifact_type, content_json, model_used, version, status FROM lecture_artifacts "
                    "WHERE artifact_type <> 'transcript_blocks' ORDER BY rowid");
    }
};

// Neither unfinished transcript counts, although both have high versions, and a finished
// translation is not taken as a source. The command reports this as success false, not as an
// error.
TEST_F(TranslationTest, NoFinishedSourceAnswersFalseWithoutAsking) {
    artifact("p", "transcript_blocks", "{}", 5, 1, "pending");
    artifact("e", "transcript_blocks", "{}", 6, 1, "error");
    artifact("o", "transcript_blocks_spanish", "{}", 1, 1);
    EXPECT_EQ(translate("Spanish").json, R"({"success":false})");
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(TranslationTest, TheHighestFinishedVersionIsTranslatedAndStoredAsANewRow) {
    // The version decides first: v1 was generated later (300) than v2 (200) but loses to it.
    // Between the two rows of version 2 the later time wins, 200 over 100. Versions 3 and 4 are
    // higher still but not done, so v2 is the source.
    artifact("v1", "transcript_blocks", R"({"v":1})", 1, 300);
    artifact("v2old", "transcript_blocks", R"({"v":"2 older"})", 2, 100);
    artifact("v2", "transcript_blocks", std::string(kTranslationBlocks), 2, 200);
    artifact("v3", "transcript_blocks", R"({"v":3})", 3, 400, "pending");
    artifact("v4", "transcript_blocks", R"({"v":4})", 4, 400, "error");
    // The replies are used in the order they are scripted. The first is stored without its fence,
    // the second without the blanks around it.
    model_says("```json\n{\"blocks\":[{\"text\":\"Hello\"}]}\n```");
    model_says(" {\"second\":true} ");
    EXPECT_EQ(translate("Brazilian Portuguese").json, R"({"success":true})");
    // Spelled in lower case, the language leads to the same artifact type, while the prompt keeps
    // it as typed.
    EXPECT_EQ(translate("brazilian portuguese").json, R"({"success":true})");
    EXPECT_EQ(prompts().at(0),
              "You are a professional translator. Translate the following transcript JSON into Brazilian Portuguese.\n"
              "Keep the exact same JSON structure, only translate the values of the \"text\" fields.\n"
              "Do NOT translate speakers or timestamps.\nJSON to translate:\n\n" + std::string(kTranslationBlocks));
    EXPECT_TRUE(prompts().at(1).find("JSON into brazilian portuguese.\n") != std::string::npos);
    EXPECT_EQ(systems().at(0), analyses::kTranslationSystemPrompt);
    // The second run adds a row and leaves the first one alone. Both have version 1, so the
    // version cannot tell which is current.
    EXPECT_EQ(stored(), (Rows{R"(transcript_blocks_brazilian_portuguese|{"blocks":[{"text":"Hello"}]}|gemini-2.0-flash-lite|1|done)",
                              R"(transcript_blocks_brazilian_portuguese|{"second":true}|gemini-2.0-flash-lite|1|done)"}));
    // The translation is indexed like any artifact, and the newest of equal versions is the current one.
    const auto current = artifacts::current_artifact(pool(), "L1", "transcript_blocks_brazilian_portuguese").value();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->contentJson, R"({"second":true})");
}

TEST_F(TranslationTest, AnswersThatAreNotJsonStoreNothing) {
    artifact("s", "transcript_blocks", std::string(kTranslationBlocks), 1, 1);
    // Text in front of the JSON, a fence after two blanks, JSON that breaks off, and an empty
    // reply. The second differs from an accepted answer only in its leading blanks: here the fence
    // has to open the reply.
    for (std::string_view reply : {"Here it is:\n{\"a\":1}", "  ```json\n{\"a\":1}\n```", "{\"a\":", ""}) {
        model_says(reply);
        EXPECT_EQ(translate("Spanish").json, R"({"success":false})") << reply;
    }
    EXPECT_TRUE(stored().empty());
}

TEST_F(TranslationTest, LanguageKeysLowerCaseAndJoinAsciiBlanksOnly) {
    artifact("s", "transcript_blocks", std::string(kTranslationBlocks), 1, 1);
    // Lower-casing covers letters beyond ASCII, and İ becomes two code points, i and a combining
    // dot. Each ASCII blank turns into its own underscore, so " Two  Spaces" gives one in front
    // and two in the middle, after the underscore that ends the prefix. The no-break space stays
    // as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"ÉSPAÑOL Latino", "transcript_blocks_éspañol_latino"},
        {"Old\u00A0Norse", "transcript_blocks_old\u00A0norse"},
        {" Two  Spaces", "transcript_blocks__two__spaces"},
        {"İ", "transcript_blocks_i\u0307"},
    };
    for (const auto& [language, type] : cases) {
        model_says("{}");
        EXPECT_EQ(translate(language).json, R"({"success":true})");
        EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts WHERE artifact_type = '" + type + "'"), 1) << language;
    }
}

TEST_F(TranslationTest, DatabaseAndModelErrors) {
    artifact("s", "transcript_blocks", std::string(kTranslationBlocks), 1, 1);
    model_fails();
    EXPECT_EQ(translate("Spanish").error_text(), kAllFailed);
    EXPECT_TRUE(stored().empty());

    // Reads still work under this trigger, so the run finds its source, gets an answer from the
    // model and fails only when it stores the translation.
    sql("CREATE TRIGGER no_translations BEFORE INSERT ON lecture_artifacts BEGIN SELECT RAISE(ABORT, 'read only'); END");
    // Clears what model_fails() scripted, so that the next run gets an answer and reaches the
    // insert.
    ai.fake.reset();
    (void)ai.store->set("lumora.openai", "sk-test");
    model_says("{}");
    const std::string refused = translate("Spanish").error_text();
    EXPECT_TRUE(refused.starts_with("Database error: ") && refused.find("read only") != std::string::npos) << refused;

    // Now even the search for a source fails, and that must be an error, not the success false of
    // a lecture without a transcript.
    sql("DROP TABLE lecture_artifacts");
    EXPECT_TRUE(translate("Spanish").error_text().starts_with("Database error: ")) << translate("Spanish").error_text();
    test::CommandHarness bare;
    EXPECT_TRUE(bare.invoke("translate_transcript", R"({"lectureId":"L1","targetLanguage":"x"})")
                    .error_text()
                    .starts_with("state not managed for field `state` on command `translate_transcript`"));
}

// --- podcast script and brief -------------------------------------------------------------------

constexpr std::string_view kPodcastHead =
    "Convert the following lecture summary into an engaging, conversational podcast script (single host). Keep it "
    "concise, energetic, and educational. Do not include sound effect cues like [Upbeat Intro Music] or [Host laughs], "
    "just the spoken text. Make it flow naturally.\n\nSummary:\n";

TEST_F(TranslationTest, PodcastScriptsReadTheNewestSummaryAndLoseMarkup) {
    // Double asterisks, square brackets and underscores are removed and the end is trimmed. Single
    // asterisks stay, so `*really*` survives while `my_topic` becomes `mytopic`.
    model_says("**Welcome** to the [show] on my_topic, *really*.  ");
    EXPECT_EQ(ok("generate_podcast_script", args("lectureId", "L1")), R"("Welcome to the show on mytopic, *really*.")");
    model_says("ok");
    // A regenerated summary, then an older one of the pipeline inserted after it.
    ASSERT_TRUE(artifacts::insert_summary_row(pool(), "L1", "New", artifacts::kRegeneratedModel).ok());
    sql("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES ('s1', 'L1', 'Old', 1700000000000)");
    EXPECT_EQ(ok("generate_podcast_script", args("lectureId", "L1")), R"("ok")");
    EXPECT_EQ(prompts(), (Rows{std::string(kPodcastHead) + "No summary available for this lecture.",
                               std::string(kPodcastHead) + "New"}));
    EXPECT_EQ(systems().at(0), analyses::kPodcastSystemPrompt);
    model_fails();
    EXPECT_EQ(fails("generate_podcast_script", args("lectureId", "L1")), kAllFailed);
}

// The prompt is spelled out here in full, so a change of wording in the command shows up as a
// failure. With no attendees the sentence is left as "The attendees are: ."
std::string brief_prompt(std::string_view title, std::string_view attendees, std::string_view context) {
    return "You are an AI meeting assistant. Create a pre-meeting brief for an upcoming meeting titled '" +
           std::string(title) + "'.\nThe attendees are: " + std::string(attendees) +
           ".\nBased on the following past meeting transcripts, generate a 3-bullet summary of what was previously "
           "discussed with them, and 2 suggested talking points.\nIf there is no relevant info, generate generic "
           "talking points based on the meeting title.\n\nPast context:\n" +
           std::string(context);
}

TEST_F(TranslationTest, BriefsReadOnlyTheFiveNewestLectures) {
    // L1 is the oldest; L2..L7 follow. Only L3..L7 are among the five newest; L1 and L2 have
    // artifacts that must never be read.
    sql("UPDATE lectures SET created_at = '2024-01-01 00:00:00' WHERE id = 'L1'");
    // The day is built as "0" plus the number, which gives a valid date only up to 9. A higher
    // lecture number means a later date, so L7 is the newest.
    for (int i = 2; i <= 7; ++i) {
        const std::string id = "L" + std::to_string(i);
        lecture(id, "Meeting " + std::to_string(i));
        sql("UPDATE lectures SET created_at = '2024-02-0" + std::to_string(i) + " 00:00:00' WHERE id = '" + id + "'");
    }
    sql("UPDATE lectures SET deleted_at = 1 WHERE id = 'L7'");  // trashed lectures count
    artifact("a1", "transcript_blocks", "one", 1, 1, "done", "L1");
    artifact("a2", "transcript_blocks", "two", 1, 1, "done", "L2");
    // Among the five newest, L7 has one finished transcript, L5 has two versions, L4 has only a
    // pending one, and L3 and L6 have none.
    artifact("a7", "transcript_blocks", "seven", 1, 1, "done", "L7");
    artifact("a5", "transcript_blocks", "five old", 1, 1, "done", "L5");
    artifact("a5b", "transcript_blocks", "five", 2, 1, "done", "L5");
    artifact("a4", "transcript_blocks", "four pending", 3, 1, "pending", "L4");
    model_says("  The brief, as it came.  ");
    EXPECT_EQ(ok("generate_pre_meeting_brief", R"({"attendees":["Ana","Ben"],"meetingTitle":"Sync"})"),
              R"("  The brief, as it came.  ")");
    // Newest lecture first, with the higher version for L5. Lectures without a finished transcript
    // leave no heading behind, and the answer above comes back with its outer blanks, unlike a
    // podcast script.
    EXPECT_EQ(prompts().at(0), brief_prompt("Sync", "Ana, Ben",
                                            "Meeting 'Meeting 7':\nseven\n\nMeeting 'Meeting 5':\nfive\n\n"));
    EXPECT_EQ(systems().at(0), analyses::kBriefSystemPrompt);

    // L1 and L2 still have finished transcripts. The empty context that follows shows that the
    // five lectures are picked first and transcripts looked up afterwards, so older lectures do
    // not move up to fill the gap.
    sql("DELETE FROM lecture_artifacts WHERE lecture_id IN ('L5', 'L7')");
    model_says("b");
    EXPECT_EQ(ok("generate_pre_meeting_brief", R"({"attendees":[],"meetingTitle":"x"})"), R"("b")");
    EXPECT_EQ(prompts().at(1), brief_prompt("x", "", ""));
    EXPECT_TRUE(prompts().at(1).ends_with("Past context:\n"));

    test::CommandHarness bare;
    EXPECT_TRUE(bare.invoke("generate_pre_meeting_brief", R"({"attendees":[],"meetingTitle":"x"})")
                    .error_text()
                    .starts_with("state not managed for field `state` on command `generate_pre_meeting_brief`"));
}

}  // namespace
}  // namespace lumora
