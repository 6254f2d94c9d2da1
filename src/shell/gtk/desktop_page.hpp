// The rules of the desktop windows' pages that need no toolkit: the application origin and
// its addresses, which navigations a window follows, the script every page starts with
// (the command channel, event delivery, media addresses and the link interception), the
// script that hands an event to a page, the media permission and the download names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform::desktop {

// The pages' own scheme, registered secure and CORS-enabled; apart from "lumora:", the
// deep-link scheme that starts the program.
inline constexpr std::string_view kAppScheme = "lumora-app";
inline constexpr std::string_view kAppOrigin = "lumora-app://localhost";
// The name of the script-message channel the pages post to.
inline constexpr std::string_view kChannel = "lumora";

// The address of a configured page: "index.html" (the entry page) is the origin's root, so
// the router sees "/"; a route such as "/copilot" is taken as it stands.
std::string page_address(std::string_view page);

// Whether `uri` is on the application origin (exactly "lumora-app://localhost", then "/",
// "?", "#" or nothing).
bool is_app_uri(std::string_view uri);

// The request path of an application address: "lumora-app://localhost/a/b?q" -> "/a/b?q".
std::string app_request_path(std::string_view uri);

// Whether a window follows a navigation to `uri`: its own origin, and the documents a page
// makes for its frames (about:blank, about:srcdoc, blob: and data:). Anything else is
// refused in the window.
bool navigation_allowed(std::string_view uri);

// The script every page of a window starts with (top frame, document start). It defines
// window.__LUMORA__ (not writable):
//   label                the window's label
//   post(envelope)       sends an invoke envelope ({kind, id, cmd, args}) with the per-launch
//                        key and resolves with the reply envelope
//   onEvent(fn)          fn receives every event envelope ({kind, event, id, payload})
//   deliver(text)        used by the program to hand over one event envelope (JSON text)
//   fileUrl(path)        the loopback address of a media file for <img> and <video>
// and a document-level click listener that hands link clicks with the primary button (no
// Meta or Alt, not already handled by the page) on links whose target is "_blank" (or made
// with Ctrl or Shift) and whose scheme is http, https, mailto or tel to
// "plugin:opener|open_url". The key lives in the script's closure: another frame cannot
// read it, and messages without it are refused.
std::string page_script(std::string_view label, std::string_view key, std::uint16_t bridge_port,
                        std::string_view file_key);

// The script that delivers one event envelope to a page: the envelope's JSON text as a
// JSON string literal, parsed by the page (never spliced in as code).
std::string event_script(std::string_view envelope_json);

// Microphone and camera requests are granted to the application's own pages only; screen
// capture never.
bool media_permission_allowed(std::string_view page_uri, bool display_capture);

// Where a download lands: the suggested name without any folder part (control characters
// replaced, "download" for an empty, "." or ".." name) in `folder`; when that name is
// taken, "name (1).ext", "name (2).ext", … so nothing is overwritten.
std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view suggested);

}  // namespace lumora::platform::desktop
