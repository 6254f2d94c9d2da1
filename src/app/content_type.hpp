// Content types of the packaged front end's files, by extension. Shared by the build step
// that packages the files and the program that serves them.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace lumora::app {

// Takes the text after the last dot of a path, lower-cases it and looks it up in a fixed table, so
// "img/Logo.PNG" gives "png" and then "image/png". Whatever the table lacks becomes
// "application/octet-stream". The result views a string literal, so it stays valid after `path` is
// gone.
inline std::string_view content_type_for(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has its dot at 2 and its
    // slash at 4.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},          {"svg", "image/svg+xml"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},       {"ico", "image/x-icon"},
        {"json", "application/json"}, {"wasm", "application/wasm"}, {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},          {"txt", "text/plain"},
        {"map", "application/json"},
    };
    for (const auto& t : kTypes)
        if (t.ext == ext) return t.type;
    return "application/octet-stream";
}

}  // namespace lumora::app
