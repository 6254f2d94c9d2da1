/*
 * Decides which file a page may read and which of its bytes to send, without doing any HTTP
 * itself. The text of a path goes through percent_decode, then resolve_media_file, which follows
 * links with realpath and compares the result with the canonical roots before it looks at the
 * media type and the kind of file; the path it returns is the one to open. parse_range turns a
 * Range header and the file's size into inclusive byte positions. The functions share no changing
 * state.
 */
#include "shell/bridge/file_route.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace lumora::bridge {
namespace fs = std::filesystem;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives 0 to 15, or -1 for any other character, by which percent_decode spots a broken escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// realpath(3) of `p`; nothing with errno set when it cannot be resolved.
std::optional<std::string> real_path(const fs::path& p) {
    char* resolved = ::realpath(p.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Whether `inner` lies strictly below `root` (both canonical): `root` followed by "/".
bool strictly_inside(const std::string& inner, const std::string& root) {
    // The root "/" already ends in the separator, so the general test would look for a second one.
    if (root == "/") return inner.size() > 1 && inner.front() == '/';
    return inner.size() > root.size() + 1 && inner.compare(0, root.size(), root) == 0 && inner[root.size()] == '/';
}

// Digits only, so a sign is refused; a number above 2^64-1 makes from_chars report an error and
// gives nothing instead of a wrapped value.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string_view> media_type_for(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot in a folder name is no extension: in "/a.b/clip" the last dot stands before the last
    // slash.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    std::string ext;
    for (char c : path.substr(dot + 1)) ext += lower(c);
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type kTypes[] = {
        {"webm", "video/webm"}, {"png", "image/png"},   {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"webp", "image/webp"},
    };
    for (const auto& t : kTypes)
        if (t.ext == ext) return t.type;
    return std::nullopt;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must be there: for "%2" alone, i + 2 is 2, which equals the size.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%00" is caught too; a C string would end at that byte.
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

Result<fs::path, FileRefusal> resolve_media_file(std::string_view requested, const FileScope& scope) {
    if (requested.empty() || requested.find('\0') != std::string_view::npos) return Err{FileRefusal::BadRequest};
    fs::path path{std::string(requested)};
    if (path.is_relative()) {
        // Without a base, realpath would take the path from the process's working directory.
        if (scope.relative_base.empty()) return Err{FileRefusal::NotFound};
        path = scope.relative_base / path;
    }
    const auto resolved = real_path(path);
    // errno is read right after real_path, before another call can overwrite it.
    if (!resolved) return Err{errno == EACCES ? FileRefusal::Forbidden : FileRefusal::NotFound};

    bool inside = false;
    for (const auto& root : scope.roots) {
        if (root.empty()) continue;
        // The root is resolved too, since it may itself contain a link; one that does not exist is
        // passed over.
        const auto canonical_root = real_path(root);
        if (canonical_root && strictly_inside(*resolved, *canonical_root)) {
            inside = true;
            break;
        }
    }
    if (!inside) return Err{FileRefusal::Forbidden};
    // The type is judged by the file's real name, so a link named .png cannot serve a page.
    if (!media_type_for(*resolved)) return Err{FileRefusal::Forbidden};
    struct stat st {};
    if (::stat(resolved->c_str(), &st) != 0) return Err{FileRefusal::NotFound};
    if (!S_ISREG(st.st_mode)) return Err{FileRefusal::Forbidden};
    return fs::path(*resolved);
}

RangeAnswer parse_range(std::optional<std::string_view> header, std::uint64_t size) {
    RangeAnswer whole;
    if (!header) return whole;
    std::string_view h = trim(*header);
    constexpr std::string_view kUnit = "bytes=";
    if (h.size() < kUnit.size()) return whole;
    for (std::size_t i = 0; i < kUnit.size(); ++i)
        if (lower(h[i]) != kUnit[i]) return whole;
    h = trim(h.substr(kUnit.size()));
    if (h.find(',') != std::string_view::npos) return whole;  // several ranges: the whole file
    const auto dash = h.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view a = trim(h.substr(0, dash)), b = trim(h.substr(dash + 1));

    RangeAnswer r;
    r.kind = RangeAnswer::Kind::Partial;
    if (a.empty()) {
        // The last n bytes.
        const auto n = parse_u64(b);
        if (!n) return whole;
        if (*n == 0 || size == 0) return {RangeAnswer::Kind::Unsatisfiable, 0, 0};
        // For 2000 bytes, "bytes=-500" gives 1500 to 1999, and "bytes=-5000" gives the whole file
        // from 0.
        r.first = *n >= size ? 0 : size - *n;
        r.last = size - 1;
        return r;
    }
    const auto first = parse_u64(a);
    if (!first) return whole;
    std::optional<std::uint64_t> last;
    if (!b.empty()) {
        last = parse_u64(b);
        if (!last || *last < *first) return whole;
    }
    if (*first >= size) return {RangeAnswer::Kind::Unsatisfiable, 0, 0};
    r.first = *first;
    // An end past the file is cut back: "bytes=100-9999" of 2000 bytes gives 100 to 1999.
    r.last = last && *last < size ? *last : size - 1;
    return r;
}

}  // namespace lumora::bridge
