/*
 * Runs command handlers built by app::bound from a signature and a body, and checks how a payload
 * becomes arguments and how each outcome becomes a single reply. Small signatures and bodies stand
 * next to the tests that need them; call() wraps one in an invocation, runs it on the test's own
 * thread and returns the last answer with the number of answers. Arguments are read before the
 * body starts, so a bad one is reported without entering it. Commands that declare sig::State also
 * need a DbState in the context, which is why some tests call manage_db halfway through. The last
 * test posts its calls to the task runner instead, to show that they overlap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

#include "commands/dispatcher.hpp"
#include "support/command_harness.hpp"

namespace lumora {
namespace {

// A sample input record. JSON may give it as an object or as an array in field order.
struct KeyframeInput {
    std::string lectureId;
    std::uint64_t timestampMs = 0;
    std::string imageBase64;
};
// The name given here, not the C++ type's, appears in errors as "expected struct
// SaveKeyframeInput". The field order sets which missing field is reported first and which place
// each takes in the array form ["l",1,""].
constexpr auto describe(json::Tag<KeyframeInput>) {
    using T = KeyframeInput;
    return json::record<T>("SaveKeyframeInput", json::field("lectureId", &T::lectureId),
                           json::field("timestampMs", &T::timestampMs), json::field("imageBase64", &T::imageBase64));
}

// The names pair up with the types by position. App and State are injected, not read from the
// payload: a "state" key sent by the caller is ignored.
constexpr sig::Sig<sig::App, KeyframeInput, sig::State> kSave{"save_keyframe", {"app", "input", "state"}};
// The DbState is never used, but declaring it makes the call fail until one is managed. The window
// name comes from the invocation, so call() yields "l@copilot".
Result<std::string> save_body(const app::AppHandle& app, KeyframeInput in, DbState&) {
    return in.lectureId + "@" + app.window();
}

// Only opt may be absent; a missing key and an explicit null both arrive as nullopt.
constexpr sig::Sig<std::optional<std::string>, std::string, std::uint32_t> kTwo{"two", {"opt", "req", "num"}};
Result<std::optional<std::string>> two_body(std::optional<std::string> opt, const std::string& req, std::uint32_t num) {
    // The other two are there only to be bound and checked. An empty optional is answered as null.
    return opt;
}

constexpr sig::Sig<> kThrows{"throws", {}};
// The exception leaves the body, and the binding turns it into an error answer with "Internal
// error: " in front.
Result<void> throwing_body() { throw std::runtime_error("boom"); }

constexpr sig::Sig<> kText{"text", {}};
// A TextError is answered as its bare text, without the prefix that an exception gets.
Result<int, TextError> text_body() { return Err{TextError{"not implemented"}}; }

constexpr sig::Sig<> kPath{"path", {}};
// The byte 0xff never occurs in UTF-8, so the body succeeds but its result cannot be written as
// JSON, and the call ends as an error.
Result<std::filesystem::path> path_body() { return std::filesystem::path("/tmp/\xff"); }

constexpr sig::Sig<> kLimit{"limit", {}};
Result<void> limit_body() { return AppError::rate_limit(30); }

// answers counts replies, so both a missing and a repeated one show up; last holds the most
// recent.
struct Call {
    int answers = 0;
    test::Answer last;
};

// Runs a handler in place with a JSON payload and counts how often it answered.
Call call(test::CommandHarness& h, app::Handler handler, std::string_view name, std::string_view json_text,
          bool bytes = false) {
    // Shared with the reply's closure, which may live as long as the invocation or whatever takes
    // the reply over.
    auto calls = std::make_shared<Call>();
    {
        // The inner scope destroys the invocation and its reply before the result is read, so an
        // answer sent on destruction is counted too.
        app::Invocation inv;
        inv.name = std::string(name);
        if (bytes)
            inv.payload = args::RawBytes{std::string(json_text)};
        else
            inv.payload = *json::parse(json_text);
        // The parse result is dereferenced unchecked, so json_text must be valid JSON unless bytes
        // is set.
        inv.ctx = h.shared_ctx();
        inv.window = "copilot";
        inv.reply = app::Reply([calls](bool ok, std::string json) {
            ++calls->answers;
            calls->last = test::Answer{ok, std::move(json)};
        });
        commands::run_handler(handler, inv);
    }
    return *calls;
}

// Several payloads hold more than one fault, and the one declared first is reported: with
// lectureId 7 and timestampMs "x", only lectureId is named. A top-level array has no keys, so
// input counts as missing.
TEST(CommandBindingTest, ArgumentsAreReadInDeclarationOrder) {
    test::CommandHarness h;
    auto save = &app::bound<kSave, &save_body>;
    struct Case {
        const char* payload;
        const char* error;
    } cases[] = {
        {"{}", "invalid args `input` for command `save_keyframe`: command save_keyframe missing required key input"},
        {"[1,2]", "invalid args `input` for command `save_keyframe`: command save_keyframe missing required key input"},
        {R"({"input":null})",
         "invalid args `input` for command `save_keyframe`: invalid type: null, expected struct SaveKeyframeInput"},
        {R"({"input":{}})", "invalid args `input` for command `save_keyframe`: missing field `lectureId`"},
        {R"({"input":{"lectureId":7,"timestampMs":"x"}})",
         "invalid args `input` for command `save_keyframe`: invalid type: integer `7`, expected a string"},
        // Arguments fine, but no database: the injected state fails where it stands.
        {R"({"input":{"lectureId":"l","timestampMs":1,"imageBase64":""},"state":1})",
         "state not managed for field `state` on command `save_keyframe`. You must call `.manage()` before using "
         "this command"},
    };
    for (const auto& c : cases) {
        auto r = call(h, save, "save_keyframe", c.payload);
        EXPECT_EQ(r.answers, 1);
        EXPECT_FALSE(r.last.ok);
        EXPECT_EQ(r.last.error_text(), c.error) << c.payload;
    }
    // An empty DbState is enough, since save_body never touches it.
    h.ctx().manage_db(std::make_shared<DbState>());
    auto r = call(h, save, "save_keyframe", R"({"input":["l",1,""]})");
    EXPECT_TRUE(r.last.ok);
    EXPECT_EQ(r.last.json, R"("l@copilot")");
}

TEST(CommandBindingTest, OptionalArgumentsAndPayloadKinds) {
    test::CommandHarness h;
    auto two = &app::bound<kTwo, &two_body>;
    // 4294967296 is 2^32, one above the largest u32. 2.0 is refused although it is whole, because
    // a float is never taken for an integer. Unknown keys are ignored, however deep.
    struct Case {
        const char* payload;
        bool ok;
        const char* out;
    } cases[] = {
        {R"({"req":"r","num":1})", true, "null"},
        {R"({"opt":null,"req":"r","num":1})", true, "null"},
        {R"({"opt":"o","req":"r","num":1,"other":{"deep":[1]}})", true, R"("o")"},
        {R"({"opt":5,"num":"x"})", false,
         "invalid args `opt` for command `two`: invalid type: integer `5`, expected a string"},
        {R"({"num":"x"})", false, "invalid args `req` for command `two`: command two missing required key req"},
        {R"("text")", false, "invalid args `req` for command `two`: command two missing required key req"},
        {R"({"req":"r","num":4294967296})", false,
         "invalid args `num` for command `two`: invalid value: integer `4294967296`, expected u32"},
        {R"({"req":"r","num":2.0})", false,
         "invalid args `num` for command `two`: invalid type: floating point `2.0`, expected u32"},
    };
    for (const auto& c : cases) {
        auto r = call(h, two, "two", c.payload);
        EXPECT_EQ(r.answers, 1);
        EXPECT_EQ(r.last.ok, c.ok) << c.payload;
        EXPECT_EQ(c.ok ? r.last.json : r.last.error_text(), c.out) << c.payload;
    }
    // A raw byte body fails the first sent argument, optional ones included.
    auto r = call(h, two, "two", "raw", true);
    EXPECT_EQ(r.last.error_text(),
              "invalid args `opt` for command `two`: command two expected a value for key opt but the IPC call used a "
              "bytes payload");
}

TEST(CommandBindingTest, EveryCallIsAnsweredExactlyOnce) {
    test::CommandHarness h;
    // json is compared as raw text, so each expected error has its JSON quotes.
    struct Case {
        app::Handler handler;
        const char* json;
    } cases[] = {
        {&app::bound<kThrows, &throwing_body>, R"("Internal error: boom")"},
        {&app::bound<kText, &text_body>, R"("not implemented")"},
        {&app::bound<kPath, &path_body>, R"("path contains invalid UTF-8 characters")"},
        {&app::bound<kLimit, &limit_body>, R"("Rate limit exceeded. Retry after 30 seconds")"},
    };
    for (const auto& c : cases) {
        auto r = call(h, c.handler, "x", "{}");
        EXPECT_EQ(r.answers, 1);
        EXPECT_FALSE(r.last.ok);
        EXPECT_EQ(r.last.json, c.json);
    }
    // A reply dropped unanswered still answers once.
    int answers = 0;
    std::string text;
    {
        // The lambda captures answers and text by reference; both are declared outside the block
        // and outlive the replies.
        app::Reply reply([&](bool ok, std::string json) {
            ++answers;
            text = json;
        });
        // Both objects are destroyed at the end of the block, but only moved may answer. A
        // moved-from reply that still answered would make the count 2.
        app::Reply moved = std::move(reply);
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(text, R"("Internal error: command ended without an answer")");
}

TEST(CommandBindingTest, CommandsWithoutABodyReadTheirArgumentsFirst) {
    test::CommandHarness h;
    // The handler every command gets until its group binds a body.
    auto missing = &app::not_implemented<sig::list_prompts>;
    // The missing state is reported before "not implemented", so a command without a body already
    // checks what it declares.
    auto r = call(h, missing, "list_prompts", "{}");
    EXPECT_EQ(r.last.error_text(),
              "state not managed for field `state` on command `list_prompts`. You must call `.manage()` before "
              "using this command");
    h.ctx().manage_db(std::make_shared<DbState>());
    r = call(h, missing, "list_prompts", "{}");
    EXPECT_EQ(r.last.error_text(), "Internal error: not implemented: list_prompts");
    auto a = h.invoke("open_file_path", "{}");
    EXPECT_EQ(a.error_text(),
              "invalid args `path` for command `open_file_path`: command open_file_path missing required key path");
}

// A body is a plain function used as a template argument and can capture nothing, so the latch
// reaches it through this global. It points into the running test's stack frame.
std::latch* g_both = nullptr;
constexpr sig::Sig<> kWait{"wait", {}};
// Polls for at least 5 seconds (5000 steps of 1 ms) instead of blocking in wait(). If the calls
// ran one after the other, the first would give up and answer false rather than hang.
Result<bool> wait_body() {
    g_both->count_down();
    // Both calls must be running at the same time for the latch to open.
    for (int i = 0; i < 5000 && !g_both->try_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_both->try_wait();
}

TEST(CommandBindingTest, TwoCallsOfOneCommandRunAtTheSameTime) {
    test::CommandHarness h;
    std::latch both(2);
    // Must be set before the first post, since a task may start at once.
    g_both = &both;
    std::promise<std::string> p1, p2;
    for (auto* p : {&p1, &p2}) {
        app::Invocation inv;
        inv.name = "wait";
        inv.payload = json::Value::object();
        inv.ctx = h.shared_ctx();
        // Each promise takes one value; a second answer would make set_value throw.
        inv.reply = app::Reply([p](bool, std::string json) { p->set_value(json); });
        h.ctx().tasks().post(
            [call = std::move(inv)]() mutable { commands::run_handler(&app::bound<kWait, &wait_body>, call); });
    }
    // Each get() blocks until its call has answered, so neither body is still using the latch when
    // the test returns. The first call can answer true only once the second has started.
    EXPECT_EQ(p1.get_future().get(), "true");
    EXPECT_EQ(p2.get_future().get(), "true");
}

}  // namespace
}  // namespace lumora
