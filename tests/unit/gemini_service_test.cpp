// The Gemini media service against the fake services over real HTTP: the key lookup, the model
// candidates, cached generation with its hash, rate limit and model fallback, the media upload
// with its polling, and both embedding operations.
#include <gtest/gtest.h>

#include <fstream>

#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "services/gemini/service.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
namespace reply = fake::reply;

// The tests that look for leaks search for the beginning and the last four characters of this
// value, so keep those parts recognisable.
constexpr const char* kKey = "AIza-test-key-0123456789";

// Turns success and failure into one string, so a single comparison checks both which of them came
// and its exact text.
std::string service_outcome(const AppResult<std::string>& r) { return r.ok() ? *r : "error: " + r.error().display(); }

// Members are built in the order of declaration and destroyed in reverse: the pool needs the
// directory's path when it is made, and it is let go before the directory is.
class GeminiServiceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool = test::migrated_pool(dir.path());
    fake::FakeAi ai;

    // Not part of the set-up of every test, because some need the key to be absent.
    void with_key() { (void)ai.store->set("gemini_api_key", kKey); }
    void setting(std::string_view key, std::string_view value) { fake::FakeAi::set_setting(*pool, key, value); }
    // COUNT(*) yields one row even for an empty table, so step() has to return true.
    std::int64_t cache_rows() {
        auto conn = pool->acquire().value();
        auto st = conn->prepare("SELECT COUNT(*) FROM ai_cache");
        EXPECT_TRUE(st.step().value());
        return st.get<std::int64_t>(0).value();
    }
    // No request of the run carried the key anywhere but in its credential header.
    void expect_key_only_in_header() {
        // Holds only for tests whose requests all used kKey. An empty list passes, so callers also
        // check that something was sent.
        for (const auto& r : ai.fake.requests()) {
            EXPECT_EQ(r.target.find(kKey), std::string::npos) << r.target;
            EXPECT_FALSE(r.query_value("key")) << r.target;
            EXPECT_EQ(r.header("x-goog-api-key"), kKey) << r.target;
        }
    }
    fake::Reply models(std::vector<fake::reply::GeminiModel> list) { return reply::gemini_models(std::move(list)); }
};

// --- key ----------------------------------------------------------------------------------------

