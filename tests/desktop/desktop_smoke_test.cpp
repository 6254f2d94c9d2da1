// The desktop program, `lumora` with its GTK windows, on a virtual display.
// scripts/desktop-tests.sh runs this under Xvfb with a window manager (maximize and focus
// requests are carried out by one) and a private D-Bus session (the tray talks D-Bus).
//
// The front end in window "main" answers an event "diagnostics-ping" with an event
// "diagnostics-pong" that reports what it saw: its window, which bridge it talks through,
// the db_health_check result it invoked at load time, how many times pages were loaded (local
// storage), its route and visible text and, when the ping names a media file, whether that
// file loaded through the bridge's file route. The test drives the program over the loopback bridge.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "app/config.hpp"
#include "json/value.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/token_file.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStartLimit = 40s;
constexpr std::string_view kDbLine = "Database initialized successfully.\n";

// A 3 x 2 PNG in the accent colour.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12, 0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xc8, 0x8d, 0xfd, 0x03, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x67, 0x22, 0x0a, 0xa5,
    0x6f, 0xce, 0x23, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void write_png(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

std::map<std::string, std::string> desktop_env(const test::PrivateHome& home) {
    auto env = home.env();
    for (const char* key :
         {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE", "WEBKIT_DISABLE_COMPOSITING_MODE"})
        if (const char* v = std::getenv(key)) env[key] = v;
    return env;
}

// The program with its windows, and a loopback client that drives it.
class Desktop {
public:
    explicit Desktop(const test::PrivateHome& home, const std::map<std::string, std::string>& extra_env = {})
        : home_(home) {
        auto env = desktop_env(home);
        for (const auto& [k, v] : extra_env) env[k] = v;
        child_ = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("lumora")}, env);
    }

    void wait_started() {
        child_->read_err_until(std::string(kDbLine), kStartLimit);
        ASSERT_NE(child_->err().find(kDbLine), std::string::npos) << child_->err();
        auto address = bridge::read_token_file(home_.runtime / "com.lumora.assistant" / "bridge.json");
        ASSERT_TRUE(address.ok()) << address.error();
        auto client = bridge::BridgeClient::connect(address->port, address->token, "main");
        ASSERT_TRUE(client.ok()) << client.error();
        client_ = std::move(*client);
        auto listen = client_->invoke("plugin:event|listen", R"({"event":"diagnostics-pong"})");
        ASSERT_TRUE(listen.ok() && listen->ok) << (listen.ok() ? listen->json : listen.error());
    }

    // The result's JSON text, or "error: " and the error's JSON.
    std::string call(std::string_view cmd, std::string_view args = "{}") {
        auto r = client_->invoke(cmd, args);
        if (!r.ok()) return "transport: " + r.error();
        return r->ok ? r->json : "error: " + r->json;
    }

    bool visible(std::string_view label = "main") {
        return call("plugin:window|is_visible", R"({"label":")" + std::string(label) + R"("})") == "true";
    }

    // Pings the page in "main" until it answers (its listener may not be registered yet);
    // the pong's payload.
    std::optional<json::Value> ping(const std::string& media = "") {
        const std::string nonce = std::to_string(++pings_);
        json::Value payload = {{"nonce", nonce}};
        if (!media.empty()) payload["media"] = media;
        const std::string emit = json::Value{{"event", "diagnostics-ping"}, {"payload", payload}}.dump();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (call("plugin:event|emit", emit) != "null") return std::nullopt;
            const auto resend = std::chrono::steady_clock::now() + 500ms;
            while (std::chrono::steady_clock::now() < resend) {
                auto e = client_->next_event(100ms);
                drain();
                if (!e.ok()) continue;
                auto v = json::Value::parse(e->payload_json, nullptr, false);
                if (v.is_object() && v.contains("ping") && v["ping"].is_object() &&
                    v["ping"].value("nonce", "") == nonce)
                    return v;
            }
        }
        return std::nullopt;
    }

    template <class F>
    bool eventually(F&& condition, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            drain();
            std::this_thread::sleep_for(50ms);
        }
        return condition();
    }

    // Keeps the program's standard error flowing (a full pipe would stall it).
    void drain() { child_->read_err_until("\x01", 1ms); }

    test::Child& child() { return *child_; }

