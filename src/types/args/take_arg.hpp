// Reading a command's arguments from the call's argument object, with the texts the page
// receives when an argument is missing or malformed.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::args {

// A call carries a JSON value (read as an object keyed by argument name), or raw bytes.
struct RawBytes {
    std::string bytes;
};
using Payload = std::variant<json::Value, RawBytes>;

// "invalid args `{key}` for command `{cmd}`: {detail}"
std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail);
// "command {cmd} missing required key {key}"
std::string missing_key(std::string_view cmd, std::string_view key);
// "command {cmd} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view cmd, std::string_view key);
// "state not managed for field `{key}` on command `{cmd}`. You must call `.manage()` before using this command"
std::string state_not_managed(std::string_view key, std::string_view cmd);

template <class T>
constexpr bool is_optional_arg = requires {
    json::Codec<T>::is_optional;
};

// Whether an argument record has a field marked secret (a key, a token): its decoding errors
// must not echo the text that was sent.
template <class T>
constexpr bool carries_secret() {
    if constexpr (json::RecordType<T>) {
        constexpr auto desc = describe(json::Tag<T>{});
        return std::apply([](const auto&... f) { return (f.is_secret || ...); }, desc.fields);
    } else {
        return false;
    }
}

// Replaces every string value inside `v` (not the object keys) with "<redacted>".
void redact_strings(json::Value& v);

// The values that `v` (a record of type T sent as an object or as an array of its fields)
// holds in its secret fields.
template <class T>
std::vector<const json::Value*> secret_values(const json::Value& v) {
    std::vector<const json::Value*> out;
    constexpr auto desc = describe(json::Tag<T>{});
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    if (f.is_secret) {
                        if (v.is_object()) {
                            for (auto it = v.begin(); it != v.end(); ++it)
                                if (f.matches(it.key())) out.push_back(&*it);
                        } else if (v.is_array() && index < v.size()) {
                            out.push_back(&v[index]);
                        }
                    }
                    ++index;
                }(),
                ...);
        },
        desc.fields);
    return out;
}

// Rewrites every description of a number or a flag found inside `secrets` ("integer `5`",
// "floating point `1.5`", "boolean `true`") in `text` to "integer `<redacted>`" and so on.
void redact_scalars(std::string& text, const std::vector<const json::Value*>& secrets);

// Reads argument `key` of command `cmd`. The value is moved out of the payload (each key is
// read once). An optional argument that is absent or null is none; a payload that is not
// an object has no keys.
template <class T>
Result<T, std::string> take_arg(std::string_view cmd, std::string_view key, Payload& payload) {
    if (std::holds_alternative<RawBytes>(payload)) return Err{invalid_args(key, cmd, bytes_payload(cmd, key))};
    json::Value& obj = std::get<json::Value>(payload);
    if (obj.is_object()) {
        auto it = obj.find(key);
        if (it != obj.end()) {
            if constexpr (carries_secret<T>()) {
                // Decode a copy whose strings are blanked out to describe a failure, so the
                // error reads the same but never carries any part of the secret.
                // Numbers and flags sent in a secret field are taken out of the text afterwards.
                json::Value blanked = *it;
                auto r = json::decode<T>(std::move(*it));
                if (!r.ok()) {
                    const json::Value original = blanked;
                    redact_strings(blanked);
                    auto again = json::decode<T>(std::move(blanked));
                    std::string detail = again.ok() ? std::string("<redacted>") : again.error();
                    redact_scalars(detail, secret_values<T>(original));
                    return Err{invalid_args(key, cmd, detail)};
                }
                return Result<T, std::string>(std::in_place, std::move(*r));
            } else {
                auto r = json::decode<T>(std::move(*it));
                if (!r.ok()) return Err{invalid_args(key, cmd, r.error())};
                return Result<T, std::string>(std::in_place, std::move(*r));
            }
        }
    }
    if constexpr (is_optional_arg<T>) {
        return Result<T, std::string>(std::in_place, T{});
    } else {
        return Err{invalid_args(key, cmd, missing_key(cmd, key))};
    }
}

}  // namespace lumora::args
