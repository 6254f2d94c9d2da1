// The fake outside services, dialect by dialect, with libcurl as the client: each route is
// found from its path, answers what was scripted (or its dialect's default), and records what
// it received: headers in order, the query decoded, JSON, form pairs and multipart parts, and
// the prompt, system text and model that scripts match on.
#include <gtest/gtest.h>

#include "core/endpoints.hpp"
#include "json/codec.hpp"
#include "support/fake_services/fake_services.hpp"
#include "support/fake_services/http_client.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using fake::Service;

// Adds the JSON content type after the caller's own headers, so those keep their order at the
// front of the list.
fake::HttpResponse post_json(const std::string& url, const std::string& body, fake::Headers headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return fake::http_fetch({"POST", url, headers, body});
}

// Text that does not parse is reported as a failure and becomes a default value, so the test goes
// on to its other checks.
json::Value dialects_parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

TEST(EndpointsTest, OverridesDefaultsAndTheFakesEnvironment) {
    using endpoints::Service;
    // An unset override and an empty one both mean the default address. In an override that is
    // set, trailing slashes are dropped, two of them in the Gemini example, so that a path can be
    // appended directly.
    EXPECT_EQ(endpoints::base_url(Service::OpenAi, std::nullopt), "https://api.openai.com");
    EXPECT_EQ(endpoints::base_url(Service::OpenAi, ""), "https://api.openai.com");
    EXPECT_EQ(endpoints::base_url(Service::Gemini, "http://127.0.0.1:9/gemini//"), "http://127.0.0.1:9/gemini");
    EXPECT_EQ(endpoints::endpoint(Service::GoogleUserinfo).variable, "LUMORA_GOOGLE_USERINFO_BASE_URL");

    // Every overridable endpoint names a prefix of the fake, and nothing else is set.
    const auto env = fake::endpoint_env(4321);
    // Equal sizes, together with the lookup of each variable in the loop, rule out extra entries
    // in the environment. No server runs here; 4321 is just a port to be found again in the
    // addresses.
    EXPECT_EQ(env.size(), endpoints::kEndpoints.size());
    for (const auto& e : endpoints::kEndpoints) {
        ASSERT_TRUE(env.contains(std::string(e.variable))) << e.variable;
        EXPECT_TRUE(env.at(std::string(e.variable)).starts_with("http://127.0.0.1:4321/")) << e.variable;
    }
    EXPECT_EQ(env.at("LUMORA_GEMINI_BASE_URL"), "http://127.0.0.1:4321/gemini");
    EXPECT_EQ(env.at("LUMORA_GOOGLE_TOKEN_BASE_URL"), "http://127.0.0.1:4321/google");
}