TEST_F(GeminiServiceTest, KeyLookupOrder) {
    // stored goes to the key store, variable to the environment and settings to the database. An
    // absent value is not set at all, which is different from a blank one.
    struct Case {
        const char* name;
        std::optional<std::string> stored, variable;
        std::vector<std::pair<const char*, const char*>> settings;
        std::string expected;  // "" for the no-key error
    };
    // Read together, the rows give the order: store, variable, settings. "  true " in the store is
    // trimmed, found to be "true" and skipped, so k-env wins, while "True" counts as a key. The
    // settings have an order by name: geminiApiKey wins although it is written last.
    const Case cases[] = {
        {"stored key trimmed", " k-store ", "k-env", {}, "k-store"},
        {"stored true skipped", "  true ", "k-env", {}, "k-env"},
        {"stored True is a key", "True", "k-env", {}, "True"},
        {"variable trimmed", std::nullopt, "  k-env\t", {}, "k-env"},
        {"variable blank skipped", std::nullopt, "   ", {{"gemini", "k-set"}}, "k-set"},
        {"variable true is a key", std::nullopt, "true", {{"gemini_api_key", "k-set"}}, "true"},
        {"setting true skipped", std::nullopt, std::nullopt, {{"gemini_api_key", "true"}, {"apiKey", " k-api "}}, "k-api"},
        {"settings order", std::nullopt, std::nullopt, {{"gemini", "k-5"}, {"lumora.gemini", "k-4"}, {"geminiApiKey", "k-3"}}, "k-3"},
        {"nothing", std::nullopt, std::nullopt, {{"gemini_api_key", " "}, {"gemini", "true"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A store, environment and database for each case, so that no key is left over from the
        // one before. Only the pool is passed to the lookup; it finds the store and the variable
        // by itself, so local must exist before the call.
        fake::FakeAi local;
        test::TempDir d;
        auto p = test::migrated_pool(d.path());
        if (c.stored) (void)local.store->set("gemini_api_key", *c.stored);
        if (c.variable) local.env->set("GEMINI_API_KEY", *c.variable);
        for (const auto& [k, v] : c.settings) fake::FakeAi::set_setting(*p, k, v);
        auto key = gemini::get_gemini_api_key(*p);
        if (c.expected.empty()) {
            ASSERT_FALSE(key.ok());
            EXPECT_EQ(key.error().display(), "Internal error: " + std::string(gemini::kNoKey));
            // The model list needs the key too and has to fail with the same error, before
            // anything is sent.
            auto models = gemini::list_gemini_model_candidates(*p);
            ASSERT_FALSE(models.ok());
            EXPECT_EQ(models.error().display(), key.error().display());
            EXPECT_TRUE(local.fake.requests().empty());
        } else {
            EXPECT_EQ(service_outcome(key), c.expected);
        }
    }
}

// --- model candidates ---------------------------------------------------------------------------

TEST_F(GeminiServiceTest, ModelCandidates) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        fake::Reply list;
        std::vector<std::string> expected;
    };
    // The answer when there is neither a usable list nor a preferred model, in this order.
    const std::vector<std::string> defaults = {"gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest",
                                               "gemini-3.7-flash",      "gemini-2.0-flash", "gemini-1.5-flash",
                                               "gemini-1.5-pro"};
    // In the first row the lite model moves to the front, the flash models keep their listed order
    // (x-flash-b before x-flash-a) and the pro model goes last. In the third, names are filtered
    // whatever their case, models without generateContent are dropped, and "gemini-pro" and
    // "models/gemini-pro" become one entry. A preferred model keeps its "models/" prefix, so it
    // stands beside the listed name. With a preferred model and no list, the defaults are not
    // added.
    const Case cases[] = {
        {"ranked, stable", {},
         models({{"models/gemini-1.5-pro"}, {"models/gemini-2.0-flash"}, {"models/x-flash-b"},
                 {"models/gemini-3.5-flash-lite"}, {"models/x-flash-a"}}),
         {"gemini-3.5-flash-lite", "gemini-2.0-flash", "x-flash-b", "x-flash-a", "gemini-1.5-pro"}},
        {"preferred first, not repeated", {{"ai_model", "gemini-2.0-flash"}},
         models({{"models/gemini-2.0-flash"}, {"models/gemini-3.5-flash"}}), {"gemini-2.0-flash", "gemini-3.5-flash"}},
        {"filters and duplicates", {},
         models({{"models/gemini-2.0-flash-TTS"}, {"models/Text-Embedding-004"}, {"models/aqa"},
                 {"models/gemini-3.5-flash", {"countTokens"}}, {"gemini-pro"}, {"models/gemini-pro"},
                 {"models/gemini-1.5-flash", {"countTokens", "generateContent"}}}),
         {"gemini-1.5-flash", "gemini-pro"}},
        {"preferred with prefix kept apart", {{"gemini_model", " models/gemini-3.5-flash "}},
         models({{"models/gemini-3.5-flash"}}), {"models/gemini-3.5-flash", "gemini-3.5-flash"}},
        {"preferred order and blanks", {{"model", "m4"}, {"selected_model", "true"}, {"gemini_model", " "}},
         reply::status(500, "{}"), {"m4"}},
        {"unreachable list, preferred alone", {{"gemini_model", "my-model"}}, reply::reset(), {"my-model"}},
        {"refused list: defaults", {}, reply::gemini_error(403, "PERMISSION_DENIED", "no"), defaults},
        {"list not JSON: defaults", {}, reply::text("models"), defaults},
    };
    with_key();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database, so each first blanks the four settings, and a blank one
        // counts as not set.
        for (const auto* k : {"gemini_model", "ai_model", "selected_model", "model"}) setting(k, "");
        for (const auto& [k, v] : c.settings) setting(k, v);
        // Must come before the new script: the standing reply of the previous case would otherwise
        // answer first.
        ai.fake.reset();
        // Standing: libcurl sends a request again once when a kept connection was reset.
        ai.fake.always(Route::GeminiModels, c.list);
        auto got = gemini::list_gemini_model_candidates(*pool);
        ASSERT_TRUE(got.ok()) << got.error().display();
        EXPECT_EQ(*got, c.expected);
        const auto sent = ai.fake.requests(Route::GeminiModels);
        // Not an exact count, as the reset case may send its request twice.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].path, "/v1beta/models");
    }
    expect_key_only_in_header();
}

// --- cached generation --------------------------------------------------------------------------

