// Scoped chat over 10,000 seeded lectures (a few hundred with long multi-byte transcripts in
// the lecture index), each beside a floor measured in the same run:
// - context assembly for the library scope (build_scope_context) with a question whose words
//   match one seeded topic, and with a question of short words only (no match), against the
//   same resolution and context statements with the same bound values stepped by hand on the
//   same (single) pooled connection, reading the columns without building any text;
// - time to the first streamed chunk event of send_message (invoked through the dispatcher, a
//   conversation over a folder with a few dozen earlier messages; the fake sends the first
//   chunk at once and holds the rest) against the time to the first body byte of the same
//   request body sent to the same route with bare libcurl.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/init.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"
#include "seed.hpp"
#include "services/chat/scope.hpp"
#include "support/command_harness.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/library_fixture.hpp"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLectures = 10'000;
// This acts as a divisor, not an exact count: 10,000 / 300 is 33 in integer division, so the
// seeding loop visits 0, 33, ... 9,999 and gives 304 lectures a long transcript.
constexpr std::size_t kLongTranscripts = 300;  // every 33rd lecture
constexpr int kEarlierMessages = 40;
// Picked by the benchmark argument, so a further question needs its own Arg on both context
// benchmarks and a pair in main.
const char* const kQuestions[] = {"Explain the Fourier series please", "is it ok"};

// For setup that can't be completed, where no figure would mean anything. Failures inside the
// timed loops go through SkipWithError instead, so the other benchmarks still run.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Holds the one database, harness and fake service that the benchmarks share. With a single pooled
// connection, a method must give its connection back before it calls code that takes one from the
// same pool.
struct Library {
    test::CommandHarness h;
    std::shared_ptr<db::Pool> pool;
    test::SeededLibrary seeded;
    fake::FakeAi ai;
    std::string conversation;