private:
    const test::PrivateHome& home_;
    std::unique_ptr<test::Child> child_;
    std::unique_ptr<bridge::BridgeClient> client_;
    int pings_ = 0;
};

// Saves a picture of the window titled `title` (the whole screen when it cannot be found).
void screenshot(const test::PrivateHome& home, const std::string& title, const fs::path& file) {
    const auto env = desktop_env(home);
    const auto info = test::run_program({"/usr/bin/xwininfo", "-name", title}, env, 15s);
    std::string id = "root";
    constexpr std::string_view kId = "Window id: ";
    if (auto at = info.out.find(kId); info.code == 0 && at != std::string::npos) {
        at += kId.size();
        id = info.out.substr(at, info.out.find(' ', at) - at);
    }
    auto r = test::run_program({"/usr/bin/import", "-window", id, file.string()}, env, 20s);
    EXPECT_EQ(r.code, 0) << r.err;
}

// The absolute position of the top-left corner of the window titled `title`.
std::optional<std::pair<int, int>> window_origin(const test::PrivateHome& home, const std::string& title) {
    const auto info = test::run_program({"/usr/bin/xwininfo", "-name", title}, desktop_env(home), 15s);
    if (info.code != 0) return std::nullopt;
    const auto number_after = [&](std::string_view label) -> std::optional<int> {
        const auto at = info.out.find(label);
        if (at == std::string::npos) return std::nullopt;
        return std::stoi(info.out.substr(at + label.size()));
    };
    auto x = number_after("Absolute upper-left X:");
    auto y = number_after("Absolute upper-left Y:");
    if (!x || !y) return std::nullopt;
    return std::pair(*x, *y);
}

bool xdotool(const test::PrivateHome& home, std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return test::run_program(args, desktop_env(home), 15s).code == 0;
}

