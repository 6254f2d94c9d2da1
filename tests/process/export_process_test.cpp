// Exports on the real program: the shareable page opened in Debian's chromium without a
// network, and save_text_file killed half-way through a large write.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "database/pool.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/token_file.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Rows written beside the running program, as a second process shares the database.
void seed(const test::PrivateHome& home, std::string_view sql) {
    auto pool = db::Pool::open(home.documents() / "LUMORA" / "Data" / "lumora.sqlite");
    ASSERT_TRUE(pool.ok()) << pool.error().display();
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE((*conn)->exec(sql).ok());
}

std::unique_ptr<bridge::BridgeClient> connect(const test::PrivateHome& home) {
    auto address = bridge::read_token_file(home.runtime / "com.lumora.assistant" / "bridge.json");
    EXPECT_TRUE(address.ok());
    if (!address.ok()) return nullptr;
    auto client = bridge::BridgeClient::connect(address->port, address->token);
    EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error());
    return client.ok() ? std::move(*client) : nullptr;
}

TEST(ExportProcessTest, ShareablePageRendersOfflineAndSanitised) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    seed(
        home,
        "INSERT INTO lectures (id, title, duration_ms) VALUES ('L', '<b>Literal</b> & \"quoted\" \\ title', 1);"
        "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) VALUES "
        "('s', 'L', 'summary', '## Key points\n\n<img src=x onerror=\"document.title=''pwned''\"> and "
        "[click](javascript:alert(1)) </script><script>document.title=''pwned2''</script>', 1, 't'),"
        "('t', 'L', 'transcript_blocks', '[\"**Speaker:** hello <img src=y onerror=alert(2)>\", \"second block\"]', 1, "
        "'t');");
    const fs::path page = dir.path() / "share" / "meeting.html";
    const auto made =
        p.invoke("generate_magic_link_html", R"({"lectureId":"L","dest":)" + json::quote(page.native()) + "}");
    ASSERT_EQ(made.code, 0) << made.out << made.err;

    // No network: every name fails to resolve and every connection goes to a dead proxy.
    const auto run = test::run_program({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                        "--no-first-run", "--user-data-dir=" + (dir.path() / "chromium").native(),
                                        "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
                                        "--virtual-time-budget=2000", "--dump-dom", "file://" + page.native()},
                                       {{"HOME", home.home.native()}}, 60s);
    ASSERT_EQ(run.code, 0) << run.err;
    // The rendered document without its script elements (which hold the stored texts as data).
    std::string dom = run.out;
    for (auto at = dom.find("<script>"); at != std::string::npos; at = dom.find("<script>", at)) {
        const auto end = dom.find("</script>", at);
        ASSERT_NE(end, std::string::npos);
        dom.erase(at, end + 9 - at);
    }

    EXPECT_NE(dom.find("<title>LUMORA Magic Link</title>"), std::string::npos) << dom.substr(0, 400);
    EXPECT_NE(dom.find("id=\"meeting-title\" class=\"text-2xl font-bold bg-clip-text text-transparent "
                       "bg-gradient-to-r from-indigo-400 to-cyan-400\">&lt;b&gt;Literal&lt;/b&gt; &amp; \"quoted\" \\ "
                       "title</h1>"),
              std::string::npos);
    EXPECT_NE(dom.find("<h2 id=\"key-points\">Key points</h2>"), std::string::npos);
    EXPECT_NE(dom.find("<strong>Speaker:</strong> hello"), std::string::npos);
    EXPECT_NE(dom.find("second block"), std::string::npos);
    EXPECT_NE(dom.find("<img src=\"x\">"), std::string::npos);
    EXPECT_NE(dom.find("<img src=\"y\">"), std::string::npos);
    EXPECT_NE(dom.find("<a>click</a>"), std::string::npos);
    for (const std::string planted : {"onerror", "javascript:", "pwned", "@import"})
        EXPECT_EQ(dom.find(planted), std::string::npos) << planted << " in " << dom;
    // Every src and href of the page's own markup stays inside the file.
    for (const std::string attr : {"src=\"http", "href=\"http", "src=\"//", "href=\"//"})
        EXPECT_EQ(dom.find(attr), std::string::npos) << attr;
}

TEST(ExportProcessTest, SaveTextFileKilledMidWriteLeavesOldOrNewBytes) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    const fs::path file = dir.path() / "big.txt";
    const std::string old_bytes(64 << 20, 'o');
    const std::string new_bytes(64 << 20, 'n');
    const std::string old_call = R"({"path":)" + json::quote(file.native()) + R"(,"content":")" + old_bytes + "\"}";
    const std::string new_call = R"({"path":)" + json::quote(file.native()) + R"(,"content":")" + new_bytes + "\"}";

    for (const auto delay : {0ms, 30ms, 80ms, 150ms, 300ms, 600ms}) {
        test::HeadlessProgram p(home);
        p.wait_started();
        auto client = connect(home);
        ASSERT_TRUE(client);
        if (!fs::exists(file)) {
            auto first = client->invoke("save_text_file", old_call, 120s);
            ASSERT_TRUE(first.ok() && first->ok);
        }
        std::thread writer([&] { (void)client->invoke("save_text_file", new_call, 120s); });
        std::this_thread::sleep_for(delay);
        p.child().signal(SIGKILL);
        writer.join();
        const std::string after = read_file(file);
        EXPECT_EQ(after.size(), old_bytes.size()) << delay.count();
        EXPECT_TRUE(after == old_bytes || after == new_bytes) << "after " << delay.count() << " ms";
        // Start each round from the old bytes again.
        if (after == new_bytes) fs::remove(file);
    }
}

}  // namespace
}  // namespace lumora