    Library() {
        db::InitOptions opts;
        opts.pool.max_connections = 1;  // the service and the floor share one connection
        auto state = db::init_database(h.dir() / "db" / "Data" / "lumora.sqlite", opts);
        if (!state.ok()) die(state.error().display());
        pool = state->pool;
        // Copying the state copies the shared pointer to the pool, so commands run through the
        // harness use the same connection as the benchmarks that call the pool directly.
        h.ctx().manage_db(std::make_shared<DbState>(*state));
        auto s = test::seed_library(*pool, {.lectures = kLectures, .folders = 30});
        if (!s.ok()) die(s.error().display());
        seeded = std::move(*s);

        // Transcripts over 30,000 bytes (two- and three-byte characters) so that cuts and the
        // budget run; summaries on the same lectures.
        std::string transcript;
        while (transcript.size() < 40'000) transcript += "Fourier série – Wärme ∑ ";
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        // Each transcript is 40,020 bytes, 1,334 copies of a 30-byte phrase that contains a word
        // of the first question. The index row is found through the rowid of the lecture, because
        // the two tables share rowids and not text ids.
        for (std::size_t i = 0; i < kLectures; i += kLectures / kLongTranscripts) {
            auto st = (*conn)->prepare(
                "UPDATE lectures_fts SET summary = ?, transcript = ? WHERE rowid = (SELECT rowid FROM lectures WHERE "
                "id = ?)");
            st.bind(1, "A summary of lecture " + std::to_string(i))
                .bind(2, transcript)
                .bind(3, test::seeded_lecture_id(i));
            if (auto r = st.execute(); !r.ok()) die(r.error().display());
        }
    }

    // A folder conversation with earlier messages, and the fake OpenAI for it.
    void prepare_chat() {
        (void)ai.store->set("lumora.openai", "sk-bench");
        // The provider setting has to be the same string as the name the key was stored under just
        // above. The curl floor sends that same key in its Authorization header.
        fake::FakeAi::set_setting(*pool, "aiProvider", "lumora.openai");
        auto made = h.invoke("create_conversation", R"({"scope":{"folder":")" + seeded.folder_ids.at(0) + R"("}})");
        if (!made.ok) die(made.json);
        // Skips the six characters of the search text and takes the 36 of a textual UUID. This
        // relies on the first "id" field of the answer being that of the conversation itself.
        conversation = made.json.substr(made.json.find(R"("id":")") + 6, 36);
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        // Taken after create_conversation has returned, while the single connection is free. The
        // "earlier-" prefix of the ids is what drop_new_messages uses to tell these rows from new
        // turns.
        bench::seed_rows(**conn, "messages",
                         "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (?, ?, ?, ?, ?)",
                         kEarlierMessages, [&](db::Statement& st, std::size_t i) {
                             char time[40];
                             // The times rise by one second per row, so row 39 gets 00:00:39 and
                             // sorting by time gives the seeding order. Even rows are from the
                             // user and odd ones from the assistant, so the history ends on an
                             // assistant message.
                             std::snprintf(time, sizeof time, "2024-01-01T00:%02zu:%02zu+00:00", i / 60, i % 60);
                             st.bind(1, "earlier-" + std::to_string(i))
                                 .bind(2, conversation)
                                 .bind(3, i % 2 ? "assistant" : "user");
                             st.bind(4, "An earlier message about waves and series, number " + std::to_string(i))
                                 .bind(5, time);
                         });
    }
    // Forgets the turns a benchmark added.
    void drop_new_messages() {
        // Without this the history, and with it the request, would grow from one iteration to the
        // next. The connection goes back to the pool on return, ready for the next command.
        auto conn = pool->acquire();
        (void)(*conn)->prepare("DELETE FROM messages WHERE id NOT LIKE 'earlier-%'").execute();
    }
};

// The benchmark library may call a benchmark function several times while it settles the iteration
// count. The static keeps the seeding to one run, and callers fetch it before their loop so that
// it is not timed.
Library& library() {
    static Library l;
    return l;
}

const args::ChatScope kLibraryScope{args::scope::Library{}};

void BM_Chat_ContextLibrary(benchmark::State& state) {
    auto& l = library();
    const char* question = kQuestions[state.range(0)];
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto c = chat::build_scope_context(*l.pool, kLibraryScope, question);
        if (!c.ok()) {
            // SkipWithError does not leave a range-based benchmark loop by itself, hence the
            // break.
            state.SkipWithError(c.error().display().c_str());
            break;
        }
        bytes = c->text.size();
        benchmark::DoNotOptimize(c->text.data());
    }
    state.counters["context_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Chat_ContextLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Repeats the two queries by hand: resolve the scope to lecture ids, then fetch up to 20 rows of
// text. The search expression is made before the loop, so its cost is not part of the floor.
void BM_Floor_ContextLibrary(benchmark::State& state) {
    auto& l = library();
    const std::string expression = chat::search_expression(kQuestions[state.range(0)]);
    for (auto _ : state) {
        auto conn = l.pool->acquire();
        if (!conn.ok()) {
            state.SkipWithError("no connection");
            break;
        }
        // Builds a JSON array such as ["a","b"] that json_each unpacks in the query, so 10,000 ids
        // travel as one bound value. A size above 1 means an id already follows the bracket and a
        // comma is due; with no lectures the result is [].
        std::string ids = "[";
        auto resolve = (*conn)->prepare("SELECT id FROM lectures WHERE deleted_at IS NULL");
        while (resolve.step().value()) {
            if (ids.size() > 1) ids += ',';
            ids += json::quote(resolve.text_view(0));
        }
        ids += ']';
        // Without usable search words there is nothing to MATCH or rank, so the query takes 20
        // rows of the scope in no stated order. Otherwise the best ranked rows come first.
        auto st = expression.empty()
                      ? (*conn)->prepare(
                            "SELECT l.id, f.title, f.summary, f.transcript FROM lectures_fts f JOIN lectures l ON "
                            "l.rowid = f.rowid WHERE l.id IN (SELECT value FROM json_each(?1)) LIMIT 20")
                      : (*conn)->prepare(
                            "SELECT l.id, f.title, f.summary, f.transcript FROM lectures_fts f JOIN lectures l ON "
                            "l.rowid = f.rowid WHERE l.id IN (SELECT value FROM json_each(?1)) AND lectures_fts MATCH "
                            "?2 ORDER BY f.rank LIMIT 20");
        st.bind(1, ids);
        // The statement without MATCH has no second parameter, so this bind must follow the same
        // condition as the choice above.
        if (!expression.empty()) st.bind(2, expression);
        std::size_t read = 0;
        while (st.step().value())
            for (int c = 0; c < 4; ++c) read += st.text_view(c).size();
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_Floor_ContextLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- time to the first chunk -------------------------------------------------------------------

struct FirstChunk {
    // Guards at and gate, which both the event listener and the benchmark loop use.
    std::mutex mu;
    std::condition_variable cv;
    // Empty until the first chunk of the current turn arrives; the loop resets it before each
    // turn.
    std::optional<Clock::time_point> at;
    std::string gate;
};

// Times a turn from the call of send_message to the listener's stamp on its first chunk event. The
// command returns only after the whole answer, so the time is taken in the listener and handed
// over as manual time.
void BM_Chat_SendMessageFirstChunk(benchmark::State& state) {
    auto& l = library();
    if (l.conversation.empty()) l.prepare_chat();
    FirstChunk first;
    const auto listener = l.h.ctx().events().subscribe([&](std::string_view name, const std::string&) {
        if (name != "ai_chat_chunk") return;
        std::lock_guard lk(first.mu);
        // Later chunks of the same turn stop here, so they neither move the stamp nor open the
        // gate again.
        if (first.at) return;
        // The stamp comes before the gate opens, so the work for the rest of the answer cannot
        // slip into the measured time.
        first.at = Clock::now();
        l.ai.fake.open_gate(first.gate);  // the rest of the answer may come now
    });
    const std::string args =
        R"({"conversationId":")" + l.conversation + R"(","content":"Explain the Fourier series please"})";
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        l.drop_new_messages();
        {
            std::lock_guard lk(first.mu);
            first.at.reset();
            // The gate name changes with each iteration (rest-1, rest-2, ...), so a gate opened
            // for the previous turn does not release this one.
            first.gate = "rest-" + std::to_string(++n);
        }
        l.ai.fake.script(fake::Route::OpenAiChat,
                         fake::reply::openai_stream({"First words", " and the rest."}).gate_piece(2, first.gate));
        state.ResumeTiming();
        const auto start = Clock::now();
        auto answer = l.h.invoke("send_message", args);
        if (!answer.ok) {
            state.SkipWithError(answer.json.c_str());
            break;
        }
        std::lock_guard lk(first.mu);
        // A turn can succeed without a chunk event, and then there is no time to report.
        if (!first.at) {
            state.SkipWithError("no chunk");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*first.at - start).count());
    }
    // The listener refers to locals of this function while the harness outlives it, so it must be
    // removed before returning. The break paths above come through here too.
    l.h.ctx().events().unsubscribe(listener);
}
BENCHMARK(BM_Chat_SendMessageFirstChunk)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Floor_CurlFirstByte(benchmark::State& state) {
    auto& l = library();
    if (l.conversation.empty()) l.prepare_chat();
    // The body send_message sends, taken from one turn.
    l.ai.fake.clear_requests();
    l.ai.fake.script(fake::Route::OpenAiChat, fake::reply::openai_stream({"First words", " and the rest."}));
    // Runs one whole turn so that the fake records the request. The earlier records were cleared,
    // so the last one belongs to this turn and curl can post the same bytes.
    auto turn = l.h.invoke("send_message", R"({"conversationId":")" + l.conversation +
                                               R"(","content":"Explain the Fourier series please"})");
    const auto sent = l.ai.fake.requests(fake::Route::OpenAiChat);
    if (!turn.ok || sent.empty()) die("no turn to copy");
    const std::string body = sent.back().body;
    const std::string url = l.ai.fake.url(fake::Service::OpenAi) + "/v1/chat/completions";

    // Needs no lock, as curl_easy_perform calls the write callback on the calling thread.
    struct First {
        std::optional<Clock::time_point> at;
    } first;
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // cannot do by itself. Returning less than size * count would make curl abort the transfer.
    auto on_body = +[](char*, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* fb = static_cast<First*>(user);
        if (!fb->at) fb->at = Clock::now();
        return size * count;
    };
    // One handle serves the whole loop, which lets curl reuse an open connection between requests.
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
    for (auto _ : state) {
        state.PauseTiming();
        first.at.reset();
        l.ai.fake.script(fake::Route::OpenAiChat, fake::reply::openai_stream({"First words", " and the rest."}));
        state.ResumeTiming();
        const auto start = Clock::now();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // Bypasses proxies for all hosts, so proxy settings in the environment cannot divert the
        // request.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        // Curl keeps the pointer and does not copy the body, so the string must live until the
        // transfer ends. The size is cast because the variadic call expects a long.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &first);
        if (curl_easy_perform(h) != CURLE_OK || !first.at) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*first.at - start).count());
    }
    // The handle only refers to this list, so it can be freed only once no more transfers will
    // run.
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    l.ai.fake.clear_requests();
}
BENCHMARK(BM_Floor_CurlFirstByte)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// Each pair names the measured benchmark first and its floor second. The names must match the
// registered ones, including the /0 or /1 of the argument.
int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_Chat_ContextLibrary/0", "BM_Floor_ContextLibrary/0"},
                                           {"BM_Chat_ContextLibrary/1", "BM_Floor_ContextLibrary/1"},
                                           {"BM_Chat_SendMessageFirstChunk", "BM_Floor_CurlFirstByte"}});
}