TEST_F(GeminiServiceTest, CacheHitNeedsNoKeyAndNoRequest) {
    with_key();
    // Two parts in one candidate: only the text of the first is returned and stored.
    ai.fake.script(Route::GeminiGenerate, reply::gemini_parts({"First answer", "second part"}));
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("ab", "c", "gemini-x", *pool)), "First answer");
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1beta/models/gemini-x:generateContent");
    EXPECT_EQ(sent[0].body,
              R"({"contents":[{"parts":[{"text":"ab"}]}],"systemInstruction":{"parts":[{"text":"c"}]}})");
    expect_key_only_in_header();

    (void)ai.store->remove("gemini_api_key");
    // Without a key, any call that got past the cache would fail with the no-key error, so the
    // answers below can only come from the table.
    ai.fake.clear_requests();
    // Same request, and one whose texts join to the same bytes: both from the table.
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("ab", "c", "gemini-x", *pool)), "First answer");
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("a", "bc", "gemini-x", *pool)), "First answer");
    // A multimodal request without media is the text request.
    EXPECT_EQ(service_outcome(gemini::gemini_generate_multimodal_cached("ab", "c", {}, "gemini-x", *pool)), "First answer");
    EXPECT_TRUE(ai.fake.requests().empty());
    // The row of the first call; the three hits after it add none.
    EXPECT_EQ(cache_rows(), 1);
    // Another model is another row (and needs the key again).
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("ab", "c", "gemini-y", *pool)), "error: Internal error: " + std::string(gemini::kNoKey));
    // Neither the hits nor the refusal for want of a key write to the log.
    EXPECT_TRUE(ai.log().empty());
}

TEST_F(GeminiServiceTest, EmptyAnswerIsStoredAndServed) {
    with_key();
    // Good for one answer only. If the empty text were not stored, the second call would reach the
    // fake's default and return "fake reply".
    ai.fake.script(Route::GeminiGenerate, reply::gemini_no_candidates());
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("p", "", "m", *pool)), "");
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("p", "", "m", *pool)), "");
    EXPECT_EQ(ai.fake.requests(Route::GeminiGenerate).size(), 1u);
    EXPECT_EQ(cache_rows(), 1);
}

TEST_F(GeminiServiceTest, MultimodalBodyAndHash) {
    with_key();
    // The first item of media has its two fields the wrong way round. The service puts them right
    // in the body it sends, but the hash is taken from the fields as given.
    const std::vector<gemini::MediaPart> media = {{"QUJD", "image/png"}, {"audio/webm", "UklG"}};
    const std::vector<gemini::MediaPart> swapped = {{"image/png", "QUJD"}, {"audio/webm", "UklG"}};
    ai.fake.always(Route::GeminiGenerate, reply::gemini_text("seen"));
    EXPECT_EQ(service_outcome(gemini::gemini_generate_multimodal_cached("look", "sys", media, "m", *pool)), "seen");
    EXPECT_EQ(service_outcome(gemini::gemini_generate_multimodal_cached("look", "sys", swapped, "m", *pool)), "seen");
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 2u);  // the swapped item is another hash
    const std::string body =
        R"({"contents":[{"parts":[{"inlineData":{"data":"QUJD","mimeType":"image/png"}},)"
        R"({"inlineData":{"data":"UklG","mimeType":"audio/webm"}},{"text":"look"}]}],)"
        R"("systemInstruction":{"parts":[{"text":"sys"}]}})";
    // Both orders give the same bytes on the wire, with the media parts before the prompt.
    EXPECT_EQ(sent[0].body, body);
    EXPECT_EQ(sent[1].body, body);
    // Two hashes, so two rows, although the requests were equal.
    EXPECT_EQ(cache_rows(), 2);
}

