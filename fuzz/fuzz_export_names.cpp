// The names and texts exports build from stored data, as properties: file names are one path
// component of at most 200 bytes of valid UTF-8; the YAML quoting reads back (by the YAML
// rules for double-quoted scalars) as the text itself and holds nothing that could end the
// scalar or the line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "services/export/names.hpp"

namespace {

using namespace lumora;

void check_file_name(std::string_view name) {
    if (name.size() > exports::kMaxFileNameBytes || name.empty() || name == "." || name == "..") std::abort();
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) std::abort();
    if (!utf8::is_valid(name)) std::abort();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    std::abort();
}

// A YAML double-quoted scalar read back with the escapes the quoting uses; anything else
// (a raw control, a line break, an unescaped quote) is a failure.
std::string yaml_unquote(std::string_view q) {
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') std::abort();
    const std::string_view body = q.substr(1, q.size() - 2);
    std::string out;
    std::size_t i = 0;
    while (i < body.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::decode(body, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF ||
            c == '"')
            std::abort();
        if (c != '\\') {
            out.append(body, start, i - start);
            continue;
        }
        if (i >= body.size()) std::abort();
        const char e = body[i++];
        int digits = 0;
        switch (e) {
            case '\\': out += '\\'; continue;
            case '"': out += '"'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'x': digits = 2; break;
            case 'u': digits = 4; break;
            default: std::abort();
        }
        if (body.size() - i < static_cast<std::size_t>(digits)) std::abort();
        char32_t v = 0;
        for (int k = 0; k < digits; ++k) v = v * 16 + static_cast<char32_t>(hex_value(body[i++]));
        utf8::append_code_point(out, v);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\xFF');
    const std::string_view first = input.substr(0, cut);
    const std::string_view second = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

    const auto meeting = exports::meeting_file_name(first, second);
    const bool has_nul = first.find('\0') != std::string_view::npos || second.find('\0') != std::string_view::npos;
    if (meeting.has_value() == has_nul) std::abort();
    if (meeting) check_file_name(*meeting);
    check_file_name(exports::lecture_file_name(input));
    if (const auto shot = exports::screenshot_file_name(input)) {
        if (shot->empty() || *shot == "." || *shot == ".." || shot->find('/') != std::string::npos) std::abort();
    }

    const std::string quoted = exports::yaml_quoted(input);
    if (quoted.find('\n') != std::string::npos || yaml_unquote(quoted) != utf8::lossy(input)) std::abort();
    const std::string date = exports::yaml_date(input);
    if (date.find('\n') != std::string::npos) std::abort();
    if (!date.empty() && date.front() == '"' && yaml_unquote(date) != utf8::lossy(input)) std::abort();
    return 0;
}
