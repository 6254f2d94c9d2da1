// The integrations: a note posted to a Slack incoming webhook, a Markdown file uploaded to
// Google Drive, a page created in Notion, and two hand-offs that only acknowledge (Gmail,
// whose mail the page sends itself, and Composio).
//
//   const auto config = integrations::command_config();   // addresses and time limits
//   auto result = integrations::execute_integration(config, input);   // {"message","status"}, …
//   auto created = integrations::push_task_to_notion(config, notion_input);   // true
//
// Credentials come with each call (the webhook address is one); nothing is stored, read from
// the database or the settings, or logged. Each call makes one request with a fresh HTTP client
// (transport.hpp): no redirect is followed, a connect limit and a total limit apply, and no
// credential, webhook address or request address appears in an error text (transport texts
// and echoed bodies are redacted). Every failure is Internal with the texts below.
//
// execute_integration, by plugin id (compared exactly):
//   "lumora.slack"         (slack.cpp)  action "export" only:
//       "Unsupported action for Slack: {action}"
//       "Invalid Slack Webhook URL. It must start with {prefix}..." (webhook.hpp says which
//       addresses pass)
//       "Failed to connect to Slack API: {transport text}"
//       "Slack API Error [{status} {reason}]: {body}"
//       → {"message":"Sent to Slack channel successfully.","status":"success"}
//   "lumora.google-drive"  (drive.cpp)  action "export" only:
//       "Unsupported action for Google Drive: {action}"
//       "Google Drive token is missing."   (the token is blank; nothing is sent)
//       "Failed to connect to Google Drive API: {transport text}"
//       "Google Drive API Error [{status} {reason}]: {body}"
//       → {"fileId","message":"Uploaded \"{safe title}.md\" to Google Drive successfully!","status":"success"}
//   "lumora.gmail"         any action, nothing sent:
//       → {"message":"Handled Gmail action {action}","status":"success"}
//   anything else: "Unsupported integration plugin: {id}"
//
// push_task_to_notion (notion.cpp):
//       "Notion API token is missing"   (the empty token only; blanks are sent)
//       "Network error: {transport text}"
//       "Notion API Error: {body}"   (no status)
//       → true for any 2xx
//
// Payload members (`title`, `content`, `summary`) count only when they are JSON strings; a
// payload that is not an object has none. Results are objects with their keys ascending.
//
// Threads: every call blocks until its exchange ends; call it from the blocking pool.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "json/value.hpp"
#include "types/args/export.hpp"

namespace lumora::integrations {

inline constexpr std::chrono::milliseconds kConnectLimit{10'000};
inline constexpr std::chrono::milliseconds kTotalLimit{120'000};

// Where the requests go and how long they may take. The program's addresses are the
// compiled-in ones unless LUMORA_SLACK_BASE_URL, LUMORA_DRIVE_BASE_URL or
// LUMORA_NOTION_BASE_URL override them (core/endpoints.hpp); nothing the page sends or
// stores changes them.
struct Config {
    std::string slack_prefix;  // webhook addresses lie under it: "https://hooks.slack.com/"
    std::string drive_base;    // "https://www.googleapis.com"
    std::string notion_base;   // "https://api.notion.com"
    std::chrono::milliseconds connect_timeout = kConnectLimit;  // reaching either is a transport failure
    std::chrono::milliseconds total_timeout = kTotalLimit;

    static Config from_environment();
    // The same with the variables looked up in `variables` (tests) instead of the process's.
    static Config from_variables(const std::map<std::string, std::string>& variables);
};

// What the commands use: Config::from_environment() at each call, unless a test installed
// its own with ScopedConfig.
Config command_config();

class ScopedConfig {
public:
    explicit ScopedConfig(Config config);
    ~ScopedConfig();
    ScopedConfig(const ScopedConfig&) = delete;
    ScopedConfig& operator=(const ScopedConfig&) = delete;

private:
    std::shared_ptr<const Config> previous_;
};

AppResult<json::Value> execute_integration(const Config& config, const args::ExecuteIntegrationInput& input);
AppResult<bool> push_task_to_notion(const Config& config, const args::PushNotionInput& input);
// "Action item '{task}' assigned to {owner} was successfully pushed to {destination} via
// Composio!" (the priority is not used). The command answers it after an 800 ms pause.
std::string composio_acknowledgement(const args::PushToComposioInput& input);

// --- the pieces, for the tests and the benchmark ---

// The payload's member `name` when it is a JSON string.
std::optional<std::string> payload_text(const json::Value& payload, std::string_view name);

// The Slack message: a header block ("📝 Meeting Notes: {title}"), a section with the text cut
// to its first 3000 code points, and the context line.
std::string slack_message_body(std::string_view title, std::string_view text);
inline constexpr std::size_t kSlackTextLimit = 3000;

// Every code point that is neither alphanumeric (text::is_alphanumeric) nor "_" nor "-"
// becomes one "_"; invalid UTF-8 counts as U+FFFD.
std::string safe_title(std::string_view title);
inline constexpr std::string_view kDriveBoundary = "-------314159265358979323846";
// The multipart/related body of a Drive upload: the metadata {"mimeType":"text/markdown",
// "name":"{file_name}"} and the Markdown document, CRLF line ends, the fixed boundary.
std::string drive_upload_body(std::string_view file_name, std::string_view document);

std::string notion_page_body(std::string_view page_id, std::string_view title, std::string_view content);

}  // namespace lumora::integrations