// What each dialect makes of a typical request, and that the scripted answer comes back whole.
TEST(FakeServicesDialectTest, RoutesInterpretAndAnswerTheirScripts) {
    // One request per row: where it is sent, its body, and what the fake should record about it.
    // An empty prompt, system or model means that the fake found none.
    struct Case {
        Service service;
        const char* path;
        const char* body;
        Route route;
        // Text of the latest user turn: "Hi", "Hello", "Again" in the second row give "Again".
        // Image parts are passed over, so the first row gives "Describe" although its image comes
        // first.
        const char* prompt;
        // Found in a different place per dialect: systemInstruction for Gemini, a message with the
        // role system for the OpenAI style and Ollama chat, and a top-level system member for
        // Anthropic and Ollama generate.
        const char* system;
        // Gemini's model comes from the path: the embedding row expects "text-embedding-004"
        // although its body says "models/text-embedding-004". A doubled prefix in the path loses
        // one level and leaves "models/gemini-x". The other dialects name it in the body, and the
        // LM Studio rows leave it out.
        const char* model;
        // For Gemini the method name in the path decides, for the OpenAI style the stream member
        // of the body. Ollama chat counts as streaming when the member is absent, as its second
        // chat row shows.
        bool stream;
    };
    // The path /v1/chat/completions appears under OpenAI, xAI and LM Studio with a different route
    // each time, so the service prefix takes part in the choice. The last row shows that an
    // unknown path can be scripted as well.
    const Case cases[] = {
        {Service::Gemini, "/v1beta/models/gemini-3.5-flash:generateContent",
         R"({"contents":[{"role":"user","parts":[{"inlineData":{"mimeType":"image/png","data":"AAAA"}},{"text":"Describe"}]}],)"
         R"("systemInstruction":{"parts":[{"text":"You read slides.\nBe brief."}]}})",
         Route::GeminiGenerate, "Describe", "You read slides.\nBe brief.", "gemini-3.5-flash", false},
        {Service::Gemini, "/v1beta/models/models/gemini-x:streamGenerateContent?alt=sse",
         R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]},{"role":"model","parts":[{"text":"Hello"}]},)"
         R"({"role":"user","parts":[{"text":"Again"}]}],"systemInstruction":{"parts":[{"text":""}]}})",
         Route::GeminiStream, "Again", "", "models/gemini-x", true},
        {Service::Gemini, "/v1/models/text-embedding-004:embedContent",
         R"({"model":"models/text-embedding-004","content":{"parts":[{"text":"embed me"}]}})", Route::GeminiEmbed,
         "embed me", "", "text-embedding-004", false},
        {Service::OpenAi, "/v1/chat/completions",
         R"({"model":"gpt-4o","messages":[{"role":"system","content":"Sys one\nline two"},{"role":"user","content":"Question"}]})",
         Route::OpenAiChat, "Question", "Sys one\nline two", "gpt-4o", false},
        {Service::OpenAi, "/v1/chat/completions",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":[{"type":"text","text":"Look"},)"
         R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]}]})",
         Route::OpenAiChat, "Look", "", "gpt-4o", false},
        {Service::Xai, "/v1/chat/completions",
         R"({"model":"grok-beta","messages":[{"role":"user","content":"x"}],"stream":true})", Route::XaiChat, "x", "",
         "grok-beta", true},
        {Service::OpenRouter, "/api/v1/chat/completions", R"({"model":"m","messages":[{"role":"user","content":"r"}]})",
         Route::OpenRouterChat, "r", "", "m", false},
        {Service::LmStudio, "/v1/chat/completions", R"({"messages":[{"role":"user","content":"local"}]})",
         Route::LmStudioChat, "local", "", "", false},
        {Service::LmStudio, "/chat/completions", R"({"messages":[{"role":"user","content":"root"}]})",
         Route::LmStudioChat, "root", "", "", false},
        {Service::Anthropic, "/v1/messages",
         R"({"model":"claude","max_tokens":4096,"system":"Be kind","messages":[{"role":"user","content":)"
         R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}},{"type":"text","text":"What?"}]}]})",
         Route::AnthropicMessages, "What?", "Be kind", "claude", false},
        {Service::Ollama, "/api/generate",
         R"({"model":"llama3.1","system":"S","prompt":"P","images":[],"stream":false})", Route::OllamaGenerate, "P",
         "S", "llama3.1", false},
        {Service::Ollama, "/api/chat",
         R"({"model":"llama3","messages":[{"role":"system","content":"Sys"},{"role":"user","content":"U"}],"stream":true})",
         Route::OllamaChat, "U", "Sys", "llama3", true},
        {Service::Ollama, "/api/chat", R"({"model":"llama3","messages":[{"role":"user","content":"U"}]})",
         Route::OllamaChat, "U", "", "llama3", true},
        {Service::Notion, "/v1/pages", R"({"parent":{"page_id":"p1"}})", Route::NotionPages, "", "", "", false},
        {Service::Slack, "/services/T000/B000/XXXX", R"({"blocks":[]})", Route::SlackWebhook, "", "", "", false},
        {Service::Web, "/any/thing?x=1", "{}", Route::Web, "", "", "", false},
        {Service::OpenAi, "/v1/completions", "{}", Route::Unknown, "", "", "", false},
    };
    fake::FakeServices fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(fake::service_name(c.service)) + c.path);
        const std::string answer = R"({"scripted":")" + std::string(fake::route_name(c.route)) + "\"}";
        // Status 201 and a body naming the route tell the scripted answer from a default one. A
        // script serves one request, so routes that appear in several rows are scripted again each
        // time.
        fake.script(c.route, fake::reply::json(answer, 201));
        const auto res = post_json(fake.url(c.service) + c.path, c.body);
        // The curl code covers the transfer alone; an HTTP error status would still be CURLE_OK,
        // so the status is checked separately.
        ASSERT_EQ(res.code, CURLE_OK) << res.error;
        EXPECT_EQ(res.status, 201);
        EXPECT_EQ(res.body, answer);
        // One fake serves all rows and its record keeps growing, so the request just sent is the
        // last entry.
        const auto sent = fake.requests();
        ASSERT_FALSE(sent.empty());
        const auto& r = sent.back();
        EXPECT_EQ(r.route, c.route);
        EXPECT_EQ(r.service, c.service);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, c.body);
        EXPECT_TRUE(r.json.has_value());
        EXPECT_EQ(r.prompt, c.prompt);
        EXPECT_EQ(r.system, c.system);
        EXPECT_EQ(r.model, c.model);
        EXPECT_EQ(r.stream, c.stream);
    }
}

