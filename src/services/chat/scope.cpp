/*
 * Resolves a scope to lecture ids first, then picks one of four ways to answer: two fixed
 * sentences that need no index read, one block for a single lecture, or ranked blocks for several.
 * Both index paths format their rows through lecture_block, which also reports whether the
 * transcript was cut. Resolution and index read each take their own connection, so a lecture can
 * vanish between them; the result is then a shorter or empty context, not an error.
 */
#include "services/chat/scope.hpp"

#include <optional>
#include <type_traits>
#include <variant>

#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "platform/text/case.hpp"

namespace lumora::chat {
namespace {

// The ids of one resolution query; `values` are bound in order.
AppResult<std::vector<std::string>> query_ids(db::Pool& pool, std::string_view sql,
                                              std::initializer_list<std::string_view> values) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(sql);
    // Parameters are numbered from 1, while the columns read below are numbered from 0.
    int index = 1;
    for (auto v : values) st.bind(index++, v);
    std::vector<std::string> ids;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto id, row.get<std::optional<std::string>>(0));
        if (id) ids.push_back(std::move(*id));
        return {};
    }));
    return ids;
}

using Text = std::optional<std::string>;

// "[LECTURE: title]\n", "SUMMARY: …\n" and the transcript line cut to `cut` bytes.
std::string lecture_block(const Text& title, const Text& summary, const Text& transcript, std::string_view label,
                          std::size_t cut, bool& truncated) {
    // Only a missing title becomes "Untitled"; an empty one is kept and gives "[LECTURE: ]".
    std::string block = "[LECTURE: " + (title ? *title : std::string("Untitled")) + "]\n";
    if (summary) block += "SUMMARY: " + *summary + "\n";
    if (transcript) {
        const std::string_view kept = utf8::cut(*transcript, cut);
        // The flag is only ever raised here, so the caller must start it at false. The cut applies
        // to the transcript alone: heading, summary and label come on top of it.
        if (kept.size() < transcript->size()) truncated = true;
        block.append(label).append(kept).append("\n");
    }
    return block;
}

// Takes the row whatever the question says, since with one lecture there is nothing to rank.
AppResult<ScopeContext> one_lecture(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT title, summary, transcript, ocr_text FROM lectures_fts WHERE rowid = (SELECT rowid FROM lectures WHERE "
        "id = ?)");
    st.bind(1, id);
    LUMORA_TRY(auto row, (st.first_row<Text, Text, Text, Text>()));
    ScopeContext context;
    // An id with no lecture or no index row gives an empty text and no ids, and still counts as
    // success. A lecture scope reaches this point with its id unchecked.
    if (!row) return context;
    const auto& [title, summary, transcript, ocr_text] = *row;
    (void)ocr_text;
    context.text = lecture_block(title, summary, transcript, "TRANSCRIPT EXCERPT: ", kContextBudget, context.truncated);
    context.lecture_ids.push_back(id);
    return context;
}

