// The texts that exports build from stored data: HTML escaping, the YAML front matter's
// quoting, and the file names made from titles, dates and screenshot paths. Pure functions of
// their input (no file-system access), so the fuzz targets check them as properties.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::exports {

// "&" → "&amp;", then "<" → "&lt;", ">" → "&gt;", "\"" → "&quot;"; the single quote and
// everything else stay as they are (so "&lt;" comes out as "&amp;lt;").
std::string html_escape(std::string_view text);

// The four fixed pieces of a page around its escaped title (in <title> and in the heading) and
// its escaped body: head + title + after_title + title + after_heading + body + tail.
struct PageFrame {
    std::string_view head, after_title, after_heading, tail;
};
std::string framed_page(const PageFrame& frame, std::string_view title, std::string_view body);

// `text` as a YAML double-quoted scalar, quotes included: "\\" and "\"" are escaped, then
// line feed, carriage return and tab as \n, \r and \t, the other C0 controls, DEL and the C1
// controls as \xNN, and U+2028, U+2029, U+FFFE and U+FFFF as \uNNNN. Invalid UTF-8 becomes
// U+FFFD. A YAML reader gives back exactly the (repaired) text; nothing in it can end the
// scalar or the line.
std::string yaml_quoted(std::string_view text);

// A date-time text as the value of a front-matter key: as it stands when it holds only digits,
// blanks and "-:.+TZ", otherwise yaml_quoted.
std::string yaml_date(std::string_view text);

// Built file names are at most this many bytes; the title is cut (on a character boundary)
// to fit.
inline constexpr std::size_t kMaxFileNameBytes = 200;

// The meeting export's "{date} - {title}.md", or "{date} - {title} ({copy}).md" for a copy
// above 1 (another meeting's file has the first name): the date is `created_at` up to its
// first "T" (all of it without one); in both parts every "/", "\\" and ":" becomes "-", and
// control characters (C0, DEL, C1) and bidirectional formatting characters (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) are dropped. Invalid UTF-8 becomes U+FFFD. None
// when either part holds a NUL.
std::optional<std::string> meeting_file_name(std::string_view created_at, std::string_view title,
                                             unsigned copy = 1);

// The job worker's "{title}.md": every character of the title that is neither a Unicode
// letter or digit (alphabetic or numeric) nor "-" nor a blank becomes "_" (a NUL too; an
// invalid UTF-8 byte counts as one character).
std::string lecture_file_name(std::string_view title);

// The file name of a stored screenshot path: trailing separators and "." components are
// dropped and the last component taken. None when that is "", "." or "..", or when the path
// holds a NUL; such a screenshot is neither copied nor linked.
std::optional<std::string> screenshot_file_name(std::string_view stored_path);

}  // namespace lumora::exports
