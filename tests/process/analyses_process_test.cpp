// The lecture analyses in the real program: `lumora --headless` against the standalone fake
// services (base addresses from its environment variables), driven by lumora-invoke.
// detect_patterns streams from the fake Ollama; the highlight reel uploads a video from the
// library's media folders to the fake Gemini and refuses a path outside them unsent.
#include <gtest/gtest.h>

#include <fstream>

#include "json/codec.hpp"
#include "support/fake_services/remote.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fake::Route;

// Each test gets two child processes: the fake services, which publish their port in a file, and
// the program, started with the addresses of those services in its environment. A test seeds rows
// through the sqlite3 command line, scripts the fake's replies and runs one command through
// lumora-invoke. It then checks both what the command printed and which requests the fake
// recorded. The start order is fixed, because the program's environment can only be built once the
// fake's port is known.
class AnalysesProcessTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the program goes first, then the fake and its
    // server, and the directory they all use goes last.
    test::TempDir dir{"lumora-analyses-process"};
    test::PrivateHome home{dir.path()};
    std::unique_ptr<test::Child> server;
    std::unique_ptr<fake::RemoteFakeServices> fake;
    std::unique_ptr<test::Child> program;

    void SetUp() override {
        server = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("fake-services"),
                                                                        "--port-file", (dir.path() / "port").string()},
                                               std::map<std::string, std::string>{});
        fake = fake::RemoteFakeServices::from_port_file(dir.path() / "port", 10s);
        ASSERT_TRUE(fake);
        auto env = home.env();
        // Assigned rather than inserted, so the fake's address wins over an entry of the same name
        // from the private home.
        for (const auto& [name, value] : fake->env()) env[name] = value;
        env["GEMINI_API_KEY"] = "AIza-process";
        program = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("lumora"), "--headless"},
                                                env);
        program->read_out_until("\n", 30s);
        // The tests write to the database from outside, so setup waits for the line that says it
        // is ready. The assertion below turns a missing line into a failure that shows the
        // program's error output.
        program->read_err_until(std::string(test::kDatabaseReadyLine), 30s);
        ASSERT_NE(program->err().find(test::kDatabaseReadyLine), std::string::npos) << program->err();
    }
    fs::path data() const { return home.documents() / "LUMORA" / "Data"; }
    // Runs beside the live program on the same database file, so sqlite3 is told to wait up to
    // 5000 ms for a lock instead of failing at once.
    void sql(const std::string& statement) {
        auto r = test::run_program(
            {"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", (data() / "lumora.sqlite").string(), statement}, {});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    // Only the home's environment is passed: the command has to reach the running program, and the
    // fake's addresses matter to the program alone.
    test::RunResult invoke(const std::string& cmd, const std::string& args) {
        return test::run_program({test::build_binary("lumora-invoke"), cmd, args}, home.env());
    }
};

TEST_F(AnalysesProcessTest, PatternsStreamFromTheFakeOllama) {
    // The setting named as a key carries the fake's base address, which is what sends the
    // program's Ollama requests there.
    sql("INSERT INTO lectures (id, title, duration_ms) VALUES ('L1', 'Waves', 1000), ('L2', 'Optics', 1000);"
        "INSERT OR REPLACE INTO settings (key, value) VALUES ('aiProvider', 'ollama'), ('lumora.ollama_api_key', '" +
        fake->url(fake::Service::Ollama) + "')");
    // The fenced JSON arrives in two pieces, cut between two fields. Neither piece parses alone,
    // so the output expected below needs them joined and the fence removed.
    fake->script(Route::OllamaChat,
                 fake::reply::ollama_chat_stream({"```json\n{\"repeatedConcepts\":[],", "\"repeatedFormulas\":[],"
                                                  "\"weakTopics\":[{\"name\":\"Optics\",\"description\":\"thin\","
                                                  "\"occurrences\":1,\"lectureIds\":[\"L2\"]}]}\n```"}));
    auto r = invoke("detect_patterns", R"({"scope":{"library":null}})");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, R"({"repeatedConcepts":[],"repeatedFormulas":[],"weakTopics":[{"name":"Optics",)"
                     R"("description":"thin","occurrences":1,"lectureIds":["L2"]}]})"
                     "\n");
    const auto sent = fake->requests(Route::OllamaChat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].prompt.starts_with("Analyze the following context and detect patterns:\n\n")) << sent[0].prompt;

    // One lecture is too few to compare. The two output streams are joined, so the check does not
    // depend on which one carries the message.
    r = invoke("compare_lectures", R"({"lectureIds":["L1"]})");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out + r.err, "Internal error: Need at least 2 lectures to compare.\n");
}

TEST_F(AnalysesProcessTest, TheHighlightReelUploadsOnlyMediaFiles) {
    fs::create_directories(data() / "videos");
    std::ofstream(data() / "videos" / "L1.webm") << "video";
    std::ofstream(dir.path() / "private.txt") << "not for upload";
    sql("INSERT INTO lectures (id, title, duration_ms, video_path) VALUES ('L1', 'Waves', 1000, '" +
        (data() / "videos" / "L1.webm").string() + "'), ('L2', 'Private', 1000, '" +
        (dir.path() / "private.txt").string() + "')");

    // The refused path comes first, while the fake has recorded nothing: an empty list over all
    // routes then proves that no request at all was made.
    auto r = invoke("generate_highlight_reel", R"({"lectureId":"L2"})");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out + r.err, "Internal error: Failed to generate highlights\n");
    EXPECT_TRUE(fake->requests().empty());

    // The upload reply hands out this address, and the last check looks for the same one in the
    // generate request, which ties the two steps together.
    const std::string uri = fake->url(fake::Service::Gemini) + "/v1beta/files/clip";
    fake->script(Route::GeminiUpload, fake::reply::gemini_upload("files/clip", uri));
    fake->script(Route::GeminiFile, fake::reply::gemini_file_state("ACTIVE"));
    fake->script(Route::GeminiGenerate,
                 fake::reply::gemini_text("```json\n[{\"startMs\":0,\"endMs\":1500,\"reason\":\"Intro\"}]\n```"));
    r = invoke("generate_highlight_reel", R"({"lectureId":"L1"})");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "[{\"startMs\":0,\"endMs\":1500,\"reason\":\"Intro\"}]\n");
    const auto uploads = fake->requests(Route::GeminiUpload);
    ASSERT_EQ(uploads.size(), 1u);
    // The file holds just the word "video", so 5 bytes. With such content the expected video/webm
    // can only come from the file's name.
    EXPECT_EQ(uploads[0].body_size, 5u);
    EXPECT_EQ(uploads[0].header("Content-Type"), "video/webm");
    const auto asked = fake->requests(Route::GeminiGenerate);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("x-goog-api-key"), "AIza-process");
    EXPECT_EQ(asked[0].json->at("contents").at(0).at("parts").at(0).at("fileData").at("fileUri"), uri);
}

}  // namespace
}  // namespace lumora
