// execute_integration, push_task_to_notion and push_to_composio through the dispatcher
// against the fake outside services on loopback, with the Slack, Drive and Notion overrides
// pointing at the fake: which webhook addresses are taken, what goes on the wire (bodies,
// headers), the answers, every error text, and the time limits.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "database/state.hpp"
#include "json/codec.hpp"
#include "services/integrations/service.hpp"
#include "support/command_harness.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_services.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using fake::Service;

// Builds command arguments as JSON text, invokes the three integration commands through the
// harness and checks what reached the fake services, what was answered and how long it took. The
// fixture points the integrations config at the fake through a scoped override; a test that needs
// other addresses or time limits calls use before invoking. For Slack the auth_token argument
// carries the webhook address. The fake records requests until they are cleared, so loops that
// count them clear first, and a refusal before sending shows as an empty record.
json::Value integrations_parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

// Quotes and escapes the text, so line breaks and quotes in tokens or titles reach the command as
// data and do not break the argument JSON.
std::string jstr(std::string_view s) { return json::to_compact(json::Value(std::string(s))); }

// The payload is pasted in as raw JSON, so a caller can pass an array, a number or null as well as
// an object; the other arguments are escaped as strings.
std::string integration_args(std::string_view plugin, std::string_view action, std::string_view payload_json,
                             std::string_view token) {
    return R"({"input":{"plugin_id":)" + jstr(plugin) + R"(,"action":)" + jstr(action) +
           R"(,"payload":)" + std::string(payload_json) + R"(,"auth_token":)" + jstr(token) + "}}";
}

std::string notion_args(std::string_view token, std::string_view page, std::string_view title,
                        std::string_view content) {
    return R"({"input":{"token":)" + jstr(token) + R"(,"pageId":)" + jstr(page) + R"(,"title":)" +
           jstr(title) + R"(,"content":)" + jstr(content) + "}}";
}

// A port on loopback where nothing listens.
std::uint16_t closed_port() {
    // The fake is started just to get a port number that was free; once it has stopped, a
    // connection there is refused. The number is read while it is still running.
    fake::FakeServices gone;
    const auto port = gone.port();
    gone.stop();
    return port;
}

class IntegrationsTest : public ::testing::Test {
protected:
    fake::FakeServices f;
    test::CommandHarness h;
    // Declared last, so it is destroyed first: the override ends before the harness and the fake
    // it points at go away.
    std::optional<integrations::ScopedConfig> scope;

    void SetUp() override { use(integrations::Config::from_variables(f.env())); }
    void use(integrations::Config c) {
        // The old override ends before the next begins, so two of them never overlap.
        scope.reset();
        scope.emplace(std::move(c));
    }
    std::string prefix() const { return f.url(Service::Slack) + "/"; }
    // The default path carries a marker that the error texts are searched for, as it stands for
    // the secret part of a webhook address.
    std::string hook(std::string_view path = "T01/B02/planted-webhook-secret") const { return prefix() + std::string(path); }

    test::Answer slack(std::string_view payload, std::string_view url) {
        return h.invoke("execute_integration", integration_args("lumora.slack", "export", payload, url));
    }
    test::Answer drive(std::string_view payload, std::string_view token = "ya29.drive-token") {
        return h.invoke("execute_integration", integration_args("lumora.google-drive", "export", payload, token));
    }
    // The text of the section block of the one Slack request sent.
    std::string sent_slack_text() {
        auto sent = f.requests(Route::SlackWebhook);
        EXPECT_EQ(sent.size(), 1u);
        // The expectation above does not stop the function, so this keeps it from indexing an
        // empty list or a missing body.
        if (sent.size() != 1 || !sent[0].json) return "<no request>";
        // Block 0 is the header, 1 the section with the notes, 2 the context line.
        return sent[0].json->at("blocks").at(1).at("text").at("text").get<std::string>();
    }
};