// Unscripted routes answer a success in their own dialect, so a test scripts only what matters.
TEST(FakeServicesDialectTest, DefaultAnswersSpeakEachDialect) {
    fake::FakeServices fake;
    auto get = [&](Service s, const std::string& path) { return fake::http_fetch({"GET", fake.url(s) + path}); };
    // Looks up one value by JSON pointer. A body that is not JSON or a path that is missing gives
    // null, which matches none of the values expected below, so a gap shows up as a failed
    // comparison.
    auto at = [](const fake::HttpResponse& res, const char* pointer) {
        auto v = json::parse(res.body);
        return v.ok() ? v->value(json::Value::json_pointer(pointer), json::Value()) : json::Value();
    };

    auto models = get(Service::Gemini, "/v1beta/models");
    EXPECT_EQ(at(models, "/models/0/name"), "models/gemini-3.5-flash-lite");
    EXPECT_EQ(at(models, "/models/0/supportedGenerationMethods/0"), "generateContent");
    // The list is served under /v1 as well as /v1beta, and its third entry is the embedding model.
    EXPECT_EQ(at(get(Service::Gemini, "/v1/models"), "/models/2/supportedGenerationMethods/0"), "embedContent");

    auto gen = post_json(fake.url(Service::Gemini) + "/v1beta/models/g:generateContent", R"({"contents":[]})");
    EXPECT_EQ(at(gen, "/candidates/0/content/parts/0/text"), "fake reply");
    EXPECT_EQ(at(gen, "/candidates/0/content/role"), "model");
    // The three numbers have exact binary forms, so they survive being written and parsed and can
    // be compared for equality.
    EXPECT_EQ(at(post_json(fake.url(Service::Gemini) + "/v1/models/text-embedding-004:embedContent", "{}"),
                 "/embedding/values"),
              json::Value({0.25, -0.5, 1.0}));
    EXPECT_EQ(at(post_json(fake.url(Service::OpenAi) + "/v1/chat/completions", R"({"messages":[]})"),
                 "/choices/0/message/content"),
              "fake reply");
    EXPECT_EQ(at(post_json(fake.url(Service::Anthropic) + "/v1/messages", "{}"), "/content/0/text"), "fake reply");
    // stream has to be false here: Ollama's streamed answer is a series of JSON lines, which would
    // not parse as one document.
    EXPECT_EQ(at(post_json(fake.url(Service::Ollama) + "/api/generate", R"({"stream":false})"), "/response"),
              "fake reply");
    EXPECT_EQ(at(get(Service::Ollama, "/api/tags"), "/models/0/name"), "llama3.1");
    EXPECT_EQ(at(post_json(fake.url(Service::Groq) + "/openai/v1/audio/transcriptions", "{}"), "/text"),
              "fake transcript");
    EXPECT_EQ(at(post_json(fake.url(Service::Google) + "/token", "{}"), "/token_type"), "Bearer");
    EXPECT_EQ(at(get(Service::Google, "/oauth2/v3/userinfo"), "/email"), "student@example.com");
    EXPECT_EQ(at(post_json(fake.url(Service::Notion) + "/v1/pages", "{}"), "/object"), "page");
    // Slack answers in plain text, so the body is compared directly instead of going through the
    // pointer lookup.
    EXPECT_EQ(post_json(fake.url(Service::Slack) + "/T/B/secret", "{}").body, "ok");

    // Streams when asked: SSE for the OpenAI style, NDJSON for Ollama.
    auto sse = post_json(fake.url(Service::OpenAi) + "/v1/chat/completions", R"({"stream":true})");
    EXPECT_TRUE(sse.body.starts_with("data: {")) << sse.body;
    EXPECT_TRUE(sse.body.ends_with("data: [DONE]\n\n")) << sse.body;
    // The request has no stream member and is still answered as a stream, which is this dialect's
    // default.
    auto ndjson = post_json(fake.url(Service::Ollama) + "/api/chat", R"({"messages":[]})");
    EXPECT_NE(ndjson.body.find(R"("done":true)"), std::string::npos);

    // The lists a connection test asks for.
    EXPECT_EQ(at(get(Service::OpenAi, "/v1/models"), "/data/0/id"), "gpt-4o");
    EXPECT_EQ(at(get(Service::Xai, "/v1/models"), "/data/0/object"), "model");
    EXPECT_EQ(at(get(Service::LmStudio, "/models"), "/data/0/id"), "local-model");
    EXPECT_EQ(at(get(Service::Anthropic, "/v1/models"), "/data/0/type"), "model");
    // A missing member would come back as null, which is not equal to 0, so this also proves that
    // usage is there.
    EXPECT_EQ(at(get(Service::OpenRouter, "/api/v1/key"), "/data/usage"), 0);

    // An unknown path is 404, and so is a path outside every prefix; both are recorded.
    EXPECT_EQ(get(Service::OpenAi, "/v1/engines").status, 404);
    // The address is put together from the port alone, because url() would add a service prefix.
    EXPECT_EQ(fake::http_fetch({"GET", "http://127.0.0.1:" + std::to_string(fake.port()) + "/nowhere"}).status, 404);
    // Exactly two: besides counting the paths just tried, this shows that none of the earlier
    // requests in this test fell through to Unknown.
    EXPECT_EQ(fake.requests(Route::Unknown).size(), 2u);
}

