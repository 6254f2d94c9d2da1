/*
 * Computes the addresses, scripts and yes-or-no decisions that a window needs for its pages, as
 * functions that keep no state; only download_destination() looks at the file system. is_app_uri()
 * is the base test that request paths, navigation and media permission all build on. page_script()
 * fills a template with the window's settings and installs the page's `__LUMORA__` object.
 * event_script() later calls that object, and does nothing in a page that lacks it.
 */
#include "shell/gtk/desktop_page.hpp"

#include <sys/stat.h>

#include "json/writer.hpp"

namespace lumora::platform::desktop {
namespace fs = std::filesystem;

namespace {

// substr() shortens the length to what is there, so a text shorter than the prefix compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The page script; "@CONFIG@" is replaced by its settings as one JSON object.
constexpr std::string_view kPageScript = R"JS((() => {
  "use strict";
  const config = @CONFIG@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.@CHANNEL@;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  let sink = null;
  const ipc = Object.freeze({
    label: config.label,
    post: (envelope) => post({ key: config.key, message: envelope }).then((text) => JSON.parse(text)),
    onEvent: (fn) => { sink = fn; },
    deliver: (text) => { if (sink) sink(JSON.parse(text)); },
    fileUrl: (path) => config.files + "/file?path=" + encodeURIComponent(path) + "&key=" + config.fileKey,
  });
  Object.defineProperty(window, "__LUMORA__", { value: ipc });

  // Links that leave the program open in the desktop's own handler, never in the window.
  const external = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link || typeof link.href !== "string" || link.href === "") return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!external.includes(url.protocol)) return;
    event.preventDefault();
    ipc.post({ kind: "invoke", id: 0, cmd: "plugin:opener|open_url", args: { url: url.href } }).catch(() => {});
  });
})();
)JS";

// Replaces the first occurrence only, which is enough because each placeholder stands once in the
// template. A missing one leaves the text unchanged.
void replace(std::string& text, std::string_view what, std::string_view with) {
    const auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

// Cuts at the last slash of either kind: "a\b/c.txt" becomes "c.txt", and "docs/" leaves nothing
// and becomes "download".
std::string clean_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested = suggested.substr(slash + 1);
    std::string name;
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative, hence
    // below 0x20, and turn into underscores.
    for (char c : suggested) name += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '_' : c;
    if (name.empty() || name == "." || name == "..") name = "download";
    return name;
}

// lstat() does not follow links, so a link whose target is gone still counts as taken.
bool taken(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string page_address(std::string_view page) {
    std::string out(kAppOrigin);
    if (page == "index.html" || page == "/index.html" || page.empty()) return out + "/";
    if (page.front() != '/') out += '/';
    out += page;
    return out;
}

bool is_app_uri(std::string_view uri) {
    if (!starts_with(uri, kAppOrigin)) return false;
    const std::string_view rest = uri.substr(kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string app_request_path(std::string_view uri) {
    if (!is_app_uri(uri)) return "/";
    std::string_view rest = uri.substr(kAppOrigin.size());
    rest = rest.substr(0, rest.find('#'));
    if (rest.empty() || rest.front() != '/') return "/" + std::string(rest);
    return std::string(rest);
}

bool navigation_allowed(std::string_view uri) {
    if (is_app_uri(uri)) return true;
    // The two about: addresses must match exactly, while for blob: and data: the scheme alone
    // decides.
    return uri == "about:blank" || uri == "about:srcdoc" || starts_with(uri, "blob:") || starts_with(uri, "data:");
}

std::string page_script(std::string_view label, std::string_view key, std::uint16_t bridge_port,
                        std::string_view file_key) {
    std::string config = "{\"label\":";
    // Quoting keeps a quote or backslash in a value inside its string; the finished object is also
    // a valid script expression.
    json::append_quoted(config, label);
    config += ",\"key\":";
    json::append_quoted(config, key);
    config += ",\"files\":";
    json::append_quoted(config, "http://127.0.0.1:" + std::to_string(bridge_port));
    config += ",\"fileKey\":";
    json::append_quoted(config, file_key);
    config += '}';
    std::string script(kPageScript);
    replace(script, "@CONFIG@", config);
    replace(script, "@CHANNEL@", kChannel);
    return script;
}

std::string event_script(std::string_view envelope_json) {
    std::string script = "window.__LUMORA__ && window.__LUMORA__.deliver(";
    // The envelope is JSON already and is quoted once more: {"id":1} travels as "{\"id\":1}", and
    // deliver() parses it back.
    json::append_quoted(script, envelope_json);
    script += ");";
    return script;
}

bool media_permission_allowed(std::string_view page_uri, bool display_capture) {
    return !display_capture && is_app_uri(page_uri);
}

fs::path download_destination(const fs::path& folder, std::string_view suggested) {
    const std::string name = clean_name(suggested);
    fs::path candidate = folder / name;
    if (!taken(candidate)) return candidate;
    // "report.final.pdf" -> "report.final (1).pdf"; a leading dot is part of the stem.
    const auto dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : "";
    // Takes the lowest free number: with "a.txt" and "a (1).txt" present, the result is "a
    // (2).txt".
    for (int n = 1;; ++n) {
        candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace lumora::platform::desktop