TEST_F(IntegrationsTest, SlackChecksTheActionBeforeTheAddress) {
    // Both the action and the address are wrong here, and the action is the one reported. "Export"
    // below shows that actions are case-sensitive.
    auto a = h.invoke("execute_integration", integration_args("lumora.slack", "send", "{}", "not a url"));
    EXPECT_EQ(a.error_text(), "Internal error: Unsupported action for Slack: send");
    a = h.invoke("execute_integration", integration_args("lumora.slack", "Export", "{}", hook()));
    EXPECT_EQ(a.error_text(), "Internal error: Unsupported action for Slack: Export");
    EXPECT_TRUE(f.requests().empty());
}

TEST_F(IntegrationsTest, SlackPostsOnlyToAddressesUnderTheWebhookPrefix) {
    const std::string port = std::to_string(f.port());
    // The message quotes the prefix in force, here the fake's address, and not a fixed text.
    const std::string invalid = "Internal error: Invalid Slack Webhook URL. It must start with " + prefix() + "...";
    struct Case {
        std::string url;
        bool allowed;
        // The fake reports the path without its /slack part and without the query, so
        // hook("T/B/abc?x=1") is seen as /T/B/abc.
        std::string path;  // as the fake saw it, when allowed
    };
    const Case cases[] = {
        {" \t" + hook("T/B/abc") + "\n ", true, "/T/B/abc"},
        {hook("T/B/abc?x=1"), true, "/T/B/abc"},
        {hook("a/./b/../c"), true, "/a/c"},
        {"http://localhost:" + port + "/slack/T/B/abc", false, ""},    // another host, even loopback
        {"https://127.0.0.1:" + port + "/slack/T/B/abc", false, ""},   // another scheme
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/slack/x", false, ""},  // another port
        {"http://127.0.0.1:" + port + "/gemini/v1beta/models", false, ""},                // another path
        {hook("../gemini/v1beta/models"), false, ""},                    // leaves the prefix's path
        {"http://127.0.0.1:" + port + "/slackx/T", false, ""},
        {"http://127.0.0.1.evil.test:" + port + "/slack/T", false, ""},  // extends the host
        {"http://user@127.0.0.1:" + port + "/slack/T", false, ""},       // userinfo before the host
        {"http://127.0.0.1:" + port + "@example.com/slack/T", false, ""},
        {"127.0.0.1:" + port + "/slack/T", false, ""},                   // no scheme
        {"//127.0.0.1:" + port + "/slack/T", false, ""},
        {hook("T/B\r\nX-Injected: 1"), false, ""},                         // CR or LF inside
        {hook("T/B\nabc"), false, ""},
        {hook("T B"), false, ""},
        {"", false, ""},
        {"   ", false, ""},
    };
    for (const auto& c : cases) {
        f.clear_requests();
        auto a = slack("{}", c.url);
        if (c.allowed) {
            ASSERT_TRUE(a.ok) << c.url << " " << a.json;
            EXPECT_EQ(integrations_parse(a.json), integrations_parse(R"({"message":"Sent to Slack channel successfully.","status":"success"})"));
            auto sent = f.requests(Route::SlackWebhook);
            ASSERT_EQ(sent.size(), 1u) << c.url;
            EXPECT_EQ(sent[0].path, c.path) << c.url;
        } else {
            EXPECT_EQ(a.error_text(), invalid) << c.url;
            // Looks at the record of all routes, because some refused addresses lead to another
            // service of the same fake.
            EXPECT_TRUE(f.requests().empty()) << c.url;
        }
    }
}

