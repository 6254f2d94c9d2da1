// The shell's own commands as the pages call them: the access list in front of every one of
// them, and the dialog component (its arguments, its answers, cancelling).
#include "app/shell_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/shell_access.hpp"
#include "json/codec.hpp"
#include "support/command_harness.hpp"

namespace lumora {
namespace {

using platform::FileDialogSpec;
using platform::MessageDialogSpec;

// Drives a shell command the way a page would and waits for its answer. The Invocation is built by
// hand so the tests can choose the calling window, which goes both into the invocation and into
// the ShellCaller. The args must be valid JSON, because the parse result is dereferenced directly.
test::Answer run_shell(test::CommandHarness& h, std::string_view name, std::string_view args,
                       const std::string& window = "main") {
    // A promise can be moved but not copied, so the reply callback holds it through a shared
    // pointer, and it lives as long as the callback does. The reply may come only once: a second
    // set_value would throw.
    auto promise = std::make_shared<std::promise<test::Answer>>();
    auto future = promise->get_future();
    app::Invocation inv;
    inv.name = std::string(name);
    inv.payload = args::Payload(*json::parse(args));
    inv.ctx = h.shared_ctx();
    inv.window = window;
    inv.reply = app::Reply([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    app::PageListeners listeners;
    app::run_shell_command(inv, app::ShellCaller{window, true, &listeners});
    // Waiting here also keeps the local listeners alive until the answer is in, since the caller
    // holds only a pointer to them. A command that never replied would block the test at this
    // line.
    return future.get();
}

TEST(ShellCommandsTest, CopilotIsRefusedEveryShellCommandButMovingAndHidingItself) {
    test::CommandHarness h;
    // The loop walks the real access table, so a command added there is covered without touching
    // this test.
    for (const auto& entry : app::shell_access_table()) {
        const auto a = run_shell(h, entry.key, "{}", "copilot");
        // The windows field is a bit mask. An entry with the copilot bit must succeed even with
        // empty arguments; the rest must be refused.
        if (entry.windows & app::kCopilotWindowBit) {
            EXPECT_TRUE(a.ok) << entry.key << " " << a.json;  // start_dragging, hide: its own window
            continue;
        }
        EXPECT_FALSE(a.ok) << entry.key;
        // The access check has to come before the arguments are read: every call passes an empty
        // object, so a command with required keys would otherwise answer with a missing key error
        // instead of this text.
        EXPECT_EQ(a.error_text(), "Command " + std::string(entry.key) + " not allowed by ACL");
    }
    EXPECT_FALSE(h.shell().window("copilot")->visible);
    // Nothing reached the shell on the way.
    EXPECT_FALSE(h.shell().window("main")->visible);
    EXPECT_TRUE(h.shell().opened_urls().empty());
    EXPECT_FALSE(h.shell().last_file_dialog().has_value());
    EXPECT_FALSE(h.shell().last_message_dialog().has_value());
}

TEST(ShellCommandsTest, TheOpenerOpensOnlyItsFourSchemes) {
    test::CommandHarness h;
    for (const char* url :
         {"https://example.org/a?b", "http://localhost:8080/", "mailto:someone@example.org", "tel:+4930"})
        EXPECT_TRUE(run_shell(h, "plugin:opener|open_url", json::Value{{"url", url}}.dump()).ok) << url;
    // The upper-case HTTPS shows that the scheme is matched by exact case. The error repeats the
    // address as it was given.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "lumora-app://localhost/", "HTTPS://x"}) {
        const auto a = run_shell(h, "plugin:opener|open_url", json::Value{{"url", url}}.dump());
        EXPECT_EQ(a.error_text(), std::string("Not allowed to open url ") + url);
    }
    // The recorded list holds the four accepted addresses in call order, so none of the refused
    // ones got as far as the shell.
    EXPECT_EQ(h.shell().opened_urls(), (std::vector<std::string>{"https://example.org/a?b", "http://localhost:8080/",
                                                                 "mailto:someone@example.org", "tel:+4930"}));
}

TEST(ShellCommandsTest, FileDialogsAnswerThePathsOrNullWhenCancelled) {
    test::CommandHarness h;
    auto& shell = h.shell();

    // The first argument is the prepared answer for message dialogs, the second the one for file
    // dialogs. The second has two layers: nullopt means no dialog can be shown, an empty inner
    // optional means the user cancelled, and a vector holds the chosen paths.
    shell.answer_dialogs_with(std::nullopt, std::optional<std::vector<std::string>>{{"/home/u/a b & c.md"}});
    auto one = run_shell(h, "plugin:dialog|open",
                         R"({"title":"Import","defaultPath":"/home/u","directory":false,
                             "filters":[{"name":"LUMORA Bundle","extensions":["lumora"]}]})");
    EXPECT_TRUE(one.ok);
    // Without "multiple" the answer is a bare string, not an array of one.
    EXPECT_EQ(one.json, R"("/home/u/a b & c.md")");
    auto spec = *shell.last_file_dialog();
    EXPECT_EQ(spec.mode, FileDialogSpec::Mode::Open);
    EXPECT_EQ(spec.title, "Import");
    EXPECT_EQ(spec.default_path, "/home/u");
    EXPECT_FALSE(spec.directory);
    EXPECT_FALSE(spec.multiple);
    ASSERT_EQ(spec.filters.size(), 1u);
    EXPECT_EQ(spec.filters[0].name, "LUMORA Bundle");
    EXPECT_EQ(spec.filters[0].extensions, std::vector<std::string>{"lumora"});

    // The quote inside the second path checks the escaping of the answer: /b"c has to arrive as
    // "/b\"c".
    shell.answer_dialogs_with(std::nullopt, std::optional<std::vector<std::string>>{{"/a", "/b\"c"}});
    auto many = run_shell(h, "plugin:dialog|open", R"({"multiple":true,"directory":true})");
    EXPECT_EQ(many.json, R"(["/a","/b\"c"])");
    EXPECT_TRUE(shell.last_file_dialog()->directory);

