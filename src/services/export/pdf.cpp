/*
 * Draws a lecture's title, summary and transcript on a single A4 page with libharu and returns the
 * PDF as bytes in memory. Each call builds its own Document, which goes through the steps in a
 * fixed order: information title, page, font, layer, marked content, saving. libharu reports
 * errors to a callback that notes them in the Document, while every step checks return values and
 * stops at the first failure. Page text passes through to_win_ansi, because the font knows only
 * that one-byte encoding.
 */
#include "services/export/pdf.hpp"

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <cstdio>
#include <vector>

#include "core/utf8.hpp"

namespace lumora::exports {
namespace {

// 72 points per inch over 25.4 mm, so the page's 210 mm become about 595.28 points.
constexpr float kPointsPerMm = 2.834646f;
constexpr float kPageWidthMm = 210.0f, kPageHeightMm = 297.0f;
// Limits in bytes, not characters: a transcript of two-byte letters shows at most 500 of them.
constexpr std::size_t kSummaryBytes = 500, kTranscriptBytes = 1000;

// Windows-1252's characters at 0x80-0x9F (0: no character), which WinAnsiEncoding shares.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Answers -1 for a character without a code. Line feeds and other controls are among them, so a
// text is drawn as one line.
int win_ansi_code(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return static_cast<int>(c);
    // 0xA0 and 0xAD show the glyphs space and hyphen, which already have 0x20 and 0x2D.
    if (c >= 0xA1 && c <= 0xFF && c != 0xAD) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i) {
        // The slot number gives the code: U+2019 sits at index 18 and becomes 0x92. The test for 0
        // keeps U+0000 from matching an unused slot and coming out as 0x81.
        if (kHigh[i] != 0 && kHigh[i] == c) return 0x80 + i;
    }
    return -1;
}

// Records libharu's first error instead of jumping out; every call after it is checked by
// its return value.
struct ErrorState {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
};

void on_error(HPDF_STATUS code, HPDF_STATUS detail, void* user) {
    auto* state = static_cast<ErrorState*>(user);
    // Later errors are often only consequences of the first, so they don't overwrite it.
    if (state->code == HPDF_OK) {
        state->code = code;
        state->detail = detail;
    }
}

// `fallback` stands in when a step failed without libharu having reported a code. The longest text
// has 47 characters and fits the buffer.
std::string error_text(const ErrorState& e, HPDF_STATUS fallback) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "PDF writer error 0x%04X (detail %u)",
                  static_cast<unsigned>(e.code ? e.code : fallback), static_cast<unsigned>(e.detail));
    return buf;
}