TEST_F(IntegrationsTest, TheCompiledInPrefixNamesSlacksHooksAddress) {
    // With no variables set, the built-in https prefix applies, so the fake's own address,
    // accepted in the other tests, is refused.
    use(integrations::Config::from_variables({}));
    auto a = slack("{}", "http://127.0.0.1:" + std::to_string(f.port()) + "/slack/T/B/abc");
    EXPECT_EQ(a.error_text(), "Internal error: Invalid Slack Webhook URL. It must start with https://hooks.slack.com/...");
    a = slack("{}", "http://hooks.slack.com/services/T/B/abc");  // plain http to a host that is not loopback
    EXPECT_EQ(a.error_text(), "Internal error: Invalid Slack Webhook URL. It must start with https://hooks.slack.com/...");
    EXPECT_TRUE(f.requests().empty());
}

TEST_F(IntegrationsTest, SlackSendsTheWholeMessageBody) {
    ASSERT_TRUE(slack(R"({"title":"Weekly sync","summary":"Ship *it*","content":"ignored"})", hook()).ok);
    auto sent = f.requests(Route::SlackWebhook);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    ASSERT_TRUE(sent[0].json);
    EXPECT_EQ(*sent[0].json, integrations_parse(R"({"blocks":[
        {"type":"header","text":{"type":"plain_text","text":"\ud83d\udcdd Meeting Notes: Weekly sync","emoji":true}},
        {"type":"section","text":{"type":"mrkdwn","text":"Ship *it*"}},
        {"type":"context","elements":[{"type":"mrkdwn","text":"Generated automatically by *Lumora Meeting Assistant*"}]}
    ]})"));

    f.clear_requests();
    ASSERT_TRUE(slack(R"({"summary":"s"})", hook()).ok);
    sent = f.requests(Route::SlackWebhook);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json->at("blocks").at(0).at("text").at("text"), "\xF0\x9F\x93\x9D Meeting Notes: Untitled Meeting");
    f.clear_requests();
    ASSERT_TRUE(slack(R"({"title":""})", hook()).ok);  // an empty title is a title
    sent = f.requests(Route::SlackWebhook);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json->at("blocks").at(0).at("text").at("text"), "\xF0\x9F\x93\x9D Meeting Notes: ");
}

TEST_F(IntegrationsTest, SlackChoosesSummaryThenContentThenTheFixedText) {
    // Blank texts are passed over, and the no-break space counts as blank, but the chosen text is
    // sent with its own blanks. Values that are not strings count as missing, and a payload that
    // is not an object gets the fixed text, not an error.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"summary":"S","content":"C"})", "S"},
        {R"({"summary":" \n\u00a0","content":"C"})", "C"},
        {R"({"summary":"  S  ","content":"C"})", "  S  "},  // used untrimmed
        {R"({"content":"C"})", "C"},
        {R"({"summary":"","content":" "})", "No notes content provided."},
        {R"({})", "No notes content provided."},
        {R"({"summary":5,"content":["C"],"title":null})", "No notes content provided."},
        {R"("summary")", "No notes content provided."},
        {R"(["S","C"])", "No notes content provided."},
        {"null", "No notes content provided."},
    };
    for (const auto& [payload, text] : cases) {
        f.clear_requests();
        auto a = slack(payload, hook());
        ASSERT_TRUE(a.ok) << payload << " " << a.json;
        EXPECT_EQ(sent_slack_text(), text) << payload;
    }
}

TEST_F(IntegrationsTest, SlackCutsTheTextAfter3000CodePoints) {
    std::string accents, long_text;
    for (int i = 0; i < 2500; ++i) accents += "\xC3\xA9";                     // é, two bytes
    long_text = accents;
    // The text is now 5000 code points: 2500 of two bytes, then 2500 of four. Cutting after 3000
    // keeps every é and 500 emoji, 5000 + 2000 = 7000 bytes. Counting bytes would stop after 1500
    // é, and counting UTF-16 units would keep just 250 emoji.
    for (int i = 0; i < 2500; ++i) long_text += "\xF0\x9F\x98\x80";           // 😀, four bytes
    std::string expected = accents;
    for (int i = 0; i < 500; ++i) expected += "\xF0\x9F\x98\x80";
    const std::string exact = expected;                                        // 3000 code points: whole

    // The second pair sits exactly on the limit and must come through unchanged.
    for (const auto& [text, want] : {std::pair{long_text, expected}, std::pair{exact, exact}}) {
        f.clear_requests();
        ASSERT_TRUE(slack(R"({"summary":)" + jstr(text) + "}", hook()).ok);
        const std::string got = sent_slack_text();
        // Checked apart from the text, so a wrong cut shows up as two plain numbers.
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(got, want);
    }
}