TEST_F(GeminiServiceTest, RateLimitEndsAtOnceWithItsDelay) {
    with_key();
    // Wraps a details array in the error object of a 429 reply.
    auto retry_body = [](std::string details) { return R"({"error":{"code":429,"details":)" + details + "}}"; };
    const std::string info = R"({"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":)";
    // The delay is rounded up to whole seconds and one is added: 17 gives 18, 0.5 gives 1 + 1 = 2,
    // and 7.2 gives 8 + 1 = 9. Zero and negative values give 1. No "s" at the end, an infinite
    // value, another @type or a body that is not JSON gives the fixed 30. In the row with three
    // items the "9s" of the other type is ignored, or the result would be 10.
    const std::pair<std::string, int> cases[] = {
        {retry_body("[" + info + R"("17s"}])"), 18},
        {retry_body("[" + info + R"("0.5s"}])"), 2},
        {retry_body("[" + info + R"("0s"}])"), 1},
        {retry_body("[" + info + R"("-4s"}])"), 1},
        {retry_body("[" + info + R"("17"}])"), 30},
        {retry_body("[" + info + R"("infs"}])"), 30},
        {retry_body("[" + info + R"("5s"},{"@type":"other","retryDelay":"9s"},)" + info + R"("7.2s"}])"), 9},
        {retry_body(R"([{"@type":"type.googleapis.com/google.rpc.RetryInfoX","retryDelay":"5s"}])"), 30},
        {"not json", 30},
    };
    for (const auto& [body, delay] : cases) {
        SCOPED_TRACE(body);
        ai.clear_log();
        ai.fake.reset();
        ai.fake.script(Route::GeminiGenerate, reply::status(429, body));
        // A prompt of its own for each case, so that no case could be answered from another's row.
        const std::string prompt = "p" + body;
        EXPECT_EQ(service_outcome(gemini::gemini_generate_cached(prompt, "", "m", *pool)),
                  "error: Internal error: API Rate Limit (429) hit. Retry delayed by " + std::to_string(delay) +
                      " seconds.");
        EXPECT_EQ(ai.log(), (std::vector<std::string>{
                                "GEMINI TEXT API ERROR 429 Too Many Requests: " + body,
                                "Rate limit hit (429). Immediately aborting to trigger AI provider fallback."}));
        // A rate limit does not start the search for another model; that is left to the caller.
        EXPECT_TRUE(ai.fake.requests(Route::GeminiModels).empty());
    }
    EXPECT_EQ(cache_rows(), 0);
    // The delay is only reported in the error, never waited for here.
    EXPECT_TRUE(ai.waits().empty());
}

TEST_F(GeminiServiceTest, NotFoundModelFallsBackToListedModels) {
    with_key();
    // Each model has its own standing reply, so the path of the fallback follows from the list
    // alone: b cannot generate and is skipped, c fails with 500, a answers, and d is never tried.
    ai.fake.always(Route::GeminiGenerate, reply::gemini_not_found("gone"), fake::Match::model_is("gone"));
    ai.fake.always(Route::GeminiGenerate, reply::gemini_error(500, "INTERNAL", "busy"), fake::Match::model_is("c"));
    ai.fake.always(Route::GeminiModels,
                   reply::gemini_models({{"models/b", {"embedContent"}}, {"models/c"}, {"a"}, {"models/d"}}));
    ai.fake.always(Route::GeminiGenerate, reply::gemini_text("from a"), fake::Match::model_is("a"));

    for (int round = 0; round < 2; ++round) {  // never stored: the second call repeats it all
        ai.clear_log();
        ai.fake.clear_requests();
        EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("q", "s", "gone", *pool)), "from a");
        std::vector<std::string> tried;
        for (const auto& r : ai.fake.requests(Route::GeminiGenerate)) tried.push_back(r.path);
        EXPECT_EQ(tried, (std::vector<std::string>{"/v1beta/models/gone:generateContent",
                                                   "/v1beta/models/c:generateContent",
                                                   "/v1beta/models/a:generateContent"}));
        // Four lines for three requests: the failed retry with c leaves no error line of its own.
        ASSERT_EQ(ai.log().size(), 4u);
        EXPECT_TRUE(ai.log()[0].starts_with("GEMINI TEXT API ERROR 404 Not Found: {"));
        EXPECT_EQ(ai.log()[1], "Attempting dynamic fallback to find available models...");
        EXPECT_EQ(ai.log()[2], "Found supported model: c, retrying...");
        EXPECT_EQ(ai.log()[3], "Found supported model: a, retrying...");
    }
    EXPECT_EQ(cache_rows(), 0);

    // Multimodal: v1 list and retries; nobody answers, so the first reply's error.
    ai.clear_log();
    // The replies per model must go, since now each model, the listed z included, has to answer
    // 404.
    ai.fake.reset();
    ai.fake.always(Route::GeminiGenerate, reply::gemini_not_found("gone"));
    ai.fake.always(Route::GeminiModels, reply::gemini_models({{"models/z"}}));
    // Without media the request shares its hash with the text request, but its fallback still
    // differs: list and retries use /v1 instead of /v1beta, and the log says multimodal.
    auto failed = gemini::gemini_generate_multimodal_cached("q", "s", {}, "gone", *pool);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().display().starts_with("Internal error: API Error 404 Not Found: {")) << failed.error().display();
    EXPECT_EQ(ai.fake.requests(Route::GeminiModels).at(0).path, "/v1/models");
    // Index 0 is the first try with "gone"; index 1 is the retry.
    EXPECT_EQ(ai.fake.requests(Route::GeminiGenerate).at(1).path, "/v1/models/z:generateContent");
    EXPECT_EQ(ai.log().at(1), "Attempting dynamic fallback to find available models for multimodal...");
    EXPECT_EQ(ai.log().at(2), "Found supported model: z, retrying multimodal...");
}

