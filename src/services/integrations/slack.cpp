/*
 * Posts a meeting note to a Slack incoming webhook as a message of three blocks. slack_export
 * checks the action and the address, picks the text and sends what slack_message_body builds. The
 * webhook address is itself the credential, so it and its parts are listed as secrets for the
 * transport.
 */
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/writer.hpp"
#include "platform/http/status.hpp"
#include "services/integrations/plugins.hpp"
#include "services/integrations/transport.hpp"
#include "services/integrations/webhook.hpp"

namespace lumora::integrations {
namespace {

// The first `limit` code points of `s` (valid UTF-8).
std::string first_code_points(const std::string& s, std::size_t limit) {
    // `i` moves by whole code points, so the cut never splits a character: a limit of 1 on "éa"
    // keeps the two bytes of "é".
    std::size_t i = 0;
    for (std::size_t n = 0; n < limit && i < s.size(); ++n) utf8::decode(s, i);
    return s.substr(0, i);
}

// Turns blank text into an absent value, so the next choice in slack_export gets its turn.
std::optional<std::string> non_blank(std::optional<std::string> member) {
    if (member && text::is_blank(*member)) return std::nullopt;
    return member;
}

}  // namespace

std::string slack_message_body(std::string_view title, std::string_view message_text) {
    // The repair comes before the cut because first_code_points needs valid UTF-8. Only the
    // message is shortened; the title goes in at full length.
    const std::string message = first_code_points(utf8::lossy(message_text), kSlackTextLimit);
    json::Value header{{"type", "header"},
                       {"text", {{"type", "plain_text"}, {"text", "\xF0\x9F\x93\x9D Meeting Notes: " + utf8::lossy(title)},
                                 {"emoji", true}}}};
    json::Value section{{"type", "section"}, {"text", {{"type", "mrkdwn"}, {"text", message}}}};
    json::Value context{
        {"type", "context"},
        {"elements", json::Value::array({{{"type", "mrkdwn"},
                                          {"text", "Generated automatically by *Lumora Meeting Assistant*"}}})}};
    // Slack shows blocks in array order: heading, text, then the closing line.
    return json::to_compact(json::Value{{"blocks", json::Value::array({header, section, context})}});
}

AppResult<json::Value> slack_export(const Config& config, const args::ExecuteIntegrationInput& input) {
    if (input.action != "export") return Err{AppError::internal("Unsupported action for Slack: " + input.action)};
    // The trimmed address is both the one checked and the one used, so stray spaces around a
    // pasted webhook do not matter.
    const std::string url(text::trim_white_space(input.auth_token));
    // Must stay ahead of the request below, where substr throws if the address is shorter than the
    // prefix.
    if (!webhook_allowed(url, config.slack_prefix))
        return Err{AppError::internal("Invalid Slack Webhook URL. It must start with " + config.slack_prefix + "...")};

    const std::string title = payload_text(input.payload, "title").value_or("Untitled Meeting");
    std::string message = "No notes content provided.";
    // `summary` is preferred and `content` is the fallback, the reverse of the order in
    // drive_export. If both are missing or blank, the default text is sent.
    if (auto summary = non_blank(payload_text(input.payload, "summary")))
        message = std::move(*summary);
    else if (auto content = non_blank(payload_text(input.payload, "content")))
        message = std::move(*content);

    // Besides the whole address, raw and trimmed, `secrets` holds the part after the prefix,
    // because an error text may quote the path without the host.
    Post request{.url = url,
                 .headers = {{"Content-Type", "application/json"}},
                 .body = slack_message_body(title, message),
                 .secrets = {input.auth_token, url, webhook_secret_path(url, config.slack_prefix),
                             url.substr(config.slack_prefix.size())},
                 .connect_timeout = config.connect_timeout,
                 .total_timeout = config.total_timeout};
    auto answer = post(request);
    if (!answer) return Err{AppError::internal("Failed to connect to Slack API: " + answer.error())};
    if (answer->status < 200 || answer->status > 299)
        return Err{AppError::internal("Slack API Error [" + http::status_text(answer->status) + "]: " + answer->body)};
    return json::Value{{"message", "Sent to Slack channel successfully."}, {"status", "success"}};
}

}  // namespace lumora::integrations