TEST_F(IntegrationsTest, SlackStatusesOutside2xxFailWithStatusAndBody) {
    struct Case {
        fake::Reply reply;
        std::string error;
    };
    // The redirect points at the fake's Web service, where following it would leave a request. An
    // empty body leaves the message ending right after the colon and blank.
    const Case cases[] = {
        {fake::reply::slack_error(404, "no_service"), "Slack API Error [404 Not Found]: no_service"},
        {fake::reply::status(500, "", "text/plain"), "Slack API Error [500 Internal Server Error]: "},
        {fake::reply::redirect(301, f.url(Service::Web) + "/elsewhere"),
         "Slack API Error [301 Moved Permanently]: Moved\n"},
        {fake::reply::status(418, "teapot", "text/plain"), "Slack API Error [418 I'm a teapot]: teapot"},
    };
    for (const auto& c : cases) {
        f.clear_requests();
        f.script(Route::SlackWebhook, c.reply);
        auto a = slack("{}", hook());
        EXPECT_EQ(a.error_text(), "Internal error: " + c.error);
        EXPECT_TRUE(f.requests(Route::Web).empty());  // never followed
    }
    // Any check for exactly 200 would fail here: 204 with an empty body is a success too.
    f.script(Route::SlackWebhook, fake::reply::status(204, "", "text/plain"));
    EXPECT_TRUE(slack("{}", hook()).ok);
}

TEST_F(IntegrationsTest, AnAnswerBodyIsKeptUpToOneMebibyte) {
    // 3 << 20 is 3,145,728 bytes, three times what is kept.
    f.script(Route::SlackWebhook, fake::reply::status(500, std::string(3 << 20, 'e'), "text/plain"));
    auto a = slack("{}", hook());
    const std::string head = "Internal error: Slack API Error [500 Internal Server Error]: ";
    ASSERT_TRUE(a.error_text().starts_with(head));
    // After the fixed head exactly 1 << 20 = 1,048,576 bytes remain. The surplus is dropped, and
    // the answer is still reported as a Slack status error and not as a failed connection.
    EXPECT_EQ(a.error_text().size(), head.size() + (1u << 20));
}

TEST_F(IntegrationsTest, TransportFailuresCarryTheServicesPrefixAndNoAddress) {
    // Nothing listens.
    auto c = integrations::Config::from_variables(fake::endpoint_env(closed_port()));
    use(c);
    // The address must lie under the new prefix, or it would be refused before a connection is
    // tried. use takes its argument by value, so c can still be read here.
    const std::string gone = c.slack_prefix + "T/B/planted-webhook-secret";
    auto a = slack("{}", gone);
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Failed to connect to Slack API: ")) << a.error_text();
    // The webhook address is itself a credential, so the connection error must not repeat it.
    EXPECT_EQ(a.error_text().find("planted-webhook-secret"), std::string::npos) << a.error_text();
    a = drive("{}", "ya29.planted");
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Failed to connect to Google Drive API: ")) << a.error_text();
    EXPECT_EQ(a.error_text().find("planted"), std::string::npos) << a.error_text();
    a = h.invoke("push_task_to_notion", notion_args("secret_planted", "p", "t", "c"));
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Network error: ")) << a.error_text();
    EXPECT_EQ(a.error_text().find("planted"), std::string::npos) << a.error_text();

    // A fake that never answers, and a total limit of 1 s.
    c = integrations::Config::from_variables(f.env());
    // The fake accepts the connection and then stays silent, so it is the total limit and not the
    // connect limit that ends the call.
    c.total_timeout = 1s;
    use(c);
    f.always(Route::SlackWebhook, fake::reply::hang());
    const auto start = std::chrono::steady_clock::now();
    a = slack("{}", hook());
    // Generous compared with the 1 s limit, so a slow machine does not fail the test; it rules out
    // a call that hangs on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Failed to connect to Slack API: ")) << a.error_text();
    EXPECT_NE(a.error_text().find("timed out"), std::string::npos) << a.error_text();
    EXPECT_EQ(a.error_text().find("planted-webhook-secret"), std::string::npos) << a.error_text();
}