TEST_F(GeminiServiceTest, OtherErrorsAndRedactedBodies) {
    with_key();
    // A 404 alone does not start the fallback. The body counts as well, and this one differs from
    // the service's own not-found reply, so no list is asked for.
    ai.fake.script(Route::GeminiGenerate, reply::status(404, R"({"error":"model missing"})"));
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("1", "", "m", *pool)),
              R"(error: Internal error: API Error 404 Not Found: {"error":"model missing"})");
    EXPECT_TRUE(ai.fake.requests(Route::GeminiModels).empty());

    // With an empty body the message ends after the colon and space.
    ai.fake.script(Route::GeminiGenerate, reply::status(500, ""));
    EXPECT_EQ(service_outcome(gemini::gemini_generate_cached("2", "", "m", *pool)),
              "error: Internal error: API Error 500 Internal Server Error: ");

    // A service that names the key in its error body: neither the error nor the log holds it.
    ai.fake.script(Route::GeminiGenerate, reply::echo_credential());
    auto echoed = gemini::gemini_generate_cached("3", "", "m", *pool);
    ASSERT_FALSE(echoed.ok());
    // Looks for the start of the key here and for its last four characters below, because the
    // echoed reply also holds a masked form that ends in those four.
    EXPECT_EQ(echoed.error().display().find("AIza-test"), std::string::npos) << echoed.error().display();
    EXPECT_EQ(echoed.error().display().find("6789"), std::string::npos);
    for (const auto& line : ai.log()) EXPECT_EQ(line.find("AIza-test"), std::string::npos) << line;

    // Status 200 with a body that cannot be read is an error too, and like the failures above it
    // leaves no row.
    ai.fake.script(Route::GeminiGenerate, reply::text("not json"));
    auto garbled = gemini::gemini_generate_cached("4", "", "m", *pool);
    ASSERT_FALSE(garbled.ok());
    EXPECT_EQ(cache_rows(), 0);

    // A key that would split the header is refused before anything is sent.
    (void)ai.store->set("gemini_api_key", "AIza\r\nX-Evil: 1");
    ai.fake.clear_requests();
    auto refused = gemini::gemini_generate_cached("5", "", "m", *pool);
    ASSERT_FALSE(refused.ok());
    // The message must not quote the key it refuses.
    EXPECT_EQ(refused.error().display().find("Evil"), std::string::npos);
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(GeminiServiceTest, CacheQueryFailureSendsNothing) {
    with_key();
    // The key is present and the fake would answer, so only the cache lookup can fail. An error
    // there ends the call and is not treated as a miss.
    test::exec(*pool->acquire().value(), "DROP TABLE ai_cache");
    auto r = gemini::gemini_generate_cached("p", "s", "m", *pool);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().display().starts_with("Internal error: error returned from database")) << r.error().display();
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(GeminiServiceTest, AiLayerGeminiChainUsesTheService) {
    with_key();
    // Listed with 2.0 first, yet the chain starts with 3.5, so the candidates are ranked before
    // use.
    ai.fake.always(Route::GeminiModels, reply::gemini_models({{"models/gemini-2.0-flash"}, {"models/gemini-3.5-flash"}}));
    // The rate limit ends the first model's call at once, and the chain goes on to the next model
    // instead of waiting.
    ai.fake.script(Route::GeminiGenerate, reply::gemini_rate_limited(5));
    ai.fake.script(Route::GeminiGenerate, reply::gemini_text("chain answer"));
    EXPECT_EQ(service_outcome(ai::call_provider_text(ai::kGemini, "q", "s", *pool)), "chain answer");
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].model, "gemini-3.5-flash");
    EXPECT_EQ(sent[1].model, "gemini-2.0-flash");
}

