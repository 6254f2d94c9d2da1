/*
 * Turns a note payload into a Markdown file and uploads it to Google Drive with a single multipart
 * POST. drive_export checks the action and the token before it builds anything, then picks the
 * document text and derives the file name from the title. drive_upload_body joins both into the
 * body, whose boundary has to be the one named in the Content-Type header. No state is kept
 * between calls.
 */
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "platform/http/status.hpp"
#include "platform/text/char_class.hpp"
#include "services/integrations/plugins.hpp"
#include "services/integrations/transport.hpp"

namespace lumora::integrations {
namespace {

// The query tells Drive that metadata and file arrive in one body, so it has to agree with what
// drive_upload_body builds.
constexpr std::string_view kUploadPath = "/upload/drive/v3/files?uploadType=multipart";

// Makes a blank member look absent, so the caller's chain of choices moves on to the next one.
std::optional<std::string> non_blank(std::optional<std::string> member) {
    if (member && text::is_blank(*member)) return std::nullopt;
    return member;
}

// The id of the created file: the answer's `id` when the answer is JSON and it is a string.
std::string file_id(std::string_view body) {
    // An answer that cannot be read gives an empty id, not an error, as the upload itself has
    // already succeeded.
    auto parsed = json::parse(body);
    if (!parsed.ok() || !parsed->is_object()) return {};
    const auto it = parsed->find("id");
    return it != parsed->end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string safe_title(std::string_view title) {
    const std::string valid = utf8::lossy(title);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const std::size_t start = i;
        // decode moves `i` past one code point, so the bytes from `start` to `i` are that
        // character whole. "Q3 plan/v2" becomes "Q3_plan_v2", and a kept "é" keeps both its bytes.
        const char32_t c = utf8::decode(valid, i);
        if (c == '_' || c == '-' || text::is_alphanumeric(c))
            out.append(valid, start, i - start);
        else
            out += '_';
    }
    return out;
}

std::string drive_upload_body(std::string_view file_name, std::string_view document) {
    // In multipart bodies the line break before a boundary belongs to the boundary, so the
    // document's last byte stays its own, with no line end added.
    const std::string delimiter = "\r\n--" + std::string(kDriveBoundary);
    const std::string metadata =
        json::to_compact(json::Value{{"mimeType", "text/markdown"}, {"name", utf8::lossy(file_name)}});
    std::string body;
    // The fixed text, three delimiters and two part headers, takes 199 bytes, so 256 spares a
    // reallocation.
    body.reserve(document.size() + metadata.size() + 256);
    body.append(delimiter).append("\r\n");
    body.append("Content-Type: application/json; charset=UTF-8\r\n\r\n");
    body.append(metadata);
    body.append(delimiter).append("\r\n");
    body.append("Content-Type: text/markdown; charset=UTF-8\r\n\r\n");
    body.append(document);
    // The two extra dashes mark the end of the last part.
    body.append(delimiter).append("--\r\n");
    return body;
}

AppResult<json::Value> drive_export(const Config& config, const args::ExecuteIntegrationInput& input) {
    if (input.action != "export")
        return Err{AppError::internal("Unsupported action for Google Drive: " + input.action)};
    const std::string token(text::trim_white_space(input.auth_token));
    if (token.empty()) return Err{AppError::internal("Google Drive token is missing.")};

    // The default replaces a missing title only; a title of three spaces gives "___.md".
    const std::string title = payload_text(input.payload, "title").value_or("Meeting_Notes");
    const std::string file_name = safe_title(title) + ".md";
    std::string document;
    // `content` wins over `summary` and is uploaded as it stands, while the other two cases get a
    // heading with the original title, not the cleaned one.
    if (auto content = non_blank(payload_text(input.payload, "content")))
        document = std::move(*content);
    else if (auto summary = non_blank(payload_text(input.payload, "summary")))
        document = "# " + title + "\n\n" + *summary;
    else
        document = "# " + title + "\n\nNo content provided.";

    const std::string url = config.drive_base + std::string(kUploadPath);
    // `secrets` lists the token both as received and trimmed, since an error text could hold
    // either form.
    Post request{.url = url,
                 .headers = {{"Authorization", "Bearer " + token, true},
                             {"Content-Type", "multipart/related; boundary=" + std::string(kDriveBoundary)}},
                 .body = drive_upload_body(file_name, document),
                 .secrets = {input.auth_token, token, url},
                 .connect_timeout = config.connect_timeout,
                 .total_timeout = config.total_timeout};
    auto answer = post(request);
    if (!answer) return Err{AppError::internal("Failed to connect to Google Drive API: " + answer.error())};
    if (answer->status < 200 || answer->status > 299)
        return Err{
            AppError::internal("Google Drive API Error [" + http::status_text(answer->status) + "]: " + answer->body)};
    return json::Value{{"fileId", file_id(answer->body)},
                       {"message", "Uploaded \"" + file_name + "\" to Google Drive successfully!"},
                       {"status", "success"}};
}

}  // namespace lumora::integrations