TEST(FakeServicesDialectTest, GeminiUploadIsCountedAndFileStatesFollowTheScript) {
    fake::FakeServices fake;
    std::string media(3 * 1024 * 1024 + 17, '\0');
    // The bytes run 0, 131, 11 and so on and repeat after 251, a prime, so the pattern does not
    // line up with power-of-two blocks. A lost or swapped block would change the hash. Zero bytes
    // occur too, which a body treated as a C string would not survive.
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<char>(i * 131 % 251);

    fake::HttpRequest upload{
        "POST",
        fake.url(Service::Gemini) + "/upload/v1beta/files?uploadType=media",
        {{"X-Goog-Upload-Protocol", "raw"}, {"Content-Type", "audio/webm"}, {"x-goog-api-key", "AIza-k"}},
        media};
    // libcurl asks "Expect: 100-continue" for a body this large; the fake must answer it, or
    // this transfer would sit out the (here very long) wait and time out.
    upload.customize = [](CURL* c) { curl_easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS, 60000L); };
    const auto res = fake::http_fetch(upload);
    ASSERT_EQ(res.code, CURLE_OK) << res.error;
    const auto file = dialects_parse(res.body);
    // The fake chooses the name, so the polling further down has to use the one returned here. The
    // uri is the service's base address, /v1beta/ and that name.
    const std::string name = file["file"]["name"];
    EXPECT_TRUE(name.starts_with("files/")) << name;
    EXPECT_EQ(file["file"]["uri"], fake.url(Service::Gemini) + "/v1beta/" + name);

    // at(0) throws when no upload was recorded, which ends the test instead of reading past the
    // end.
    const auto sent = fake.requests(Route::GeminiUpload).at(0);
    EXPECT_EQ(sent.header("expect"), "100-continue");
    // For an upload the fake keeps size and hash but not the bytes, so body is empty although
    // 3,145,745 bytes arrived.
    EXPECT_EQ(sent.body_size, media.size());
    EXPECT_EQ(sent.body_sha256, fake::sha256_hex(media));
    EXPECT_TRUE(sent.body.empty());
    EXPECT_EQ(sent.query_value("uploadType"), "media");
    // The key went in a header, so the query must not contain it. An absent parameter is an empty
    // optional, distinct from an empty value.
    EXPECT_FALSE(sent.query_value("key").has_value());

    // The replies are used up in this order, one per GET. Once all three are gone, the fourth GET
    // gets the route's default, a file that is ACTIVE.
    fake.script(Route::GeminiFile, {fake::reply::gemini_file_state("PROCESSING"),
                                    fake::reply::gemini_file_state("ACTIVE"), fake::reply::gemini_file_error("null")});
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i)
        seen.push_back(fake::http_fetch({"GET", fake.url(Service::Gemini) + "/v1beta/" + name}).body);
    EXPECT_EQ(dialects_parse(seen[0])["state"], "PROCESSING");
    EXPECT_EQ(dialects_parse(seen[1])["state"], "ACTIVE");
    // The member has to be present and null, which are separate conditions for a caller that
    // merely tests whether it exists.
    EXPECT_TRUE(dialects_parse(seen[2]).contains("error"));
    EXPECT_TRUE(dialects_parse(seen[2])["error"].is_null());
    // Unscripted: ready.
    EXPECT_EQ(dialects_parse(fake::http_fetch({"GET", fake.url(Service::Gemini) + "/v1beta/" + name}).body)["state"], "ACTIVE");
}

