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

// A file that can't be opened reads as an empty string, with no error, so callers have to check
// the contents or size.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Rows written beside the running program, as a second process shares the database.
void seed(const test::PrivateHome& home, std::string_view sql) {
    // A failed ASSERT here returns from this helper only. The test goes on, and its later checks
    // fail for want of the rows. The tables must already exist, so callers wait for the program to
    // start first.
    auto pool = db::Pool::open(home.documents() / "LUMORA" / "Data" / "lumora.sqlite");
    ASSERT_TRUE(pool.ok()) << pool.error().display();
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE((*conn)->exec(sql).ok());
}

// Uses EXPECT because ASSERT can't return from a function that gives a value. Callers get null on
// failure and must check it. The port and token come from the file of the program now running, so
// a restarted program needs a new connection.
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
    // A doubled '' is SQL's escape for one quote, while \n is already a real line break in the
    // summary. The stored closing script tag would end the page's own data script early if it were
    // written there raw. The transcript is a JSON array, one string per block.
    seed(
        home,
        "INSERT INTO lectures (id, title, duration_ms) VALUES ('L', '<b>Literal</b> & \"quoted\" \\ title', 1);"
        "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) VALUES "
        "('s', 'L', 'summary', '## Key points\n\n<img src=x onerror=\"document.title=''pwned''\"> and "
        "[click](javascript:alert(1)) </script><script>document.title=''pwned2''</script>', 1, 't'),"
        "('t', 'L', 'transcript_blocks', '[\"**Speaker:** hello <img src=y onerror=alert(2)>\", \"second block\"]', 1, "
        "'t');");
    // The page in a browser writes only below the user's own folders.
    const fs::path page = home.documents() / "share" / "meeting.html";
    // json::quote adds the quotes around the path, so the text before it has none.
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
    // Each pass erases from the opening tag through the 9 characters of the closing one. The
    // search resumes at the same offset, because the text behind has moved there. Without the
    // check for a missing end tag, the length would be computed from npos.
    for (auto at = dom.find("<script>"); at != std::string::npos; at = dom.find("<script>", at)) {
        const auto end = dom.find("</script>", at);
        ASSERT_NE(end, std::string::npos);
        dom.erase(at, end + 9 - at);
    }

    // This also shows that no planted code ran: the image handler or the injected script would
    // have changed the title to pwned or pwned2.
    EXPECT_NE(dom.find("<title>LUMORA Magic Link</title>"), std::string::npos) << dom.substr(0, 400);
    // The title's tags come back as text. The dump escapes angle brackets and ampersands in text
    // but leaves quotes and the backslash as they are.
    EXPECT_NE(dom.find("id=\"meeting-title\" class=\"text-2xl font-bold bg-clip-text text-transparent "
                       "bg-gradient-to-r from-indigo-400 to-cyan-400\">&lt;b&gt;Literal&lt;/b&gt; &amp; \"quoted\" \\ "
                       "title</h1>"),
              std::string::npos);
    EXPECT_NE(dom.find("<h2 id=\"key-points\">Key points</h2>"), std::string::npos);
    EXPECT_NE(dom.find("<strong>Speaker:</strong> hello"), std::string::npos);
    EXPECT_NE(dom.find("second block"), std::string::npos);
    // Sanitising keeps the elements and strips what is dangerous: the images lose onerror, and the
    // link below loses its javascript: href.
    EXPECT_NE(dom.find("<img src=\"x\">"), std::string::npos);
    EXPECT_NE(dom.find("<img src=\"y\">"), std::string::npos);
    EXPECT_NE(dom.find("<a>click</a>"), std::string::npos);
    // This works only on the stripped copy, since the data scripts may rightly hold these words.
    // No seeded text contains @import; it would mean a style rule that loads another sheet.
    for (const std::string planted : {"onerror", "javascript:", "pwned", "@import"})
        EXPECT_EQ(dom.find(planted), std::string::npos) << planted << " in " << dom;
    // Every src and href of the page's own markup stays inside the file.
    for (const std::string attr : {"src=\"http", "href=\"http", "src=\"//", "href=\"//"})
        EXPECT_EQ(dom.find(attr), std::string::npos) << attr;
}

TEST(ExportProcessTest, SaveTextFileKilledMidWriteLeavesOldOrNewBytes) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    const fs::path file = home.documents() / "big.txt";
    // Large, yet the whole call stays within the bridge's 64 MiB message limit.
    const std::string old_bytes(48 << 20, 'o');
    // Same length as the old bytes, so one size check fits both outcomes, and a different letter,
    // so a mixture equals neither.
    const std::string new_bytes(48 << 20, 'n');
    const std::string old_call = R"({"path":)" + json::quote(file.native()) + R"(,"content":")" + old_bytes + "\"}";
    const std::string new_call = R"({"path":)" + json::quote(file.native()) + R"(,"content":")" + new_bytes + "\"}";

    // The delays spread the kill from before the write to possibly after it. Timing varies by
    // machine, so every round accepts either outcome. Each round needs a new program because the
    // last one was killed.
    for (const auto delay : {0ms, 30ms, 80ms, 150ms, 300ms, 600ms}) {
        test::HeadlessProgram p(home);
        p.wait_started();
        auto client = connect(home);
        ASSERT_TRUE(client);
        // True in the first round and after any round that ended with the new bytes. The call
        // waits for its answer, so the old bytes are complete before the overwrite starts.
        if (!fs::exists(file)) {
            auto first = client->invoke("save_text_file", old_call, 120s);
            ASSERT_TRUE(first.ok() && first->ok);
        }
        // The call blocks until it is answered or the connection breaks, so it needs its own
        // thread. Its result is ignored because the kill may cut it off. The thread borrows client
        // and must be joined before the round ends.
        std::thread writer([&] { (void)client->invoke("save_text_file", new_call, 120s); });
        std::this_thread::sleep_for(delay);
        // SIGKILL can't be caught, so the program gets no chance to finish or tidy up.
        p.child().signal(SIGKILL);
        writer.join();
        const std::string after = read_file(file);
        EXPECT_EQ(after.size(), old_bytes.size()) << delay.count();
        // Compared inside EXPECT_TRUE so that a failure doesn't print two 48 MiB strings.
        EXPECT_TRUE(after == old_bytes || after == new_bytes) << "after " << delay.count() << " ms";
        // Start each round from the old bytes again.
        if (after == new_bytes) fs::remove(file);
    }
}

