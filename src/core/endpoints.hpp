// The outside services the program calls at fixed addresses: one table of each service, the
// environment variable that overrides its base address, and the compiled-in default.
//
//   const std::string base = endpoints::base_url(endpoints::Service::OpenAi);
//   // "https://api.openai.com", or LUMORA_OPENAI_BASE_URL when that is set
//   const std::string url = base + "/v1/chat/completions";
//
// Only the environment overrides a base address, never a setting the page can write, so a
// page cannot send a key elsewhere. Tests point the variables at the fake services
// (tests/support/fake_services). Ollama and LM Studio are not here: their addresses are the
// user's own settings. A base address never ends in "/"; callers append paths that start with
// one, as plain text, so a base with a path of its own (http://127.0.0.1:PORT/gemini) keeps it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::endpoints {

enum class Service { Gemini, OpenAi, Xai, OpenRouter, Anthropic, Groq, GoogleToken, GoogleUserinfo, Drive, Notion, Slack };

struct Endpoint {
    Service service;
    std::string_view variable;      // LUMORA_<SERVICE>_BASE_URL
    std::string_view default_base;  // scheme and host, no trailing "/"
};

inline constexpr std::array<Endpoint, 11> kEndpoints{{
    {Service::Gemini, "LUMORA_GEMINI_BASE_URL", "https://generativelanguage.googleapis.com"},
    {Service::OpenAi, "LUMORA_OPENAI_BASE_URL", "https://api.openai.com"},
    {Service::Xai, "LUMORA_XAI_BASE_URL", "https://api.x.ai"},
    {Service::OpenRouter, "LUMORA_OPENROUTER_BASE_URL", "https://openrouter.ai"},
    {Service::Anthropic, "LUMORA_ANTHROPIC_BASE_URL", "https://api.anthropic.com"},
    {Service::Groq, "LUMORA_GROQ_BASE_URL", "https://api.groq.com"},
    {Service::GoogleToken, "LUMORA_GOOGLE_TOKEN_BASE_URL", "https://oauth2.googleapis.com"},
    {Service::GoogleUserinfo, "LUMORA_GOOGLE_USERINFO_BASE_URL", "https://www.googleapis.com"},
    {Service::Drive, "LUMORA_DRIVE_BASE_URL", "https://www.googleapis.com"},
    {Service::Notion, "LUMORA_NOTION_BASE_URL", "https://api.notion.com"},
    // Incoming webhooks: the addresses the page sends lie under this base and "/".
    {Service::Slack, "LUMORA_SLACK_BASE_URL", "https://hooks.slack.com"},
}};

const Endpoint& endpoint(Service service);

// The base address given the override's value: the override when it is set and not empty,
// otherwise the default; every trailing "/" removed.
std::string base_url(Service service, std::optional<std::string_view> override_value);
// The same with the override read from this process's environment.
std::string base_url(Service service);

}  // namespace lumora::endpoints
