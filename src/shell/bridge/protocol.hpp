// The loopback bridge's wire protocol, shared by every front end of the program.
//
// HTTP (127.0.0.1 only; every request must carry Host 127.0.0.1:PORT, localhost:PORT or
// [::1]:PORT, otherwise 403):
//   GET  /<path>          the packaged front end (no cookie needed: it holds no secret);
//                          an Origin header, when present, must be the bridge's own (403)
//   POST /bridge/session  header "X-Lumora-Token: <token>" -> 204 and
//                          "Set-Cookie: lumora_session=<token>; HttpOnly; SameSite=Strict; Path=/"
//                          (a wrong or missing token: 401). The custom header forces a CORS
//                          pre-flight from any other origin, which is never answered with
//                          Access-Control-Allow-Origin.
//   GET  /bridge?window=main|copilot   WebSocket upgrade. Checked in this order: Host (403),
//                          Origin equal to http://<one of the hosts above>:PORT (403; absent
//                          or "null" is refused), the cookie (401), the window label (400).
//
// The page is opened as http://127.0.0.1:PORT/?token=<token>; it posts the token, receives
// the cookie and removes the token from its address (history.replaceState).
//
// WebSocket messages are JSON text frames, one envelope each:
//   page -> program  {"kind":"invoke","id":7,"cmd":"db_health_check","args":{}}
//                    `id` is the page's own number (0 .. 2^53-1) echoed in the reply; `args` is
//                    the command's argument object (absent: {}). `cmd` is a program command
//                    or a shell command "plugin:{component}|{command}" (shell_commands.hpp).
//   program -> page  {"kind":"reply","id":7,"ok":true,"result":<result JSON>}
//                    {"kind":"reply","id":7,"ok":false,"error":<error JSON, usually a string>}
//                    {"kind":"event","event":"refresh_lectures","id":3,"payload":<JSON>}
//                    where `id` is the registration id that "plugin:event|listen" answered.
// Anything else (not JSON, not an object, a binary frame, a bad id) closes the connection.
// Messages may be as large as kMaxMessage, 64 MiB: documents travel as base64 in arguments
// (a PDF to save, a video chunk, an audio chunk to transcribe), and the extension's own
// channels take no more. A larger message closes the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "json/value.hpp"

namespace lumora::bridge {

inline constexpr std::string_view kCookieName = "lumora_session";
inline constexpr std::string_view kTokenHeader = "X-Lumora-Token";
inline constexpr std::string_view kSessionRoute = "/bridge/session";
inline constexpr std::string_view kSocketRoute = "/bridge";
inline constexpr std::size_t kMaxMessage = 64u * 1024u * 1024u;

struct InvokeRequest {
    std::uint64_t id = 0;
    std::string cmd;
    json::Value args;  // an object unless the page sent something else
};

// Parses one page message; the error says why the connection is closed.
Result<InvokeRequest, std::string> parse_invoke(std::string_view text);

// {"kind":"invoke","id":…,"cmd":…,"args":…}; `args_json` must be valid JSON text.
std::string invoke_envelope(std::uint64_t id, std::string_view cmd, std::string_view args_json);
// `json` is the result's JSON text (ok) or the error's JSON value.
std::string reply_envelope(std::uint64_t id, bool ok, std::string_view json);
// The same envelope split around the result, so that a large result can be sent from where it
// was written: reply_head(id, ok) + json + kReplyTail == reply_envelope(id, ok, json).
std::string reply_head(std::uint64_t id, bool ok);
inline constexpr std::string_view kReplyTail = "}";
std::string event_envelope(std::string_view event, std::uint64_t registration, std::string_view payload_json);

}  // namespace lumora::bridge