// --- upload -------------------------------------------------------------------------------------

class GeminiUploadTest : public GeminiServiceTest {
protected:
    // Uses dir of the base class, which is fully built before this member is.
    std::filesystem::path file = dir.path() / "recording.webm";
    void SetUp() override {
        with_key();
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before any upload. 3 << 20 is 3,145,728 bytes.
        std::ofstream(file, std::ios::binary) << std::string(3 << 20, 'r');  // past libcurl's 1 MiB Expect limit
    }
    AppResult<std::string> upload() { return gemini::upload_gemini_file(pool.get(), file, "audio/webm"); }
};

TEST_F(GeminiUploadTest, StreamsTheFileThenPollsUntilActive) {
    ai.fake.script(Route::GeminiUpload, reply::gemini_upload("files/abc", "https://files.example/abc"));
    // The first poll finds the file unfinished and the second finds it ready. The result is the
    // uri from the upload reply.
    ai.fake.script(Route::GeminiFile, {reply::gemini_file_state("PROCESSING"), reply::gemini_file_state("ACTIVE")});
    EXPECT_EQ(service_outcome(upload()), "https://files.example/abc");
    const auto sent = ai.fake.requests(Route::GeminiUpload);
    ASSERT_EQ(sent.size(), 1u);
    // Compares the whole query, so nothing else, the key included, can be in it.
    EXPECT_EQ(sent[0].target.substr(sent[0].target.find('?')), "?uploadType=media");
    EXPECT_EQ(sent[0].header("X-Goog-Upload-Protocol"), "raw");
    EXPECT_EQ(sent[0].header("Content-Type"), "audio/webm");
    EXPECT_EQ(sent[0].body_size, 3u << 20);
    // The size alone would not show blocks sent twice or out of order; the digest does.
    EXPECT_EQ(sent[0].body_sha256, fake::sha256_hex(std::string(3 << 20, 'r')));
    const auto polled = ai.fake.requests(Route::GeminiFile);
    ASSERT_EQ(polled.size(), 2u);
    EXPECT_EQ(polled[0].path, "/v1beta/files/abc");
    // One wait, between the two polls: none before the first, and none after ACTIVE.
    EXPECT_EQ(ai.waits(), (std::vector<std::chrono::milliseconds>{5s}));
    expect_key_only_in_header();
}

TEST_F(GeminiUploadTest, UploadRetriesAndRefusals) {
    // One try and four retries. The waits grow by 15 s each time, and the fifth failure ends the
    // call without another wait.
    ai.fake.script(Route::GeminiUpload, std::vector<fake::Reply>(5, reply::status(503, "{}")));
    EXPECT_EQ(service_outcome(upload()),
              "error: Internal error: Upload Failed: AI API Rate Limit or Server Error exceeded. Please wait a "
              "minute and try again.");
    EXPECT_EQ(ai.waits(), (std::vector<std::chrono::milliseconds>{15s, 30s, 45s, 60s}));
    EXPECT_EQ(ai.fake.requests(Route::GeminiUpload).size(), 5u);
    for (const auto& r : ai.fake.requests(Route::GeminiUpload)) EXPECT_EQ(r.body_size, 3u << 20);  // rewound

    ai.fake.reset();
    // Any retry would show as a second request below. The error gives the status but not the body.
    ai.fake.script(Route::GeminiUpload, reply::status(400, R"({"error":"bad"})"));
    EXPECT_EQ(service_outcome(upload()), "error: Internal error: Upload API Error: 400 Bad Request");
    EXPECT_EQ(ai.fake.requests().size(), 1u);

    ai.fake.reset();
    // 429 is retried just as 503 is, and a later success hides the earlier failure.
    ai.fake.script(Route::GeminiUpload, {reply::status(429, "{}"), reply::gemini_upload("files/z", "u")});
    EXPECT_EQ(service_outcome(upload()), "u");
}