// A listener whose accept queue is full: the kernel drops further connection requests, so a
// connect stays pending until the connect limit.
TEST_F(IntegrationsTest, TheConnectLimitEndsAPendingConnect) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the system pick a free one; getsockname reads it back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The smallest backlog, and accept is never called, so a few connections are enough to fill
    // the queue.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {  // fills the queue
        // Non-blocking, since connects beyond the queue's room stay pending and would otherwise
        // hold up the test itself.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // Kept open until the checks are done; closing them earlier could make room in the queue.
        fillers.push_back(s);
    }
    // Gives the kernel time to finish the handshakes that fill the queue before the command
    // connects.
    std::this_thread::sleep_for(100ms);

    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    auto c = integrations::Config::from_variables({{"LUMORA_SLACK_BASE_URL", base + "/slack"}});
    // Only the connect limit is shortened, so a call ending after about 1 s is due to that limit.
    c.connect_timeout = 1s;
    use(c);
    const auto start = std::chrono::steady_clock::now();
    auto a = slack("{}", base + "/slack/T/B/planted");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Failed to connect to Slack API: ")) << a.error_text();
    // The lower bound shows that the connect really was pending: a refused one would fail almost
    // at once. It sits a little under 1 s to leave room for timer differences.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
    for (int s : fillers) ::close(s);
    ::close(listener);
}

TEST_F(IntegrationsTest, DriveChecksTheActionThenTheToken) {
    struct Case {
        const char* action;
        const char* token;
        const char* error;
    };
    // The second row is wrong in both action and token and reports the action. The last token is
    // made of blanks, among them the ideographic space U+3000, and counts as missing.
    const Case cases[] = {
        {"upload", "ya29.x", "Internal error: Unsupported action for Google Drive: upload"},
        {"upload", "", "Internal error: Unsupported action for Google Drive: upload"},
        {"export", "", "Internal error: Google Drive token is missing."},
        {"export", " \t\n\u3000", "Internal error: Google Drive token is missing."},
    };
    for (const auto& c : cases) {
        auto a = h.invoke("execute_integration", integration_args("lumora.google-drive", c.action, "{}", c.token));
        EXPECT_EQ(a.error_text(), c.error) << c.action << " " << c.token;
    }
    EXPECT_TRUE(f.requests().empty());
}