TEST(FakeServicesDialectTest, GeminiErrorsCarryTheirRetryHintAndNotFoundText) {
    fake::FakeServices fake;
    // Both replies belong to one route, so the same address first answers 429 and then 404.
    fake.script(Route::GeminiGenerate,
                {fake::reply::gemini_rate_limited(17), fake::reply::gemini_not_found("gemini-2.0-flash")});
    const std::string url = fake.url(Service::Gemini) + "/v1beta/models/gemini-2.0-flash:generateContent";
    auto limited = post_json(url, "{}");
    EXPECT_EQ(limited.status, 429);
    const auto details = dialects_parse(limited.body)["error"]["details"];
    // The hint is searched by its type, as details is a list whose order this test does not rely
    // on. The 17 passed to the script comes back as the duration text "17s".
    const auto retry = std::find_if(details.begin(), details.end(), [](const json::Value& d) {
        return d["@type"] == "type.googleapis.com/google.rpc.RetryInfo";
    });
    ASSERT_NE(retry, details.end());
    EXPECT_EQ((*retry)["retryDelay"], "17s");
    auto missing = post_json(url, "{}");
    EXPECT_EQ(missing.status, 404);
    // The script was given the bare model name; the message puts "models/" in front of it.
    EXPECT_NE(missing.body.find("models/gemini-2.0-flash is not found"), std::string::npos);
}

