/*
 * Reads and writes the JSON envelopes of the bridge's socket. parse_invoke checks a page's message
 * field by field and moves its parts into the request, while the envelope functions build text by
 * joining pieces. Names are quoted and escaped on the way, but JSON passed in is copied as it
 * stands, so the caller must supply valid JSON.
 */
#include "shell/bridge/protocol.hpp"

#include "json/codec.hpp"

namespace lumora::bridge {

Result<InvokeRequest, std::string> parse_invoke(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed.ok()) return Err{"malformed message: " + parsed.error()};
    json::Value& v = *parsed;
    if (!v.is_object()) return Err{std::string("a message must be an object")};
    auto kind = v.find("kind");
    if (kind == v.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "invoke")
        return Err{std::string("unknown message kind")};
    auto id = v.find("id");
    // 2^53-1 is the largest integer up to which a JavaScript number is exact, so the page gets
    // back the very id it sent.
    if (id == v.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > (std::uint64_t{1} << 53) - 1)
        return Err{std::string("a message needs an id")};
    auto cmd = v.find("cmd");
    if (cmd == v.end() || !cmd->is_string()) return Err{std::string("a message needs a command")};
    InvokeRequest r;
    r.id = id->get<std::uint64_t>();
    r.cmd = std::move(cmd->get_ref<std::string&>());
    auto args = v.find("args");
    // The type of args is not checked here; a command may receive something other than an object.
    r.args = args == v.end() ? json::Value::object() : std::move(*args);
    return r;
}

std::string invoke_envelope(std::uint64_t id, std::string_view cmd, std::string_view args_json) {
    std::string out = "{\"kind\":\"invoke\",\"id\":" + std::to_string(id) + ",\"cmd\":";
    json::append_quoted(out, cmd);
    out += ",\"args\":";
    out += args_json;
    out += '}';
    return out;
}

std::string reply_head(std::uint64_t id, bool ok) {
    std::string head = "{\"kind\":\"reply\",\"id\":" + std::to_string(id);
    head += ok ? ",\"ok\":true,\"result\":" : ",\"ok\":false,\"error\":";
    return head;
}

std::string reply_envelope(std::uint64_t id, bool ok, std::string_view json) {
    std::string out = reply_head(id, ok);
    out.reserve(out.size() + json.size() + kReplyTail.size());
    out += json;
    out += kReplyTail;
    return out;
}

std::string event_envelope(std::string_view event, std::uint64_t registration, std::string_view payload_json) {
    std::string out;
    // Only an estimate; the string still grows when escapes or a long id need more.
    out.reserve(payload_json.size() + event.size() + 48);
    out += "{\"kind\":\"event\",\"event\":";
    json::append_quoted(out, event);
    out += ",\"id\":";
    out += std::to_string(registration);
    out += ",\"payload\":";
    out += payload_json;
    out += '}';
    return out;
}

}  // namespace lumora::bridge