TEST_F(IntegrationsTest, DriveUploadsTheMultipartBodyByteForByte) {
    // The token is trimmed before it goes into the header, while the content keeps its leading
    // blanks and final line break.
    ASSERT_TRUE(drive(R"({"title":"Team Sync: Q3","content":"  # Notes\n- one\n"})", "  ya29.tok \n").ok);
    auto sent = f.requests(Route::DriveUpload);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/upload/drive/v3/files");
    EXPECT_EQ(sent[0].query, "uploadType=multipart");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.tok");
    // The boundary itself starts with 7 dashes. In the body each delimiter line puts "--" in
    // front, which makes 9, and the last one adds "--" at the end.
    EXPECT_EQ(sent[0].header("content-type"), "multipart/related; boundary=-------314159265358979323846");
    // In the file name the blank and the colon each become an underscore, so "Team Sync: Q3" gives
    // Team_Sync__Q3.md.
    EXPECT_EQ(sent[0].body,
              "\r\n---------314159265358979323846\r\n"
              "Content-Type: application/json; charset=UTF-8\r\n\r\n"
              R"({"mimeType":"text/markdown","name":"Team_Sync__Q3.md"})"
              "\r\n---------314159265358979323846\r\n"
              "Content-Type: text/markdown; charset=UTF-8\r\n\r\n"
              "  # Notes\n- one\n"
              "\r\n---------314159265358979323846--\r\n");
}

TEST_F(IntegrationsTest, DriveChoosesTheDocument) {
    // Content that is not blank is uploaded as it is. Otherwise a document is built from a title
    // heading and the summary or a fixed text. The heading keeps the title "T / 1" as written,
    // without the file name's replacements, and falls back to Meeting_Notes when there is no
    // title.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"title":"T / 1","content":"C\n","summary":"S"})", "C\n"},
        {R"({"title":"T / 1","content":" ","summary":"S"})", "# T / 1\n\nS"},
        {R"({"title":"T / 1","summary":"  S"})", "# T / 1\n\n  S"},
        {R"({"title":"T / 1"})", "# T / 1\n\nNo content provided."},
        {R"({"content":7})", "# Meeting_Notes\n\nNo content provided."},
        {R"([1])", "# Meeting_Notes\n\nNo content provided."},
    };
    for (const auto& [payload, document] : cases) {
        f.clear_requests();
        ASSERT_TRUE(drive(payload).ok) << payload;
        auto sent = f.requests(Route::DriveUpload);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].parts.size(), 2u) << payload;
        // Part 0 is the JSON metadata, part 1 the document.
        EXPECT_EQ(sent[0].parts[1].body, document) << payload;
    }
}

