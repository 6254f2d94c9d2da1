// The chat context's text rules on arbitrary input. The first byte picks the check:
//   even: the search expression of a question (the rest, when it is valid UTF-8 as every
//         question decoded from JSON is) must be a list of quoted phrases joined by " OR "
//         that an FTS5 MATCH over a table with the lecture index's columns accepts; only a
//         question holding U+0000 may fail there.
//   odd:  the UTF-8 byte cut of the rest at a limit taken from the next two bytes must give a
//         prefix of at most that many bytes, at most three bytes shorter, valid whenever the
//         input was.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "services/chat/search_words.hpp"

namespace {

using namespace lumora;

void require(bool ok) {
    if (!ok) std::abort();
}

sqlite3* index_db() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        require(sqlite3_open(":memory:", &d) == SQLITE_OK);
        require(
            sqlite3_exec(d,
                         "CREATE VIRTUAL TABLE lectures_fts USING fts5(title, transcript, summary, ocr_text, notes, "
                         "tags_flat);"
                         "INSERT INTO lectures_fts (title, transcript) VALUES ('Fourier series', 'waves and NOT "
                         "operators'), ('Cell division', 'mitosis');",
                         nullptr, nullptr, nullptr) == SQLITE_OK);
        return d;
    }();
    return db;
}

void check_expression(std::string_view question) {
    if (!utf8::is_valid(question)) return;
    const std::string expression = chat::search_expression(question);
    // Each word: a quote, no quote and no white space inside, a quote.
    std::size_t at = 0;
    while (at < expression.size()) {
        const std::size_t end = expression.find(" OR ", at);
        const std::string_view term =
            std::string_view(expression).substr(at, end == std::string::npos ? std::string::npos : end - at);
        require(term.size() >= 2 + chat::kShortestSearchWord && term.front() == '"' && term.back() == '"');
        const std::string_view inner = term.substr(1, term.size() - 2);
        require(inner.find('"') == std::string_view::npos);
        for (std::size_t i = 0; i < inner.size();) require(!text::is_white_space(utf8::decode(inner, i)));
        if (end == std::string::npos) break;
        at = end + 4;
    }
    if (expression.empty()) return;

    sqlite3_stmt* st = nullptr;
    require(sqlite3_prepare_v2(index_db(), "SELECT rowid FROM lectures_fts WHERE lectures_fts MATCH ? ORDER BY rank",
                               -1, &st, nullptr) == SQLITE_OK);
    sqlite3_bind_text(st, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    sqlite3_finalize(st);
    require(rc == SQLITE_DONE || question.find('\0') != std::string_view::npos);
}

void check_cut(std::string_view input) {
    if (input.size() < 2) return;
    const std::size_t limit = static_cast<unsigned char>(input[0]) | (static_cast<unsigned char>(input[1]) << 8);
    const std::string_view text = input.substr(2);
    const std::string_view kept = utf8::cut(text, limit);
    require(kept.data() == text.data() && kept.size() <= limit && kept.size() <= text.size());
    if (text.size() <= limit)
        require(kept.size() == text.size());
    else
        require(kept.size() + 3 >= limit);
    if (utf8::is_valid(text)) require(utf8::is_valid(kept));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        check_expression(rest);
    else
        check_cut(rest);
    return 0;
}