TEST(FakeServicesDialectTest, WhisperRecordsMultipartPartsInOrder) {
    fake::FakeServices fake;
    fake.script(Route::GroqTranscription, fake::reply::whisper("bonjour", "french"));
    // The length is given because the fifth byte is zero, where a plain C string would end: 6
    // binary bytes and 6 of " audio" make 12.
    const std::string audio("\x1a\x45\xdf\xa3\x00\xff audio", 12);
    fake::HttpRequest req{
        "POST", fake.url(Service::Groq) + "/openai/v1/audio/transcriptions", {{"Authorization", "Bearer gsk-1"}}};
    // Declared outside the callback because building the form needs the curl handle, which exists
    // only during the fetch, while the form itself must last until the transfer is over. It is
    // freed after http_fetch returns.
    curl_mime* mime = nullptr;
    req.customize = [&](CURL* c) {
        mime = curl_mime_init(c);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        // Takes the explicit size for the same zero byte; the text fields below can rely on their
        // terminator.
        curl_mime_data(part, audio.data(), audio.size());
        curl_mime_filename(part, "audio.webm");
        curl_mime_type(part, "audio/webm");
        // The first element names std::pair so that the element type can be deduced; the braced
        // ones after it convert to that type.
        for (auto [name, value] :
             {std::pair{"model", "whisper-large-v3-turbo"}, {"response_format", "verbose_json"}, {"language", "fr"}}) {
            part = curl_mime_addpart(mime);
            curl_mime_name(part, name);
            curl_mime_data(part, value, CURL_ZERO_TERMINATED);
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    };
    const auto res = fake::http_fetch(req);
    curl_mime_free(mime);
    ASSERT_EQ(res.code, CURLE_OK) << res.error;
    EXPECT_EQ(dialects_parse(res.body)["text"], "bonjour");

    const auto sent = fake.requests(Route::GroqTranscription).at(0);
    ASSERT_EQ(sent.parts.size(), 4u);
    EXPECT_EQ(sent.parts[0].name, "file");
    EXPECT_EQ(sent.parts[0].filename, "audio.webm");
    EXPECT_EQ(sent.parts[0].content_type, "audio/webm");
    EXPECT_EQ(sent.parts[0].body, audio);
    EXPECT_EQ(sent.parts[1].name, "model");
    EXPECT_EQ(sent.parts[2].name, "response_format");
    EXPECT_EQ(sent.parts[3].name, "language");
    EXPECT_EQ(sent.parts[3].body, "fr");
    // These fields were sent without a type, and the record leaves it empty instead of filling in
    // a default.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(sent.parts[i].content_type.empty()) << i;
    // There is no JSON body here, so the model is taken from the form part of that name.
    EXPECT_EQ(sent.model, "whisper-large-v3-turbo");
}

TEST(FakeServicesDialectTest, GoogleTokenRecordsFormPairsAndChecksPkce) {
    fake::FakeServices fake;
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    // The worked example of the PKCE specification.
    EXPECT_EQ(fake::pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // From here on the token route compares the challenge computed from each request's
    // code_verifier with this one.
    fake.require_pkce(fake::pkce_challenge(verifier));

    auto token = [&](const std::string& form) {
        return fake::http_fetch(
            {"POST",
             fake.url(Service::Google) + "/token",
             {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", "Mozilla/5.0 test"}},
             form});
    };
    // The values are percent-encoded as a real client sends them, and the record holds them
    // decoded: "4%2F0Ab" becomes "4/0Ab". The verifier needs no encoding, as it consists of
    // letters, digits, "-" and "_".
    const auto ok = token(
        "client_id=id.apps&code=4%2F0Ab&grant_type=authorization_code&redirect_uri=http%3A%2F%2F"
        "127.0.0.1%3A1422%2Fauth%2Fcallback&code_verifier=" +
        verifier);
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(std::string(dialects_parse(ok.body)["access_token"]).starts_with("ya29."));
    const auto sent = fake.requests(Route::GoogleToken).at(0);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"client_id", "id.apps"},
        {"code", "4/0Ab"},
        {"grant_type", "authorization_code"},
        {"redirect_uri", "http://127.0.0.1:1422/auth/callback"},
        {"code_verifier", verifier}};
    // Compared as a list of pairs, so a changed order fails just like a wrong value.
    EXPECT_EQ(sent.form, pairs);
    EXPECT_EQ(sent.header("user-agent"), "Mozilla/5.0 test");

    const auto wrong = token("client_id=id&code=c&code_verifier=not-the-verifier");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(dialects_parse(wrong.body)["error"], "invalid_grant");
    // Leaving the verifier out is refused just as a wrong one is.
    EXPECT_EQ(token("client_id=id&code=c").status, 400);

    fake.script(Route::GoogleUserinfo, fake::reply::json(R"({"sub":1,"email":"e@x"})"));
    const auto info = fake::http_fetch(
        {"GET", fake.url(Service::Google) + "/oauth2/v3/userinfo", {{"Authorization", "Bearer ya29.t"}}});
    // The scripted text comes back byte for byte, including the number in sub, where a client
    // might expect a string.
    EXPECT_EQ(info.body, R"({"sub":1,"email":"e@x"})");
    // The lookup ignores case: the header was sent as "Authorization".
    EXPECT_EQ(fake.requests(Route::GoogleUserinfo).at(0).header("AUTHORIZATION"), "Bearer ya29.t");
}

TEST(FakeServicesDialectTest, DriveKeepsTheRawMultipartBody) {
    fake::FakeServices fake;
    const std::string boundary = "-------314159265358979323846";
    // The body opens with a line break before its first delimiter, which counts as an empty
    // preamble. The boundary itself begins with dashes, and the delimiter lines put two more in
    // front of it.
    const std::string body = "\r\n--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                             R"({"mimeType":"text/markdown","name":"Team_Sync__Q3.md"})" + "\r\n--" + boundary +
                             "\r\nContent-Type: text/markdown; charset=UTF-8\r\n\r\n# Notes\r\n\r\n--" + boundary +
                             "--\r\n";
    const auto res = fake::http_fetch(
        {"POST",
         fake.url(Service::Drive) + "/upload/drive/v3/files?uploadType=multipart",
         {{"Authorization", "Bearer ya29.d"}, {"Content-Type", "multipart/related; boundary=" + boundary}},
         body});
    // Nothing was scripted, so the default answer takes the name from the JSON part of this
    // request.
    EXPECT_EQ(dialects_parse(res.body)["name"], "Team_Sync__Q3.md");
    const auto sent = fake.requests(Route::DriveUpload).at(0);
    // The multipart body is kept whole, unlike a Gemini media upload, so its exact line breaks can
    // be checked.
    EXPECT_EQ(sent.body, body);
    ASSERT_EQ(sent.parts.size(), 2u);
    EXPECT_EQ(sent.parts[0].content_type, "application/json; charset=UTF-8");
    // Two line breaks follow "# Notes" in the body. The second belongs to the delimiter after it,
    // so the part keeps one.
    EXPECT_EQ(sent.parts[1].body, "# Notes\r\n");
}

TEST(FakeServicesDialectTest, MultipartFormAndQueryParsing) {
    // Preamble skipped, a part without headers, and broken bodies refused.
    auto parts = fake::parse_multipart(
        "preamble\r\n--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b\r\n\r\nraw\r\n--b--", "b");
    ASSERT_TRUE(parts.has_value());
    // The second part starts with a blank line and so has no headers, yet it counts. The closing
    // delimiter is accepted without a line break after it.
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "a");
    EXPECT_EQ((*parts)[0].body, "1");
    EXPECT_EQ((*parts)[1].body, "raw");
    // Without the closing delimiter the result is empty, even though one part had begun.
    EXPECT_FALSE(fake::parse_multipart("--b\r\nX: y\r\n\r\nno end", "b").has_value());
    EXPECT_FALSE(fake::parse_multipart("no delimiter", "b").has_value());

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The empty piece between the two ampersands is dropped, a name without "=" gets an empty
    // value, and "x+y%21" decodes to "x y!".
    EXPECT_EQ(fake::parse_form("a=1&b=x+y%21&&c"), (Pairs{{"a", "1"}, {"b", "x y!"}, {"c", ""}}));
    // The query decodes "+" and "%20" to a space as well; "%zz" is not a valid escape and stays as
    // written.
    EXPECT_EQ(fake::parse_query("alt=sse&key=a%20b+c&bad=%zz"),
              (Pairs{{"alt", "sse"}, {"key", "a b+c"}, {"bad", "%zz"}}));
}