    // The prepared answer stays in force for later calls, so save meets the same two paths and
    // answers with the first alone.
    auto save = run_shell(h, "plugin:dialog|save", R"({"defaultPath":"notes.md"})");
    EXPECT_EQ(save.json, R"("/a")");
    EXPECT_EQ(shell.last_file_dialog()->mode, FileDialogSpec::Mode::Save);

    // Cancelled: null.
    shell.answer_dialogs_with(std::nullopt, std::optional<std::vector<std::string>>{});
    EXPECT_EQ(run_shell(h, "plugin:dialog|save", "{}").json, "null");
    // Cancelling a multiple selection gives null too, not an empty array, so a page can tell it
    // from a selection.
    EXPECT_EQ(run_shell(h, "plugin:dialog|open", R"({"multiple":true})").json, "null");

    // Without a display there is no dialog to show.
    shell.answer_dialogs_with(std::nullopt, std::nullopt);
    EXPECT_EQ(run_shell(h, "plugin:dialog|open", "{}").error_text(), "native dialogs need the desktop windows");

    // Malformed arguments name the key and the command.
    EXPECT_EQ(run_shell(h, "plugin:dialog|open", R"({"filters":[{"name":"x"}]})").error_text(),
              "invalid args `filters` for command `plugin:dialog|open`: missing field `extensions`");
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
    // wording after the prefix is left open.
    EXPECT_EQ(run_shell(h, "plugin:dialog|save", R"({"title":3})")
                  .error_text()
                  .rfind("invalid args `title` for command `plugin:dialog|save`: ", 0),
              0u);
}

TEST(ShellCommandsTest, MessageDialogsAnswerWhetherTheUserAccepted) {
    test::CommandHarness h;
    auto& shell = h.shell();
    shell.answer_dialogs_with(false, std::nullopt);
    auto ask = run_shell(h, "plugin:dialog|message",
                         R"({"message":"Delete the folder?","title":"Confirm","kind":"warning","buttons":"YesNo"})");
    EXPECT_EQ(ask.json, "false");
    auto spec = *shell.last_message_dialog();
    EXPECT_EQ(spec.message, "Delete the folder?");
    EXPECT_EQ(spec.title, "Confirm");
    EXPECT_EQ(spec.kind, MessageDialogSpec::Kind::Warning);
    EXPECT_EQ(spec.buttons, MessageDialogSpec::Buttons::YesNo);

    // With only a message given, the kind falls back to Info and the buttons to a single Ok.
    shell.answer_dialogs_with(true, std::nullopt);
    EXPECT_EQ(run_shell(h, "plugin:dialog|message", R"({"message":"Saved"})").json, "true");
    spec = *shell.last_message_dialog();
    EXPECT_EQ(spec.kind, MessageDialogSpec::Kind::Info);
    EXPECT_EQ(spec.buttons, MessageDialogSpec::Buttons::Ok);

    EXPECT_EQ(run_shell(h, "plugin:dialog|message", "{}").error_text(),
              "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing "
              "required key message");
    // An unknown button set is an error and does not fall back to the default, unlike a missing
    // one.
    EXPECT_EQ(run_shell(h, "plugin:dialog|message", R"({"message":"x","buttons":"Maybe"})")
                  .error_text()
                  .rfind("invalid args `buttons` for command `plugin:dialog|message`: ", 0),
              0u);
}

}  // namespace
}  // namespace lumora