// The UTF-16BE form of `text` with its byte-order mark (PDF text strings beyond ASCII).
std::vector<HPDF_BYTE> utf16_text(std::string_view text) {
    const std::string valid = utf8::lossy(text);
    // The mark FE FF tells a PDF reader that big-endian UTF-16 follows rather than one-byte text.
    std::vector<HPDF_BYTE> out = {0xFE, 0xFF};
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<HPDF_BYTE>(u >> 8));
        out.push_back(static_cast<HPDF_BYTE>(u & 0xFF));
    };
    std::size_t i = 0;
    while (i < valid.size()) {
        const char32_t c = utf8::decode(valid, i);
        // Characters beyond 16 bits become a surrogate pair: for U+1F600, v is 0xF600, its upper
        // bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        if (c >= 0x10000) {
            const std::uint32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

bool is_ascii(std::string_view s) {
    for (char c : s) {
        // The cast matters where char is signed; bytes from 0x80 up would be negative there and
        // pass as ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

class Document {
public:
    Document() : pdf_(HPDF_New(on_error, &error_)) {}
    ~Document() {
        if (pdf_) HPDF_Free(pdf_);
    }
    // A copy would free the same document twice, and libharu holds the address of this object's
    // error_.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Meant for one call per Document, since it adds a page and a layer to pdf_ each time.
    AppResult<std::string> render(const LecturePdf& lecture) {
        if (!pdf_) return Err{AppError::internal(error_text(error_, HPDF_FAILD_TO_ALLOC_MEM))};
        if (!set_title(lecture.title)) return fail();
        HPDF_Page page = HPDF_AddPage(pdf_);
        if (!page || HPDF_Page_SetWidth(page, kPageWidthMm * kPointsPerMm) != HPDF_OK ||
            HPDF_Page_SetHeight(page, kPageHeightMm * kPointsPerMm) != HPDF_OK)
            return fail();
        font_ = HPDF_GetFont(pdf_, "Helvetica", "WinAnsiEncoding");
        if (!font_ || !add_layer(page)) return fail();

        // The page's own content stream. Operators written straight to it land between those that
        // libharu's page functions produce.
        HPDF_Stream content = static_cast<HPDF_PageAttr>(page->attr)->stream;
        // Opens the marked content that puts all text on the layer. "OC1" must equal the key
        // add_layer enters in the page's resources, and the EMC below must close it.
        if (HPDF_Stream_WriteStr(content, "/OC /OC1 BDC\012") != HPDF_OK) return fail();
        // Heights are measured from the bottom edge: 277 mm on a 297 mm page is 20 mm below the
        // top. The positions are fixed, so without a summary its space stays blank and the
        // transcript doesn't move up.
        bool ok = text(page, lecture.title, 18, 20, 277);
        if (lecture.summary) {
            ok = ok && text(page, "Summary:", 12, 20, 260) &&
                 text(page, utf8::cut(*lecture.summary, kSummaryBytes), 9, 20, 252);
        }
        if (!lecture.transcript.empty()) {
            ok = ok && text(page, "Transcript:", 12, 20, 230) &&
                 text(page, utf8::cut(lecture.transcript, kTranscriptBytes), 9, 20, 222);
        }
        if (!ok || HPDF_Stream_WriteStr(content, "EMC\012") != HPDF_OK) return fail();
        return save();
    }

private:
    AppResult<std::string> fail() const { return Err{AppError::internal(error_text(error_, HPDF_INVALID_OBJECT))}; }

    // The document information's Title. libharu writes UTF-8 there byte for byte, so a title
    // beyond ASCII is replaced by a UTF-16 string of its own.
    bool set_title(const std::string& title) {
        // A title with a NUL takes the UTF-16 way too, since c_str() would end at it.
        const bool ascii = is_ascii(title) && title.find('\0') == std::string::npos;
        // Needed for a title beyond ASCII as well: the call makes libharu create the information
        // dictionary, so pdf_->info exists when the entry is replaced below.
        if (HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, ascii ? title.c_str() : "") != HPDF_OK) return false;
        if (ascii) return true;
        const auto bytes = utf16_text(title);
        HPDF_Binary value =
            HPDF_Binary_New(pdf_->mmgr, const_cast<HPDF_BYTE*>(bytes.data()), static_cast<HPDF_UINT>(bytes.size()));
        return value && HPDF_Dict_Add(pdf_->info, "Title", value) == HPDF_OK;
    }

    // One optional-content group "Layer 1", listed in the catalog and named OC1 in the page's
    // resources; the page's content is marked with it.
    bool add_layer(HPDF_Page page) {
        HPDF_MMgr mmgr = pdf_->mmgr;
        HPDF_Dict ocg = HPDF_Dict_New(mmgr);
        // Registering the group in the cross-reference table makes it an indirect object. The
        // three places that name it below then refer to one and the same group instead of each
        // containing it.
        if (!ocg || HPDF_Xref_Add(pdf_->xref, ocg) != HPDF_OK) return false;
        HPDF_String name = HPDF_String_New(mmgr, "Layer 1", nullptr);
        if (!name || HPDF_Dict_AddName(ocg, "Type", "OCG") != HPDF_OK || HPDF_Dict_Add(ocg, "Name", name) != HPDF_OK)
            return false;

        HPDF_Array ocgs = HPDF_Array_New(mmgr);
        HPDF_Array order = HPDF_Array_New(mmgr);
        HPDF_Dict defaults = HPDF_Dict_New(mmgr);
        HPDF_Dict properties = HPDF_Dict_New(mmgr);
        if (!ocgs || !order || !defaults || !properties) return false;
        // "OCGs" declares the group to the document, and "Order" in the default configuration "D"
        // makes it appear in a viewer's list of layers.
        if (HPDF_Array_Add(ocgs, ocg) != HPDF_OK || HPDF_Array_Add(order, ocg) != HPDF_OK ||
            HPDF_Dict_Add(defaults, "Order", order) != HPDF_OK || HPDF_Dict_Add(properties, "OCGs", ocgs) != HPDF_OK ||
            HPDF_Dict_Add(properties, "D", defaults) != HPDF_OK ||
            HPDF_Dict_Add(pdf_->catalog, "OCProperties", properties) != HPDF_OK)
            return false;

        auto resources = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(page, "Resources", HPDF_OCLASS_DICT));
        HPDF_Dict page_props = HPDF_Dict_New(mmgr);
        return resources && page_props && HPDF_Dict_Add(page_props, "OC1", ocg) == HPDF_OK &&
               HPDF_Dict_Add(resources, "Properties", page_props) == HPDF_OK;
    }

    // Each text gets a text object of its own, which resets the position to the page's origin.
    // Within a shared one the moves would add up, and the second text would land far from its
    // place.
    bool text(HPDF_Page page, std::string_view utf8_text, float size, float x_mm, float y_mm) {
        // No code below 0x20 is produced, so the result holds no NUL and c_str() passes on all of
        // it.
        const std::string encoded = to_win_ansi(utf8_text);
        if (HPDF_Page_BeginText(page) != HPDF_OK || HPDF_Page_SetFontAndSize(page, font_, size) != HPDF_OK ||
            HPDF_Page_MoveTextPos(page, x_mm * kPointsPerMm, y_mm * kPointsPerMm) != HPDF_OK)
            return false;
        // libharu writes no show operator for an empty text; the text object still shows one.
        const HPDF_STATUS shown =
            encoded.empty() ? HPDF_Stream_WriteStr(static_cast<HPDF_PageAttr>(page->attr)->stream, "() Tj\012")
                            : HPDF_Page_ShowText(page, encoded.c_str());
        return shown == HPDF_OK && HPDF_Page_EndText(page) == HPDF_OK;
    }

    AppResult<std::string> save() {
        if (HPDF_SaveToStream(pdf_) != HPDF_OK) return fail();
        std::string bytes(HPDF_GetStreamSize(pdf_), '\0');
        // Goes in as the room in the buffer and comes back as the number of bytes read.
        HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
        const HPDF_STATUS read = HPDF_ReadFromStream(pdf_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        // HPDF_STREAM_EOF only says that the stream's end was reached, so the bytes read up to
        // there count.
        if (read != HPDF_OK && read != HPDF_STREAM_EOF) return fail();
        bytes.resize(size);
        return AppResult<std::string>(std::in_place, std::move(bytes));
    }

    // Has to be declared before pdf_: members are initialized in this order, and HPDF_New may
    // already report an error into it.
    ErrorState error_;
    HPDF_Doc pdf_;
    HPDF_Font font_ = nullptr;
};

}  // namespace

// Characters without a code are left out, not replaced: "Ł 5€" becomes a blank, "5" and the byte
// 0x80. Invalid input bytes vanish too, as U+FFFD has no code either.
std::string to_win_ansi(std::string_view text) {
    const std::string valid = utf8::lossy(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const int code = win_ansi_code(utf8::decode(valid, i));
        if (code >= 0) out.push_back(static_cast<char>(code));
    }
    return out;
}

AppResult<std::string> render_lecture_pdf(const LecturePdf& lecture) {
    Document doc;
    return doc.render(lecture);
}

}  // namespace lumora::exports
