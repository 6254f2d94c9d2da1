/*
 * Creates one Notion page, with a title and a single paragraph, below a page the caller names.
 * push_task_to_notion sends the JSON from notion_page_body in one POST and reduces the answer to
 * true or an error text.
 */
#include "json/writer.hpp"
#include "services/integrations/service.hpp"
#include "services/integrations/transport.hpp"

namespace lumora::integrations {

std::string notion_page_body(std::string_view page_id, std::string_view title, std::string_view content) {
    // The content becomes one text run in one paragraph block; it is neither split nor shortened
    // here.
    const json::Value text{{"content", content}};
    json::Value body{
        {"children", json::Value::array({{{"object", "block"},
                                          {"type", "paragraph"},
                                          {"paragraph", {{"rich_text", json::Value::array({{{"type", "text"},
                                                                                            {"text", text}}})}}}}})},
        {"parent", {{"page_id", page_id}}},
        {"properties", {{"title", json::Value::array({{{"text", {{"content", title}}}}})}}}};
    return json::to_compact(body);
}

AppResult<bool> push_task_to_notion(const Config& config, const args::PushNotionInput& input) {
    if (input.token.empty()) return Err{AppError::internal("Notion API token is missing")};
    const std::string url = config.notion_base + "/v1/pages";
    // The Notion-Version header pins the API version, so the body's shape must stay in step with
    // it.
    Post request{.url = url,
                 .headers = {{"Authorization", "Bearer " + input.token, true},
                             {"Notion-Version", "2022-06-28"},
                             {"Content-Type", "application/json"}},
                 .body = notion_page_body(input.pageId, input.title, input.content),
                 .secrets = {input.token, url},
                 .connect_timeout = config.connect_timeout,
                 .total_timeout = config.total_timeout};
    auto answer = post(request);
    if (!answer) return Err{AppError::internal("Network error: " + answer.error())};
    // Any 2xx counts as created; the answer's body is used only in the error text.
    if (answer->status < 200 || answer->status > 299)
        return Err{AppError::internal("Notion API Error: " + answer->body)};
    return true;
}

}  // namespace lumora::integrations
