// The highlight reel: the lecture's video, checked, uploaded and watched by Gemini.
#include <sys/stat.h>

#include "json/codec.hpp"
#include "services/ai/runtime.hpp"
#include "services/ai/service.hpp"
#include "services/analyses/analyses.hpp"
#include "services/gemini/service.hpp"
#include "types/records/analysis_answers.hpp"

namespace lumora::analyses {
namespace {

// Turns a lecture's recorded video into highlight blocks with one Gemini request. The stored path
// is looked up and checked against the media scope, the file is uploaded, and the returned URI
// goes into a JSON request whose answer text is then parsed into blocks. Each step needs the
// result of the one before, so the first failure ends the run.
constexpr std::string_view kModelPath = "/v1beta/models/gemini-2.0-flash:generateContent";
constexpr std::string_view kVideoType = "video/webm";

// One fixed message stands for a missing video, a refused path, a failed upload, a bad response
// and an unreadable answer. Errors from the pool or the key lookup pass through unchanged.
AppError failed() { return AppError::internal(std::string(kHighlightsFailed)); }

// An unknown lecture and a path that is not text both give an empty optional; only database
// trouble gives an error.
AppResult<std::optional<std::string>> video_path_of(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT video_path FROM lectures WHERE id = ?");
    st.bind(1, lecture_id);
    LUMORA_TRY(bool found, st.step());
    if (!found || st.column_type(0) != SQLITE_TEXT) return std::optional<std::string>{};
    return std::optional<std::string>(std::string(st.text_view(0)));
}

// The stored path, links followed, when it names a regular file inside the media folders of a
// storage root. A path stored by a lecture edit could otherwise send any readable file out.
std::optional<std::filesystem::path> admitted_video(const storage::MediaScope& scope, const std::string& stored) {
    // A NUL byte would end the path early in the C call below, so the name checked would differ
    // from the name stored.
    if (stored.empty() || stored.find('\0') != std::string::npos) return std::nullopt;
    auto where = storage::resolved(stored);
    // The scope judges the resolved path, and that same path is returned, so the upload is given
    // the path that was checked and not the stored text.
    if (!where || !scope.admits(*where)) return std::nullopt;
    struct stat st {};
    // Directories, devices and pipes can lie inside the scope too; only a regular file goes on.
    if (::stat(where->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (storage::is_database_file(*where, scope)) return std::nullopt;
    return where;
}

// Builds one content entry with two parts, the uploaded file and then the prompt. The lists are
// spelled with array(), since a plain brace list can be read as an object.
json::Value request_body(const std::string& file_uri) {
    json::Value file_part = {{"fileData", {{"mimeType", std::string(kVideoType)}, {"fileUri", file_uri}}}};
    json::Value text_part = {{"text", std::string(kHighlightPrompt)}};
    return {{"contents", json::Value::array({{{"parts", json::Value::array({file_part, text_part})}}})},
            {"systemInstruction", {{"parts", json::Value::array({{{"text", std::string(kHighlightSystemPrompt)}}})}}},
            {"generationConfig", {{"responseMimeType", "application/json"}}}};
}

// candidates[0].content.parts[0].text, with both arrays non-empty and the text a string.
std::optional<std::string> answer_text(std::string_view body) {
    // Each level is tested before the next is opened, because front() needs a non-empty array. An
    // answer such as {"candidates":[]} therefore gives no text.
    auto reply = json::parse(body);
    if (!reply.ok() || !reply->is_object()) return std::nullopt;
    auto candidates = reply->find("candidates");
    if (candidates == reply->end() || !candidates->is_array() || candidates->empty()) return std::nullopt;
    const json::Value& first = candidates->front();
    if (!first.is_object()) return std::nullopt;
    auto content = first.find("content");
    if (content == first.end() || !content->is_object()) return std::nullopt;
    auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array() || parts->empty()) return std::nullopt;
    const json::Value& part = parts->front();
    if (!part.is_object()) return std::nullopt;
    auto text = part.find("text");
    if (text == part.end() || !text->is_string()) return std::nullopt;
    // The text is copied out because the parsed reply ends with this function.
    return text->get<std::string>();
}

}  // namespace

AppResult<std::vector<records::HighlightBlock>> generate_highlight_reel(db::Pool& pool,
                                                                        const storage::MediaScope& scope,
                                                                        const std::string& lecture_id) {
    LUMORA_TRY(auto stored, video_path_of(pool, lecture_id));
    if (!stored) return Err{failed()};
    const auto video = admitted_video(scope, *stored);
    if (!video) return Err{failed()};

    auto uri = gemini::upload_gemini_file(&pool, *video, kVideoType);
    if (!uri.ok()) return Err{failed()};
    LUMORA_TRY(auto key, gemini::get_gemini_api_key(pool));

    const auto rt = ai::runtime();
    http::Request request;
    request.method = "POST";
    request.url = rt->base_url(endpoints::Service::Gemini) + std::string(kModelPath);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json::to_compact(request_body(*uri));
    ai::apply_gemini_auth(request, key);
    auto response = rt->client().perform(request, rt->request_options());
    // Only 200 to 299 pass, so a redirect such as 302 counts as a failure.
    if (!response.ok() || response->status < 200 || response->status > 299) return Err{failed()};

    auto text = answer_text(response->body);
    if (!text) return Err{failed()};
    auto blocks = records::read_highlight_answer(*text);
    if (!blocks.ok()) return Err{failed()};
    return std::move(*blocks);
}

}  // namespace lumora::analyses