// A save aimed at the database the running program holds, or at its Settings and Logs, is
// refused; the database stays whole for another process, and the program goes on using it.
TEST(ExportProcessTest, SavesAimedAtTheDatabaseAreRefused) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    // With a real lecture and folder in place, an export can't fail merely because its id is
    // unknown.
    seed(home,
         "INSERT INTO lectures (id, title, duration_ms) VALUES ('L', 'Kept', 1);"
         "INSERT INTO folders (id, name, created_at, updated_at) VALUES ('F', 'Folder', 1, 1);");
    const fs::path root = home.documents() / "LUMORA";
    const fs::path db = root / "Data" / "lumora.sqlite";
    const auto dest = [](const fs::path& path) { return json::quote(path.native()); };

    // The PDF content is valid base64 (it decodes to "x"), so bad data can't be the reason for the
    // refusal. Its target, the -wal file, is SQLite's write-ahead log, which can hold committed
    // rows not yet in the main file.
    const struct {
        const char* command;
        std::string args;
    } calls[] = {
        {"save_text_file", R"({"path":)" + dest(db) + R"(,"content":"not a database"})"},
        {"save_pdf_base64", R"({"path":)" + dest(db.native() + "-wal") + R"(,"base64Content":"eA=="})"},
        {"export_lecture", R"({"lectureId":"L","format":"json","dest":)" + dest(db) + "}"},
        {"folder_export",
         R"({"id":"F","options":{"includeMedia":false,"includeStudyMaterials":false},"dest":)" + dest(db) + "}"},
        {"generate_magic_link_html", R"({"lectureId":"L","dest":)" + dest(root / "Settings" / "x.html") + "}"},
        {"export_folder_cram_sheet", R"({"folderId":"F","dest":)" + dest(root / "Logs" / "x.html") + "}"},
    };
    for (const auto& c : calls) {
        const auto run = p.invoke(c.command, c.args);
        EXPECT_NE(run.code, 0) << c.command << ": " << run.out;
        EXPECT_NE((run.out + run.err).find("refusing to write over the program's database, settings or logs"),
                  std::string::npos)
            << c.command << ": " << run.out << run.err;
    }
    const auto import = p.invoke("folder_import", R"({"src":)" + dest(db) + "}");
    EXPECT_NE(import.code, 0);
    EXPECT_NE((import.out + import.err).find("refusing to read the program's database"), std::string::npos)
        << import.out << import.err;
    // The refusal has to come before a file is created. The database existed already, so its
    // contents are checked below instead.
    EXPECT_FALSE(fs::exists(root / "Settings" / "x.html"));
    EXPECT_FALSE(fs::exists(root / "Logs" / "x.html"));

    // The program still writes to the database it holds, and another process sees a whole one.
    const auto made = p.invoke("create_folder", R"({"input":{"name":"After"}})");
    EXPECT_EQ(made.code, 0) << made.out << made.err;
    {
        auto pool = db::Pool::open(db);
        ASSERT_TRUE(pool.ok()) << pool.error().display();
        auto conn = (*pool)->acquire();
        ASSERT_TRUE(conn.ok());
        // SQLite answers with the single row "ok" for a sound database and with descriptions of
        // problems otherwise, so the first row is enough.
        auto check = (*conn)->prepare("PRAGMA integrity_check");
        auto verdict = check.first_row<std::string>();
        ASSERT_TRUE(verdict.ok());
        EXPECT_EQ(verdict->value_or(""), "ok");
        // Gives one line, "Kept|After,Folder": the seeded rows survived and the program's new
        // folder reached the same file. If the lecture were gone, the whole value would be NULL,
        // since || with NULL gives NULL.
        auto names = (*conn)->prepare(
            "SELECT (SELECT title FROM lectures WHERE id = 'L') || '|' || group_concat(name, ',') FROM "
            "(SELECT name FROM folders ORDER BY name)");
        auto listed = names.first_row<std::string>();
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(listed->value_or(""), "Kept|After,Folder");
    }
    // Reads the lecture through the running program as well, not just through the second
    // connection.
    const auto got = p.invoke("lectures_get", R"({"id":"L"})");
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_NE(got.out.find("\"Kept\""), std::string::npos) << got.out;
    EXPECT_EQ(p.stop(), std::optional<int>(0));
}

}  // namespace
}  // namespace lumora