TEST(DesktopSmokeTest, WindowsBridgeMediaAndSecondStart) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/desktop-tests.sh";
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    const fs::path root = home.documents() / "LUMORA";
    write_png(root / "Data" / "screenshots" / "smoke.png");
    write_png(dir.path() / "outside" / "smoke.png");
    const fs::path video = root / "Data" / "videos" / "smoke.webm";
    fs::create_directories(video.parent_path());
    auto encoded = test::run_program({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "color=c=0x6d5dfc:s=64x48:d=1", "-c:v", "libvpx", "-b:v", "64k", video.string()},
                                     {}, 30s);
    ASSERT_EQ(encoded.code, 0) << encoded.err;

    // Nothing in the program shows the co-pilot: the test's GTK module shows it once this file exists.
    const fs::path show_copilot = dir.path() / "show-copilot";
    const std::map<std::string, std::string> copilot_module = {
        {"GTK_MODULES", (fs::path(LUMORA_BUILD_DIR) / "lumora-test-show-window.so").string()},
        {"LUMORA_TEST_SHOW_WINDOW", "Ambient Co-Pilot"},
        {"LUMORA_TEST_SHOW_WINDOW_FILE", show_copilot.string()}};

    int first_visits = 0;
    {
        Desktop d(home, copilot_module);
        ASSERT_NO_FATAL_FAILURE(d.wait_started());

        // Not started minimized: main is shown, copilot stays hidden.
        EXPECT_TRUE(d.eventually([&] { return d.visible(); }));
        EXPECT_FALSE(d.visible("copilot"));

        // The page invoked db_health_check through its window's message channel and receives
        // events; a stored relative path is taken from the storage root's Data folder.
        auto pong = d.ping("screenshots/smoke.png");
        ASSERT_TRUE(pong.has_value()) << d.child().err();
        EXPECT_EQ((*pong)["window"], "main");
        EXPECT_EQ((*pong)["bridge"], "window");
        EXPECT_EQ((*pong)["health"].dump(), R"({"migrationVersion":28,"ok":true})");
        EXPECT_EQ((*pong)["media"].dump(), R"({"height":2,"ok":true,"width":3})");
        // The pages' own scheme is a secure origin with client-side routes and the clipboard.
        EXPECT_EQ((*pong)["origin"].dump(), R"({"clipboard":true,"routes":true,"secure":true})");
        first_visits = (*pong)["visits"].get<int>();
        // The front end renders in the window: a fresh profile shows onboarding.
        EXPECT_TRUE(d.eventually(
            [&] {
                auto p = d.ping();
                return p && (*p)["route"] == "/onboarding" &&
                       (*p)["shown"].get<std::string>().find("Welcome to Lumora") != std::string::npos;
            },
            20s));

        // A picture outside the storage root does not load; a WebM recording plays.
        pong = d.ping((dir.path() / "outside" / "smoke.png").string());
        ASSERT_TRUE(pong.has_value());
        EXPECT_EQ((*pong)["media"].dump(), R"({"ok":false})");
        pong = d.ping(video.string());
        ASSERT_TRUE(pong.has_value());
        EXPECT_EQ((*pong)["media"]["ok"], true) << pong->dump();
        EXPECT_EQ((*pong)["media"]["width"], 64);
        EXPECT_EQ((*pong)["media"]["height"], 48);

        const char* shot = std::getenv("LUMORA_DESKTOP_SCREENSHOT");
        screenshot(home, "LUMORA", shot ? fs::path(shot) : fs::path(LUMORA_BUILD_DIR) / "desktop-smoke.png");

        // The title bar's drag strip moves the undecorated window: a press on it, then the
        // pointer moved a step at a time with the button held until the window follows.
        const auto start = window_origin(home, "LUMORA");
        ASSERT_TRUE(start.has_value());
        const int x = start->first + 200, y = start->second + 12;
        ASSERT_TRUE(xdotool(home, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "mousedown", "1"}));
        bool moved = false;
        for (int step = 1; step <= 40 && !moved; ++step) {
            ASSERT_TRUE(xdotool(home, {"mousemove", std::to_string(x + 5 * step), std::to_string(y + 3 * step)}));
            d.drain();
            const auto now = window_origin(home, "LUMORA");
            moved = now && *now != *start;
        }
        ASSERT_TRUE(xdotool(home, {"mouseup", "1"}));
        EXPECT_TRUE(moved) << d.child().err();

        // The co-pilot window, shown, hides itself with its close button: the right end of its
        // 44-pixel title strip (12 pixels of padding, a 24-pixel button, a 1-pixel border). Its
        // page may still be loading when it appears, so the press is repeated until it is hidden.
        std::ofstream(show_copilot) << "\n";
        EXPECT_TRUE(d.eventually([&] { return d.visible("copilot"); }, 10s));
        std::optional<std::pair<int, int>> copilot;
        EXPECT_TRUE(d.eventually([&] { return (copilot = window_origin(home, "Ambient Co-Pilot")).has_value(); }, 10s));
        if (copilot) {
            const int cx = copilot->first + 450 - 1 - 12 - 12, cy = copilot->second + 22;
            bool hidden = false;
            for (int press = 0; press < 40 && !hidden; ++press) {
                ASSERT_TRUE(xdotool(home, {"mousemove", "--sync", std::to_string(cx), std::to_string(cy), "click", "1"}));
                hidden = d.eventually([&] { return !d.visible("copilot"); }, 500ms);
            }
            EXPECT_TRUE(hidden) << d.child().err();
        }
        EXPECT_EQ(d.call("plugin:window|is_visible", R"({"label":"copilot"})"), "false");  // hidden, not gone
        EXPECT_TRUE(d.visible());

        // window_maximize toggles: the state changes once the window manager confirms it.
        EXPECT_EQ(d.call("window_maximize"), "null");
        EXPECT_TRUE(d.eventually([&] { return d.call("plugin:window|is_maximized") == "true"; }));
        EXPECT_EQ(d.call("window_maximize"), "null");
        EXPECT_TRUE(d.eventually([&] { return d.call("plugin:window|is_maximized") == "false"; }));

        // window_close hides main; a second start hands over, ends with 0 and reveals it.
        EXPECT_EQ(d.call("window_close"), "null");
        EXPECT_FALSE(d.visible());
        auto second = test::run_program({test::build_binary("lumora")}, desktop_env(home), 30s);
        EXPECT_EQ(second.code, 0) << second.err;
        EXPECT_TRUE(d.eventually([&] { return d.visible(); }));
        // ... also restored and focused when it was minimized.
        EXPECT_EQ(d.call("window_minimize"), "null");
        EXPECT_TRUE(d.eventually([&] { return d.call("plugin:window|is_minimized") == "true"; }));
        EXPECT_EQ(test::run_program({test::build_binary("lumora")}, desktop_env(home), 30s).code, 0);
        EXPECT_TRUE(d.eventually([&] { return d.call("plugin:window|is_minimized") == "false"; }));
        EXPECT_TRUE(d.eventually([&] { return d.call("plugin:window|is_focused") == "true"; }));

        // The window manager's close hides main too, and it stays there to come back.
        ASSERT_EQ(test::run_program({"/usr/bin/wmctrl", "-c", "LUMORA"}, desktop_env(home), 15s).code, 0);
        EXPECT_TRUE(d.eventually([&] { return !d.visible(); }));
        EXPECT_EQ(d.call("plugin:window|is_visible"), "false");  // still there
        EXPECT_EQ(test::run_program({test::build_binary("lumora")}, desktop_env(home), 30s).code, 0);
        EXPECT_TRUE(d.eventually([&] { return d.visible(); }));

        // The shell's own close destroys main; the program lives on (copilot is there) and a
        // second start builds a new main, with the fixed desktop user agent.
        const std::string agent = (*d.ping())["agent"];
        EXPECT_EQ(agent.find("Windows NT"), std::string::npos);  // the configured main: WebKit's own
        EXPECT_EQ(d.call("plugin:window|close"), "null");
        EXPECT_EQ(d.call("plugin:window|is_visible"), R"(error: "window not found")");
        EXPECT_EQ(test::run_program({test::build_binary("lumora")}, desktop_env(home), 30s).code, 0);
        EXPECT_TRUE(d.eventually([&] { return d.visible(); }));
        pong = d.ping();
        ASSERT_TRUE(pong.has_value());
        EXPECT_EQ((*pong)["agent"], std::string(app::kMainWindowUserAgent));
        EXPECT_EQ((*pong)["health"]["ok"], true);

        d.child().signal(SIGTERM);
        EXPECT_EQ(d.child().wait(15s), 0) << d.child().err();
    }

    // The pages' local storage outlives the program.
    {
        Desktop d(home);
        ASSERT_NO_FATAL_FAILURE(d.wait_started());
        auto pong = d.ping();
        ASSERT_TRUE(pong.has_value()) << d.child().err();
        // Both windows' pages count (their storage is shared): at least one more than before.
        EXPECT_GT((*pong)["visits"].get<int>(), first_visits);
        d.child().signal(SIGTERM);
        EXPECT_EQ(d.child().wait(15s), 0) << d.child().err();
    }
}