TEST(FakeServicesDialectTest, HeadersKeepTheirOrderAndSpellingAndCarriesFindsSecrets) {
    fake::FakeServices fake;
    // The two custom headers go out with B before A, so a record that sorted its headers would
    // fail the order check below.
    post_json(fake.url(Service::Gemini) + "/v1beta/models/g:generateContent?alt=sse&key=AIza%2Bkey",
              R"({"contents":[{"parts":[{"text":"hello"}]}]})",
              {{"x-goog-api-key", "AIza-secret"}, {"X-Custom-B", "2"}, {"X-Custom-A", "1"}});
    const auto r = fake.requests().at(0);
    std::vector<std::string> names;
    for (const auto& [n, v] : r.headers) names.push_back(n);
    const auto b = std::find(names.begin(), names.end(), "X-Custom-B");
    const auto a = std::find(names.begin(), names.end(), "X-Custom-A");
    ASSERT_NE(b, names.end());
    ASSERT_NE(a, names.end());
    EXPECT_LT(b, a);
    EXPECT_NE(std::find(names.begin(), names.end(), "x-goog-api-key"), names.end());
    // Lookup ignores case, while the stored name keeps the spelling that was sent, as the search
    // just above shows.
    EXPECT_EQ(r.header("X-GOOG-API-KEY"), "AIza-secret");
    // The raw query keeps its escapes and query_value decodes them: "AIza%2Bkey" becomes
    // "AIza+key".
    EXPECT_EQ(r.query, "alt=sse&key=AIza%2Bkey");
    EXPECT_EQ(r.query_value("key"), "AIza+key");
    // The search matches parts of a text and covers headers as well as the query: the first value
    // was sent in a header, the second is a piece of the raw query. The last check shows that it
    // can also say no.
    EXPECT_TRUE(fake.any_request_carries("AIza-secret"));
    EXPECT_TRUE(fake.any_request_carries("key=AIza"));
    EXPECT_FALSE(fake.any_request_carries("sk-never-sent"));
}

}  // namespace
}  // namespace lumora
