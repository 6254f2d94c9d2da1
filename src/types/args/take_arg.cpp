/*
 * Builds the texts that report a failed argument read, and hides secret values in them. take_arg
 * nests missing_key or bytes_payload inside invalid_args as its detail. For a record with secret
 * fields it blanks a copy with redact_strings, decodes that for the error text, then cleans the
 * text with redact_scalars.
 */
#include "types/args/take_arg.hpp"

#include "json/error.hpp"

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
        // Iteration yields an object's values, so its keys survive and the second decode still
        // finds the fields.
        for (auto& e : v) redact_strings(e);
    }
}

void redact_scalars(std::string& text, const std::vector<const json::Value*>& secrets) {
    auto replace_all = [&](const std::string& needle, const std::string& with) {
        // The search resumes behind the inserted text, which is therefore never matched again.
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + with.size()))
            text.replace(at, needle.size(), with);
    };
    auto walk = [&](auto&& self, const json::Value& v) -> void {
        if (v.is_array() || v.is_object()) {
            for (const auto& e : v) self(self, e);
        } else if (v.is_number() || v.is_boolean()) {
            // The backticks belong to the needle, so hiding 5 leaves integer `55` alone.
            const std::string found = json::describe(v);  // e.g. integer `5`
            replace_all(found, found.substr(0, found.find('`')) + "`<redacted>`");
        }
    };
    for (const auto* v : secrets) walk(walk, *v);
}

}  // namespace lumora::args