TEST_F(GeminiUploadTest, StatusReplies) {
    struct Case {
        const char* name;
        std::vector<fake::Reply> states;
        std::string expected;
    };
    // An error field counts by being there, even when it is null and the state is ACTIVE. An error
    // object is written out again as compact JSON, so the space after "code": is gone. An empty
    // expected text means that any error will do.
    const Case cases[] = {
        {"error null", {reply::json(R"({"error":null,"state":"ACTIVE"})")},
         "error: Internal error: Gemini file status returned error: null"},
        {"error object", {reply::gemini_file_error(R"({"code": 3, "message":"bad"})")},
         R"(error: Internal error: Gemini file status returned error: {"code":3,"message":"bad"})"},
        {"failed", {reply::gemini_file_state("FAILED")}, "error: Internal error: Gemini File processing failed"},
        {"status error", {reply::status(404, "gone")}, "error: Internal error: File Status API Error 404 Not Found: gone"},
        {"not json", {reply::text("?")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the upload and status replies of the case before, used or not.
        ai.fake.reset();
        ai.fake.script(Route::GeminiUpload, reply::gemini_upload("files/s", "u"));
        ai.fake.script(Route::GeminiFile, c.states);
        const auto got = upload();
        if (c.expected.empty()) EXPECT_FALSE(got.ok());
        else EXPECT_EQ(service_outcome(got), c.expected);
    }
}

TEST_F(GeminiUploadTest, StatusRateLimitsAndTheProcessingLimit) {
    ai.fake.script(Route::GeminiUpload, reply::gemini_upload("files/s", "u"));
    // Standing, so the call ends only by its own limit: six requests with five waits between them,
    // each 10 s longer than the last.
    ai.fake.always(Route::GeminiFile, reply::status(429, "slow down"));
    EXPECT_EQ(service_outcome(upload()), "error: Internal error: File Status API Error 429 Too Many Requests: slow down");
    EXPECT_EQ(ai.waits(), (std::vector<std::chrono::milliseconds>{10s, 20s, 30s, 40s, 50s}));
    EXPECT_EQ(ai.fake.requests(Route::GeminiFile).size(), 6u);

    // "active" is not ACTIVE: polled every 5 s while 300 s have not passed (300 exactly passes).
    ai.fake.reset();
    // The reset clears the fake's scripts and records but not the list of waits, so the test
    // counts from here.
    const auto before = ai.waits().size();
    ai.fake.script(Route::GeminiUpload, reply::gemini_upload("files/s", "u"));
    ai.fake.always(Route::GeminiFile, reply::gemini_file_state("active"));
    EXPECT_EQ(service_outcome(upload()), "error: Internal error: Gemini file processing timed out after 5 minutes");
    // Polls come at 0, 5, ... 300 s, which makes 61. The poll at 300 s is still allowed and is
    // followed by one more wait, and at 305 s the limit has passed, hence also 61 waits.
    EXPECT_EQ(ai.fake.requests(Route::GeminiFile).size(), 61u);
    EXPECT_EQ(ai.waits().size() - before, 61u);

    // The upload reply without a uri: "" once active.
    ai.fake.reset();
    ai.fake.script(Route::GeminiUpload, reply::json(R"({"file":{"name":"files/q"}})"));
    EXPECT_EQ(service_outcome(upload()), "");
}

TEST_F(GeminiUploadTest, UnreadableFileOrNoKeySendsNothing) {
    // The key is in the store from SetUp, so only the file can be the reason for these two errors.
    auto missing = gemini::upload_gemini_file(pool.get(), dir.path() / "nope.webm", "audio/webm");
    EXPECT_EQ(service_outcome(missing), "error: Internal error: No such file or directory (os error 2)");
    auto folder = gemini::upload_gemini_file(pool.get(), dir.path(), "audio/webm");
    EXPECT_EQ(service_outcome(folder), "error: Internal error: Is a directory (os error 21)");
    (void)ai.store->remove("gemini_api_key");
    // The pool may be null. The file is good here, so what stops the upload is the missing key.
    EXPECT_EQ(service_outcome(gemini::upload_gemini_file(nullptr, file, "audio/webm")),
              "error: Internal error: " + std::string(gemini::kNoKey));
    EXPECT_TRUE(ai.fake.requests().empty());
}

// --- embeddings ---------------------------------------------------------------------------------

TEST_F(GeminiServiceTest, EmbedTextGemini) {
    with_key();
    // Entries that are not numbers are left out, not turned into 0, so five entries give a vector
    // of three.
    ai.fake.script(Route::GeminiEmbed, reply::json(R"({"embedding":{"values":[1,-2,0.5,"x",null]}})"));
    auto v = gemini::embed_text_gemini("query text", *pool);
    ASSERT_TRUE(v.ok()) << v.error().display();
    EXPECT_EQ(*v, (std::vector<float>{1.0f, -2.0f, 0.5f}));
    const auto sent = ai.fake.requests(Route::GeminiEmbed).at(0);
    EXPECT_EQ(sent.path, "/v1/models/text-embedding-004:embedContent");
    EXPECT_EQ(sent.body, R"({"content":{"parts":[{"text":"query text"}]},"model":"models/text-embedding-004"})");
    expect_key_only_in_header();

    // An empty array is a valid answer with no values, while a reply without the array, as further
    // down, is an error.
    ai.fake.script(Route::GeminiEmbed, reply::gemini_embedding({}));
    EXPECT_EQ(gemini::embed_text_gemini("q", *pool).value(), std::vector<float>{});

    auto text_of = [&](const AppResult<std::vector<float>>& r) { return r.ok() ? std::string("ok") : r.error().display(); };
    ai.fake.script(Route::GeminiEmbed, reply::json(R"({"embedding":{}})"));
    EXPECT_EQ(text_of(gemini::embed_text_gemini("q", *pool)), "Internal error: No embedding values in response");

    // One try and three retries, each after the same 60 s. The fourth failure is returned with its
    // body.
    ai.fake.script(Route::GeminiEmbed, std::vector<fake::Reply>(4, reply::status(500, "down")));
    EXPECT_EQ(text_of(gemini::embed_text_gemini("q", *pool)), "Internal error: Embedding API Error 500 Internal Server Error: down");
    EXPECT_EQ(ai.waits(), (std::vector<std::chrono::milliseconds>{60s, 60s, 60s}));

    ai.fake.script(Route::GeminiEmbed, reply::status(400, "bad"));
    EXPECT_EQ(text_of(gemini::embed_text_gemini("q", *pool)), "Internal error: Embedding API Error 400 Bad Request: bad");
    // Still the three waits from above: a 400 is not retried.
    EXPECT_EQ(ai.waits().size(), 3u);
}

TEST_F(GeminiServiceTest, EmbeddingService) {
    auto text_of = [&](const AppResult<std::vector<float>>& r) { return r.ok() ? std::string("ok") : r.error().display(); };
    // No store entry, no variable (settings do not count): nothing sent.
    setting("gemini_api_key", "k-settings");
    // create() succeeds without a key; the error comes only when a text is embedded.
    EXPECT_EQ(text_of(gemini::EmbeddingService::create().embed_text("t")), "Internal error: Gemini API key missing");
    EXPECT_TRUE(ai.fake.requests().empty());

    // Both places hold a key now, and the header checked below shows that the store goes before
    // the variable.
    ai.env->set("GEMINI_API_KEY", "k-env");
    (void)ai.store->set("gemini_api_key", "k-store");
    ai.fake.script(Route::GeminiEmbed, reply::gemini_embedding({0.25, -1}));
    const auto service = gemini::EmbeddingService::create();
    EXPECT_EQ(service.embed_text("chunk").value(), (std::vector<float>{0.25f, -1.0f}));
    const auto sent = ai.fake.requests(Route::GeminiEmbed).at(0);
    // This operation uses /v1beta, whereas embed_text_gemini goes to /v1.
    EXPECT_EQ(sent.path, "/v1beta/models/text-embedding-004:embedContent");
    EXPECT_EQ(sent.header("x-goog-api-key"), "k-store");

    // An error reply is read like any other: no values there.
    ai.fake.script(Route::GeminiEmbed, reply::gemini_error(403, "PERMISSION_DENIED", "denied"));
    EXPECT_EQ(text_of(service.embed_text("chunk")), "Internal error: Failed to parse Gemini embedding");
    ai.fake.script(Route::GeminiEmbed, reply::text("<html>"));
    // The text of a JSON parse error is not pinned down; it only has to be an error.
    EXPECT_NE(text_of(service.embed_text("chunk")), "ok");
    ai.fake.script(Route::GeminiEmbed, reply::json(R"({"embedding":{"values":[]}})"));
    // As with the other operation, an empty array is a success.
    EXPECT_EQ(service.embed_text("chunk").value(), std::vector<float>{});
}

}  // namespace
}  // namespace lumora