TEST_F(IntegrationsTest, DriveAnswersTheFileIdWhenTheServiceGivesOne) {
    struct Case {
        fake::Reply reply;
        const char* file_id;
    };
    // The upload counts as done on these statuses whatever the body holds: a missing id, an id
    // that is a number, plain text and an empty body each give an empty fileId.
    const Case cases[] = {
        {fake::reply::drive_file("1AbC", "x.md"), "1AbC"},
        {fake::reply::json(R"({"kind":"drive#file"})"), ""},
        {fake::reply::json(R"({"id":42})"), ""},
        {fake::reply::text("created"), ""},
        {fake::reply::status(201, "", "text/plain"), ""},
    };
    for (const auto& c : cases) {
        f.script(Route::DriveUpload, c.reply);
        auto a = drive(R"({"title":"Q3 Review / Final"})");
        ASSERT_TRUE(a.ok) << a.json;
        // The blank, slash and blank in "Q3 Review / Final" become three underscores.
        EXPECT_EQ(integrations_parse(a.json), (json::Value{{"fileId", c.file_id},
                                              {"message", "Uploaded \"Q3_Review___Final.md\" to Google Drive successfully!"},
                                              {"status", "success"}}));
        EXPECT_TRUE(a.json.starts_with(R"({"fileId":)")) << a.json;  // keys ascending
    }
    // On a failing status the service's body is attached unparsed.
    f.script(Route::DriveUpload, fake::reply::json(R"({"error":{"code":403,"message":"no"}})", 403));
    EXPECT_EQ(drive("{}").error_text(),
              R"(Internal error: Google Drive API Error [403 Forbidden]: {"error":{"code":403,"message":"no"}})");
}

TEST_F(IntegrationsTest, DriveBodiesOverOneMebibyteGoWithoutWaitingForContinue) {
    // 3 MiB, well over the 1 MiB in the test's name.
    const std::string big(3 << 20, 'n');
    ASSERT_TRUE(drive(R"({"content":)" + jstr(big) + "}").ok);
    auto sent = f.requests(Route::DriveUpload);
    ASSERT_EQ(sent.size(), 1u);
    // An Expect header asks the server for a go-ahead before the body is sent. A header that is
    // absent or present but empty passes.
    EXPECT_FALSE(sent[0].header("expect").has_value() && !sent[0].header("expect")->empty());
    ASSERT_EQ(sent[0].parts.size(), 2u);
    EXPECT_EQ(sent[0].parts[1].body, big);
}

TEST_F(IntegrationsTest, NotionCreatesThePage) {
    // The blanks around the title and the quotes and line break in the content must reach Notion
    // unchanged.
    auto a = h.invoke("push_task_to_notion", notion_args("secret_abc", "page-1", " Title ", "Line\n\"two\""));
    ASSERT_TRUE(a.ok) << a.json;
    // Success is a bare true; nothing of the created page is passed on.
    EXPECT_EQ(a.json, "true");
    auto sent = f.requests(Route::NotionPages);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer secret_abc");
    EXPECT_EQ(sent[0].header("notion-version"), "2022-06-28");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    ASSERT_TRUE(sent[0].json);
    EXPECT_EQ(*sent[0].json, integrations_parse(R"({
        "children":[{"object":"block","type":"paragraph",
                     "paragraph":{"rich_text":[{"type":"text","text":{"content":"Line\n\"two\""}}]}}],
        "parent":{"page_id":"page-1"},
        "properties":{"title":[{"text":{"content":" Title "}}]}})"));

    // page_id is the same key.
    f.clear_requests();
    ASSERT_TRUE(h.invoke("push_task_to_notion",
                         R"({"input":{"token":"t","page_id":"p2","title":"a","content":"b"}})").ok);
    EXPECT_EQ(f.requests(Route::NotionPages).at(0).json->at("parent").at("page_id"), "p2");
}

TEST_F(IntegrationsTest, NotionTokensAndAnswers) {
    // Just the empty token is refused here; unlike the Drive token, this one is not trimmed first.
    auto a = h.invoke("push_task_to_notion", notion_args("", "p", "t", "c"));
    EXPECT_EQ(a.error_text(), "Internal error: Notion API token is missing");
    EXPECT_TRUE(f.requests().empty());

    // A token of blanks is sent as it is.
    a = h.invoke("push_task_to_notion", notion_args("  ", "p", "t", "c"));
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(f.requests(Route::NotionPages).size(), 1u);

    // Success depends on the status alone, since "not json" as a body does no harm. 204 gets an
    // empty body because HTTP allows it none.
    for (int status : {200, 201, 202, 204, 299}) {
        f.script(Route::NotionPages, fake::reply::status(status, status == 204 ? "" : "not json", "text/plain"));
        a = h.invoke("push_task_to_notion", notion_args("secret_abc", "p", "t", "c"));
        EXPECT_EQ(a.json, "true") << status;
    }
    f.script(Route::NotionPages, fake::reply::notion_error(400, "validation_error", "bad parent"));
    a = h.invoke("push_task_to_notion", notion_args("secret_abc", "p", "t", "c"));
    // The service's body is passed on whole but the status is not added, so the empty 503 below
    // leaves nothing after the prefix.
    EXPECT_EQ(a.error_text(),
              R"(Internal error: Notion API Error: {"code":"validation_error","message":"bad parent","object":"error","status":400})");
    f.script(Route::NotionPages, fake::reply::status(503, "", "text/plain"));
    EXPECT_EQ(h.invoke("push_task_to_notion", notion_args("secret_abc", "p", "t", "c")).error_text(),
              "Internal error: Notion API Error: ");
}

TEST_F(IntegrationsTest, CredentialsHoldingLineBreaksAreRefusedBeforeSending) {
    // Trimming cannot remove a line break in the middle, and sent as it is it would start a second
    // header line.
    auto a = drive("{}", "ya29.a\r\nX-Injected: 1");
    // The error names the header but does not repeat its value.
    EXPECT_EQ(a.error_text(), "Internal error: Failed to connect to Google Drive API: invalid value in header Authorization");
    a = h.invoke("push_task_to_notion", notion_args("secret\nX-Injected: 1", "p", "t", "c"));
    EXPECT_EQ(a.error_text(), "Internal error: Network error: invalid value in header Authorization");
    EXPECT_TRUE(f.requests().empty());
}

TEST_F(IntegrationsTest, EchoedCredentialsAreRedacted) {
    // This reply is a 401 whose body repeats the credential it was sent.
    f.always(Route::DriveUpload, fake::reply::echo_credential());
    f.always(Route::NotionPages, fake::reply::echo_credential());
    auto a = drive("{}", "ya29.planted-drive-token-123");
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Google Drive API Error [401 Unauthorized]: ")) << a.error_text();
    EXPECT_NE(a.error_text().find("[redacted]"), std::string::npos) << a.error_text();
    EXPECT_EQ(a.error_text().find("planted-drive-token"), std::string::npos) << a.error_text();
    // The end of the token is looked for as well, so hiding just its beginning would not pass.
    EXPECT_EQ(a.error_text().find("n-123"), std::string::npos) << a.error_text();
    a = h.invoke("push_task_to_notion", notion_args("secret_planted_notion_456", "p", "t", "c"));
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Notion API Error: ")) << a.error_text();
    EXPECT_EQ(a.error_text().find("planted_notion"), std::string::npos) << a.error_text();

    // A Slack error body that names the webhook address or its path.
    const std::string url = hook("T9/B9/planted-hook-789");
    // The body names the webhook twice, as the full address and as the bare path, and both must be
    // hidden.
    f.script(Route::SlackWebhook, fake::reply::text("bad hook " + url + " at /slack/T9/B9/planted-hook-789", 403));
    a = slack("{}", url);
    EXPECT_TRUE(a.error_text().starts_with("Internal error: Slack API Error [403 Forbidden]: bad hook ")) << a.error_text();
    EXPECT_EQ(a.error_text().find("planted-hook"), std::string::npos) << a.error_text();
}

TEST_F(IntegrationsTest, GmailAcknowledgesAnyActionAndOtherIdsAreUnsupported) {
    // The payload is the number 7 and the token is not used, so neither is checked for this
    // plugin. The empty action is accepted, and the UTF-8 name comes back unescaped.
    for (const char* action : {"send", "", "export", "Entwurf \xC3\xBC"}) {
        auto a = h.invoke("execute_integration", integration_args("lumora.gmail", action, "7", "ignored"));
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, R"({"message":"Handled Gmail action )" + std::string(action) + R"(","status":"success"})");
    }
    // Plugin ids match exactly: other capitals, a trailing blank or an underscore for the hyphen
    // make them unknown.
    for (const char* id : {"LUMORA.SLACK", "lumora.Slack", "lumora.slack ", "lumora.google_drive", "", "slack"}) {
        auto a = h.invoke("execute_integration", integration_args(id, "export", "{}", hook()));
        EXPECT_EQ(a.error_text(), "Internal error: Unsupported integration plugin: " + std::string(id));
    }
    EXPECT_TRUE(f.requests().empty());
}

TEST_F(IntegrationsTest, ComposioAcknowledgesAfterThePause) {
    // This is the one test here that gives the harness a database.
    h.ctx().manage_db(std::make_shared<DbState>(DbState{test::migrated_pool(h.dir().path())}));
    const auto start = std::chrono::steady_clock::now();
    auto a = h.invoke("push_to_composio",
                      R"({"input":{"task":"Write report","owner":"Ana","priority":"urgent","destination":"Linear"}})");
    // Measured around the call as a lower bound only, so a slow machine cannot fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"("Action item 'Write report' assigned to Ana was successfully pushed to Linear via Composio!")");
    // The priority is accepted as an argument but does not appear in the answer.
    EXPECT_EQ(a.json.find("urgent"), std::string::npos);
    EXPECT_TRUE(f.requests().empty());
}

}  // namespace
}  // namespace lumora
