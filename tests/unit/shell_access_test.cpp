// The shell access list: which window may call which shell command, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/shell_access.hpp"

namespace lumora {
namespace {

// Checks the list that decides which window may call which shell command, from its raw contents to
// the decisions drawn from it. A key has the form "plugin:component|command". A call is judged by
// key, calling window and whether the page is local; commands tied to the caller's own window are
// then judged again by target window. URL opening has its own check by prefix. The counts and the
// sample decisions back each other up, so a changed grant usually means editing both tables.
TEST(ShellAccessTest, TheTableAsGranted) {
    const auto table = app::shell_access_table();
    std::map<std::string, int> per_component;
    std::set<std::string_view> keys;
    for (const auto& e : table) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        ASSERT_EQ(e.key.rfind("plugin:", 0), 0u) << e.key;
        const auto bar = e.key.find('|');
        // Must come before the substr below: without a bar, the length would be huge and the whole
        // rest of the key would be counted as a component.
        ASSERT_NE(bar, std::string_view::npos);
        // 7 is the length of "plugin:". For "plugin:fs|x" the bar is at 9, so substr(7, 2) gives
        // "fs".
        ++per_component[std::string(e.key.substr(7, bar - 7))];
        EXPECT_TRUE(keys.insert(e.key).second) << "twice: " << e.key;
        // The number does not count windows: start_dragging is allowed from both main and copilot
        // in the decision table, yet has 1 here.
        EXPECT_EQ(e.grants, e.key == "plugin:window|is_maximized" ? 2 : 1) << e.key;
    }
    // The counts add up to 117 entries. Adding or removing a command means changing its
    // component's number here.
    const std::map<std::string, int> want = {
        {"app", 8},    {"autostart", 3}, {"dialog", 3},    {"event", 4}, {"fs", 7},    {"image", 5},   {"menu", 22},
        {"opener", 2}, {"path", 8},      {"resources", 1}, {"shell", 1}, {"tray", 12}, {"webview", 5}, {"window", 36}};
    EXPECT_EQ(per_component, want);
    // Together with the duplicate check above, this makes the keys strictly ascending in byte
    // order, so a new entry has to go in its sorted place.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](auto& a, auto& b) { return a.key < b.key; }));
}

// Rows differ from a neighbour in one input where possible, so a failure points at the key, the
// window or the local flag.
TEST(ShellAccessTest, DecisionTable) {
    struct Case {
        const char* key;
        const char* window;
        bool local;
        bool allowed;
    } cases[] = {
        {"plugin:window|minimize", "main", true, true},
        {"plugin:window|is_maximized", "main", true, true},
        {"plugin:event|listen", "main", true, true},
        {"plugin:autostart|enable", "main", true, true},
        {"plugin:shell|open", "main", true, true},  // granted; the component refuses it
        // Both undecorated windows move themselves by their drag strips; copilot hides itself.
        {"plugin:window|start_dragging", "main", true, true},
        {"plugin:window|start_dragging", "copilot", true, true},
        {"plugin:window|hide", "copilot", true, true},
        {"plugin:window|hide", "main", true, false},
        {"plugin:window|start_dragging", "main", false, false},
        {"plugin:window|start_dragging", "copilot", false, false},
        {"plugin:window|hide", "copilot", false, false},
        {"plugin:window|start_dragging", "Copilot", true, false},
        // Everything else from copilot, listening to events included.
        {"plugin:event|listen", "copilot", true, false},
        {"plugin:window|minimize", "copilot", true, false},
        {"plugin:window|close", "copilot", true, false},
        {"plugin:app|version", "copilot", true, false},
        // A page the program does not serve.
        {"plugin:window|minimize", "main", false, false},
        // Not in the table, from either window.
        {"plugin:fs|write_text_file", "main", true, false},
        {"plugin:Window|minimize", "main", true, false},
        {"plugin:window|minimize ", "main", true, false},
        {"window_close", "main", true, false},
        {"", "main", true, false},
        // Only the label "main" matches, exactly.
        {"plugin:window|minimize", "Main", true, false},
        {"plugin:window|minimize", "main2", true, false},
    };
    for (const auto& c : cases) {
        const auto d = app::check_shell_access(c.key, c.window, c.local);
        // A non-null entry is the permission itself; callers get no separate flag.
        EXPECT_EQ(d.entry != nullptr, c.allowed) << c.key << " from " << c.window;
        // The refusal reads the same whether the key is unknown, the window is wrong or the page
        // is not local, so it does not tell the caller which one it was. The key is copied in
        // unchanged, even when empty.
        if (!c.allowed) { EXPECT_EQ(d.refusal, "Command " + std::string(c.key) + " not allowed by ACL"); }
    }
}

// Hiding and dragging are granted for the caller's own window only.
TEST(ShellAccessTest, OwnWindowOnlyEntries) {
    struct Case {
        const char* key;
        const char* caller;
        const char* target;
        bool refused;
    } cases[] = {
        {"plugin:window|hide", "copilot", "copilot", false},
        {"plugin:window|hide", "copilot", "main", true},
        {"plugin:window|start_dragging", "main", "main", false},
        {"plugin:window|start_dragging", "main", "copilot", true},
        {"plugin:window|start_dragging", "copilot", "main", true},
        {"plugin:window|minimize", "main", "copilot", false},  // main's own list names any window
    };
    for (const auto& c : cases) {
        // This lookup goes by key alone and knows nothing of the caller, so it does not replace
        // check_shell_access.
        const auto* e = app::find_shell_access(c.key);
        // Stops the test before the null entry would be dereferenced below.
        ASSERT_NE(e, nullptr) << c.key;
        EXPECT_EQ(app::own_window_refused(*e, c.caller, c.target), c.refused) << c.key << " " << c.target;
    }
}

TEST(ShellAccessTest, OpenerUrlPatterns) {
    for (const char* ok : {"https://example.org/x?y", "http://localhost:8080", "mailto:a@b.c", "tel:+123", "http://"})
        EXPECT_TRUE(app::opener_url_allowed(ok)) << ok;
    for (const char* bad : {"file:///etc/passwd", "HTTPS://example.org", "javascript:alert(1)", "ftp://x", "",
                            "https:/x", " https://x", "lumora://open"})
        EXPECT_FALSE(app::opener_url_allowed(bad)) << bad;
    EXPECT_EQ(app::not_allowed_to_open_url("file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(app::forbidden_path("/etc/passwd"), "forbidden path: /etc/passwd");
}

}  // namespace
}  // namespace lumora