// With search words, lectures that match none of them drop out, so the text can be empty although
// ids were given. Without words the plain statement is needed, because FTS5 rejects an empty MATCH
// expression. Duplicate ids have no effect here, as IN only tests membership.
AppResult<ScopeContext> several_lectures(db::Pool& pool, const std::vector<std::string>& ids,
                                         const std::string& expression) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The ids travel as one JSON array, however many there are (no host-parameter limit).
    auto st =
        expression.empty()
            ? conn->prepare(
                  "SELECT l.id, f.title, f.summary, f.transcript FROM lectures_fts f JOIN lectures l ON l.rowid = "
                  "f.rowid WHERE l.id IN (SELECT value FROM json_each(?1)) LIMIT 20")
            : conn->prepare(
                  "SELECT l.id, f.title, f.summary, f.transcript FROM lectures_fts f JOIN lectures l ON l.rowid = "
                  "f.rowid WHERE l.id IN (SELECT value FROM json_each(?1)) AND lectures_fts MATCH ?2 ORDER BY "
                  "f.rank LIMIT 20");
    st.bind(1, json::to_json(ids));
    // The second parameter exists only in the MATCH statement, so this condition must stay the
    // same as the one that chose the statement.
    if (!expression.empty()) st.bind(2, expression);

    ScopeContext context;
    bool full = false;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        // Once a block has been refused, the remaining rows are passed over, even a short one that
        // would fit, so the text holds an unbroken run of the best rows.
        if (full) return {};
        LUMORA_TRY(auto r, (row.read<Text, Text, Text, Text>()));
        auto& [id, title, summary, transcript] = r;
        bool cut = false;
        std::string block =
            lecture_block(title, summary, transcript, "RELEVANT TRANSCRIPT EXCERPT: ", kTranscriptCut, cut);
        block += "\n";
        if (cut) context.truncated = true;
        // The blank line added above counts too, and a text of exactly 100,000 bytes still fits.
        // With blocks of 30,050 bytes, three make 90,150 and the fourth would reach 120,200, so it
        // is left out.
        if (context.text.size() + block.size() > kContextBudget) {
            context.truncated = true;
            full = true;
            return {};
        }
        context.text += block;
        context.lecture_ids.push_back(id ? std::move(*id) : std::string());
        return {};
    }));
    return context;
}

}  // namespace

AppResult<std::vector<std::string>> resolve_scope_lecture_ids(db::Pool& pool, const args::ChatScope& scope) {
    // The branch is chosen at compile time from the alternative's type. The last one takes
    // whatever is not named before it, so a new kind of scope without its own branch would resolve
    // to every live lecture.
    return std::visit(
        [&](const auto& s) -> AppResult<std::vector<std::string>> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, args::scope::Lecture>) {
                return std::vector<std::string>{s.value};
            } else if constexpr (std::is_same_v<S, args::scope::MultiLecture>) {
                return s.value;
            } else if constexpr (std::is_same_v<S, args::scope::Folder>) {
                // The folder id is bound twice, once for each placeholder.
                return query_ids(pool,
                                 "SELECT id FROM lectures WHERE (folder_id = ? OR folder_id IN (SELECT id FROM folders "
                                 "WHERE parent_id = ?)) AND deleted_at IS NULL",
                                 {s.value, s.value});
            } else if constexpr (std::is_same_v<S, args::scope::Subject>) {
                return query_ids(pool, "SELECT id FROM lectures WHERE subject = ? AND deleted_at IS NULL", {s.value});
            } else if constexpr (std::is_same_v<S, args::scope::Semester>) {
                return query_ids(pool, "SELECT id FROM lectures WHERE semester = ? AND deleted_at IS NULL", {s.value});
            } else {
                return query_ids(pool, "SELECT id FROM lectures WHERE deleted_at IS NULL", {});
            }
        },
        scope.value);
}

bool is_count_question(std::string_view question) {
    return text::to_lower(question).find("how many lectures") != std::string::npos;
}

AppResult<ScopeContext> build_scope_context(db::Pool& pool, const args::ChatScope& scope, std::string_view question) {
    LUMORA_TRY(auto ids, resolve_scope_lecture_ids(pool, scope));
    if (ids.empty()) return ScopeContext{std::string(kEmptyScopeText), {}, false};
    // The check is a substring test, so "How many lectures cover heaps?" also gets the size of the
    // whole scope. Duplicate ids of a multi-lecture scope are counted as given. Braced
    // initialisers run left to right, so the size is read before the ids are moved.
    if (is_count_question(question))
        return ScopeContext{"There are " + std::to_string(ids.size()) + " lectures in this scope.", std::move(ids),
                            false};
    const std::string expression = search_expression(question);
    if (ids.size() == 1) return one_lecture(pool, ids.front());
    return several_lectures(pool, ids, expression);
}

}  // namespace lumora::chat