// The program as the browser starts it for its extension, on the same display: framed
// messages on standard input, framed replies on standard output.
class BrowserHost {
public:
    explicit BrowserHost(const test::PrivateHome& home)
        : child_({test::build_binary("lumora"), "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"},
                 desktop_env(home), true) {}

    bool send(std::string_view type, std::string_view payload = "null") {
        const std::string json = R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" +
                                 std::string(payload) + R"(,"timestamp":1,"sessionId":null})";
        const auto n = static_cast<std::uint32_t>(json.size());
        std::string framed(4, '\0');
        std::memcpy(framed.data(), &n, 4);
        return child_.write_in(framed + json);
    }
    // The next reply frame's JSON (empty when none came in time).
    std::string reply(std::chrono::milliseconds limit = 20s) {
        if (child_.read_out_bytes(used_ + 4, limit).size() < used_ + 4) return {};
        std::uint32_t n = 0;
        std::memcpy(&n, child_.out().data() + used_, 4);
        if (child_.read_out_bytes(used_ + 4 + n, limit).size() < used_ + 4 + n) return {};
        std::string body = child_.out().substr(used_ + 4, n);
        used_ += 4 + n;
        return body;
    }
    test::Child& child() { return child_; }

private:
    test::Child child_;
    std::size_t used_ = 0;
};

