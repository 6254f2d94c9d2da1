#include "types/args/take_arg.hpp"

namespace lumora::args {

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail) {
    std::string s = "invalid args `";
    s.append(key).append("` for command `").append(cmd).append("`: ").append(detail);
    return s;
}

std::string missing_key(std::string_view cmd, std::string_view key) {
    std::string s = "command ";
    s.append(cmd).append(" missing required key ").append(key);
    return s;
}

std::string bytes_payload(std::string_view cmd, std::string_view key) {
    std::string s = "command ";
    s.append(cmd).append(" expected a value for key ").append(key).append(" but the IPC call used a bytes payload");
    return s;
}

std::string state_not_managed(std::string_view key, std::string_view cmd) {
    std::string s = "state not managed for field `";
    s.append(key).append("` on command `").append(cmd).append("`. You must call `.manage()` before using this command");
    return s;
}

void redact_strings(json::Value& v) {
    if (v.is_string()) {
        v = "<redacted>";
    } else if (v.is_array() || v.is_object()) {
        for (auto& e : v) redact_strings(e);
    }
}

}  // namespace lumora::args
