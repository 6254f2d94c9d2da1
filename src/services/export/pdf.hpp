// The one-page PDF of the lecture export, written with libharu: PDF 1.3, one A4 page in one
// optional-content layer "Layer 1", the base-14 font Helvetica (not embedded) with
// WinAnsiEncoding, and up to five single-line texts (no wrapping, no second page):
//
//   text                                   size  x mm  y mm  when
//   the title                              18    20    277   always (also when empty)
//   "Summary:"                             12    20    260   a summary exists
//   the summary, cut to 500 bytes          9     20    252   a summary exists
//   "Transcript:"                          12    20    230   the transcript is not empty
//   the transcript, cut to 1,000 bytes     9     20    222   the transcript is not empty
//
// Cuts fall on character boundaries. The document information's title is the lecture title
// (UTF-16 when it is not ASCII, so every character survives there).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::exports {

struct LecturePdf {
    std::string title;
    std::optional<std::string> summary;
    std::string transcript;
};

// The PDF file's bytes, or Internal with the writer's error ("PDF writer error 0x{code}
// (detail {n})").
AppResult<std::string> render_lecture_pdf(const LecturePdf& lecture);

// `text` (UTF-8) in WinAnsiEncoding: each character as the lowest code whose glyph it is,
// characters the table lacks dropped (every control character, the no-break space U+00A0 and
// the soft hyphen U+00AD among them: the table's codes A0 and AD show the glyphs space and
// hyphen). Invalid UTF-8 bytes are dropped too.
std::string to_win_ansi(std::string_view text);

}  // namespace lumora::exports