// Whether a window of the process `pid` is mapped on the display.
bool has_visible_window(const test::PrivateHome& home, pid_t pid) {
    return xdotool(home, {"search", "--onlyvisible", "--pid", std::to_string(pid)});
}

// The browser's host and the desktop program on one display, in either order: the host serves
// its channel without a window of its own and takes no part in the single instance, so the
// desktop start always ends with its main window shown; OPEN_APP from the host shows a hidden
// main window, and with no desktop program running starts one; the host ends when the browser
// closes its input, and the desktop program stays.
TEST(DesktopSmokeTest, BrowserHostBesideTheDesktopInEitherOrder) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/desktop-tests.sh";
    for (const bool host_first : {false, true}) {
        SCOPED_TRACE(host_first ? "host first" : "desktop first");
        test::TempDir dir;
        test::PrivateHome home(dir.path());
        std::unique_ptr<Desktop> d;
        std::unique_ptr<BrowserHost> host;
        auto start_desktop = [&] {
            d = std::make_unique<Desktop>(home);
            d->wait_started();  // a hand-over would end it before its database line
        };
        auto start_host = [&] {
            host = std::make_unique<BrowserHost>(home);
            host->child().read_err_until(std::string(kDbLine), kStartLimit);
            ASSERT_NE(host->child().err().find(kDbLine), std::string::npos) << host->child().err();
        };
        if (host_first) {
            ASSERT_NO_FATAL_FAILURE(start_host());
            ASSERT_NO_FATAL_FAILURE(start_desktop());
        } else {
            ASSERT_NO_FATAL_FAILURE(start_desktop());
            ASSERT_NO_FATAL_FAILURE(start_host());
        }
        EXPECT_TRUE(d->eventually([&] { return d->visible(); }, 20s));
        ASSERT_TRUE(host->send("HEARTBEAT"));
        EXPECT_NE(host->reply().find(R"("status":"ok")"), std::string::npos) << host->child().err();
        EXPECT_FALSE(has_visible_window(home, host->child().pid()));

        // OPEN_APP from the host brings the hidden main window back.
        EXPECT_EQ(d->call("window_close"), "null");
        EXPECT_TRUE(d->eventually([&] { return !d->visible(); }));
        ASSERT_TRUE(host->send("OPEN_APP", "{}"));
        EXPECT_NE(host->reply().find(R"("status":"app_opened")"), std::string::npos);
        EXPECT_TRUE(d->eventually([&] { return d->visible(); }, 30s)) << host->child().err();
        EXPECT_FALSE(has_visible_window(home, host->child().pid()));

        d->child().signal(SIGTERM);
        EXPECT_EQ(d->child().wait(15s), 0) << d->child().err();
        if (host_first) {
            // With no desktop program running, OPEN_APP starts one with its window shown.
            ASSERT_TRUE(host->send("OPEN_APP", "{}"));
            EXPECT_NE(host->reply().find(R"("status":"app_opened")"), std::string::npos);
            // Asked again until it answers: a search that meets a window being destroyed (the
            // program stopped above) fails with an X error.
            test::RunResult shown;
            const auto limit = std::chrono::steady_clock::now() + 40s;
            do {
                shown = test::run_program(
                    {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^LUMORA$", "getwindowpid"},
                    desktop_env(home), 10s);
                if (shown.code == 0 && !shown.out.empty()) break;
                std::this_thread::sleep_for(200ms);
            } while (std::chrono::steady_clock::now() < limit);
            ASSERT_EQ(shown.code, 0) << shown.err;
            const pid_t started = std::stoi(shown.out);
            EXPECT_NE(started, host->child().pid());
            ::kill(started, SIGTERM);
            const auto end = std::chrono::steady_clock::now() + 15s;
            while (::kill(started, 0) == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            EXPECT_NE(::kill(started, 0), 0) << "the started program did not end";
        }
        host->child().close_in();
        EXPECT_EQ(host->child().wait(20s), 0) << host->child().err();
    }
}

}  // namespace
}  // namespace lumora
