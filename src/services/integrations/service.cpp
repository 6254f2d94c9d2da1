/*
 * Supplies the integrations with their addresses and time limits and routes each export to its
 * plugin by id. Commands take a Config from command_config, which reads the environment unless a
 * ScopedConfig has put another in the shared, mutex-guarded pointer.
 */
#include "services/integrations/service.hpp"

#include <mutex>

#include "core/endpoints.hpp"
#include "services/integrations/plugins.hpp"

namespace lumora::integrations {
namespace {

std::mutex g_config_mu;
std::shared_ptr<const Config> g_config;  // null: from the environment

json::Value acknowledgement(std::string message) {
    return json::Value{{"message", std::move(message)}, {"status", "success"}};
}

}  // namespace

Config Config::from_environment() {
    Config c;
    // The slash completes the prefix that slack_export later cuts off the webhook address. The
    // Drive and Notion bases get none because the paths joined to them start with their own.
    c.slack_prefix = endpoints::base_url(endpoints::Service::Slack) + "/";
    c.drive_base = endpoints::base_url(endpoints::Service::Drive);
    c.notion_base = endpoints::base_url(endpoints::Service::Notion);
    return c;
}

Config Config::from_variables(const std::map<std::string, std::string>& variables) {
    auto base = [&](endpoints::Service service) {
        const auto it = variables.find(std::string(endpoints::endpoint(service).variable));
        // An absent variable is passed as nullopt, which keeps it distinct from one set to an
        // empty string.
        return endpoints::base_url(service, it == variables.end() ? std::nullopt
                                                                  : std::optional<std::string_view>(it->second));
    };
    Config c;
    c.slack_prefix = base(endpoints::Service::Slack) + "/";
    c.drive_base = base(endpoints::Service::Drive);
    c.notion_base = base(endpoints::Service::Notion);
    return c;
}

// Returns a copy made under the lock, so a later swap cannot change the settings of a call already
// running.
Config command_config() {
    std::lock_guard lk(g_config_mu);
    return g_config ? *g_config : Config::from_environment();
}

// The new config is allocated before the lock is taken, and the old pointer is kept so that
// overrides can nest.
ScopedConfig::ScopedConfig(Config config) {
    auto next = std::make_shared<const Config>(std::move(config));
    std::lock_guard lk(g_config_mu);
    previous_ = std::exchange(g_config, std::move(next));
}

// Nested overrides must end in reverse order. If A is installed, then B, and A ends first, B's end
// would put A's config back.
ScopedConfig::~ScopedConfig() {
    std::lock_guard lk(g_config_mu);
    g_config = std::move(previous_);
}

std::optional<std::string> payload_text(const json::Value& payload, std::string_view name) {
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find(std::string(name));
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

AppResult<json::Value> execute_integration(const Config& config, const args::ExecuteIntegrationInput& input) {
    if (input.plugin_id == "lumora.slack") return slack_export(config, input);
    if (input.plugin_id == "lumora.google-drive") return drive_export(config, input);
    if (input.plugin_id == "lumora.gmail") return acknowledgement("Handled Gmail action " + input.action);
    return Err{AppError::internal("Unsupported integration plugin: " + input.plugin_id)};
}

std::string composio_acknowledgement(const args::PushToComposioInput& input) {
    return "Action item '" + input.task + "' assigned to " + input.owner + " was successfully pushed to " +
           input.destination + " via Composio!";
}

}  // namespace lumora::integrations
