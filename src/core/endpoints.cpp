/*
 * Finds a service's row by linear search and derives its base address from the override or the
 * default, returning an owned string.
 */
#include "core/endpoints.hpp"

#include <cstdlib>

namespace lumora::endpoints {

const Endpoint& endpoint(Service service) {
    for (const auto& e : kEndpoints)
        if (e.service == service) return e;
    return kEndpoints.front();  // unreachable: every service has its row
}

std::string base_url(Service service, std::optional<std::string_view> override_value) {
    std::string_view base =
        override_value && !override_value->empty() ? *override_value : endpoint(service).default_base;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

std::string base_url(Service service) {
    // getenv needs a null-terminated name, which a string_view does not promise, hence the copy.
    const std::string name(endpoint(service).variable);
    const char* value = std::getenv(name.c_str());
    // An unset variable becomes nullopt, never a null view.
    return base_url(service, value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace lumora::endpoints
