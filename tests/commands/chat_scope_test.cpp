// Scope resolution and the scope context: resolution per variant (through the command), the
// context's fixed answers, one-lecture and several-lecture blocks, ranking, the byte cuts and
// the budget, and the command's unprefixed database error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "services/chat/scope.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using Ids = std::vector<std::string>;
using Text = std::optional<std::string>;

// The three scope builders stand for the variants these tests pass straight to the context
// builder. Scopes sent through the command are written as JSON instead, so the spelling of a scope
// on the wire is covered by the resolution tests.
args::ChatScope one_lecture(std::string id) { return {args::scope::Lecture{std::move(id)}}; }
args::ChatScope multi(Ids ids) { return {args::scope::MultiLecture{std::move(ids)}}; }
args::ChatScope folder(std::string id) { return {args::scope::Folder{std::move(id)}}; }

// Appends the piece as raw bytes, so the result is piece.size() * times bytes long and not that
// many characters. The cut tests count on this: 75,000 times a two-byte letter gives 150,000
// bytes.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Works on two tables that must agree: lectures, and the search index lectures_fts, joined by
// rowid. A test calls put first, because the trigger then creates the index row that index and
// index_title update. An UPDATE that finds no row still succeeds in SQL, so calling them before
// put would change nothing and report no failure.
class ChatScopeTest : public test::DbCommandTest {
protected:
    // A lecture row with the given filing; the triggers give it an index row with its title.
    void put(const std::string& id, std::string_view title = "Lecture", Text folder = {}, Text subject = {},
             Text semester = {}, bool deleted = false) {
        auto conn = pool().acquire().value();
        auto st = conn->prepare(
            "INSERT INTO lectures (id, title, duration_ms, source, folder_id, subject, semester, deleted_at) "
            "VALUES (?, ?, 1000, 'extension', ?, ?, ?, ?)");
        st.bind(1, id).bind(2, title).bind(3, folder).bind(4, subject).bind(5, semester);
        // Here a non-NULL deleted_at is what makes a row trashed; the tests do not depend on the
        // moment it holds.
        st.bind(6, deleted ? std::optional<std::int64_t>(1700000000000) : std::nullopt);
        ASSERT_TRUE(st.execute().ok()) << id;
    }
    // The index columns no trigger writes (and a title of the index's own, NULL included).
    void index(const std::string& id, Text summary, Text transcript) {
        auto conn = pool().acquire().value();
        auto st = conn->prepare(
            "UPDATE lectures_fts SET summary = ?, transcript = ? WHERE rowid = (SELECT rowid FROM lectures WHERE id = "
            "?)");
        st.bind(1, summary).bind(2, transcript).bind(3, id);
        ASSERT_TRUE(st.execute().ok()) << id;
    }
    // Changes the title in the index alone; the lectures row keeps its own. That difference lets a
    // test tell which title a block shows: a lecture stored as "Untitled row" with a NULL index
    // title comes out as "[LECTURE: Untitled]".
    void index_title(const std::string& id, Text title) {
        auto conn = pool().acquire().value();
        auto st =
            conn->prepare("UPDATE lectures_fts SET title = ? WHERE rowid = (SELECT rowid FROM lectures WHERE id = ?)");
        st.bind(1, title).bind(2, id);
        ASSERT_TRUE(st.execute().ok()) << id;
    }
    void folder_row(const std::string& id, Text parent) {
        auto conn = pool().acquire().value();
        auto st = conn->prepare("INSERT INTO folders (id, name, parent_id) VALUES (?, ?, ?)");
        st.bind(1, id).bind(2, id).bind(3, parent);
        ASSERT_TRUE(st.execute().ok()) << id;
    }
    // Calls the context builder directly, without the command layer. An error is recorded as a
    // non-fatal failure and an empty context returned, so a table-driven test goes on to its
    // remaining cases.
    chat::ScopeContext context(const args::ChatScope& scope, std::string_view question) {
        auto c = chat::build_scope_context(pool(), scope, question);
        EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().display());
        return c.ok() ? *c : chat::ScopeContext{};
    }
    // The scope is spliced in as raw JSON, so a plain string variant must bring its own quotes:
    // "library" with quotes becomes {"scope":"library"}. The ids come back in the order the
    // command gave them; sorting is left to the caller.
    Ids resolved(std::string_view scope_json) {
        auto v = ok_value("resolve_scope_lectures", std::string(R"({"scope":)") + std::string(scope_json) + "}");
        Ids out;
        for (const auto& id : v) out.push_back(id.get<std::string>());
        return out;
    }
};

Ids sorted(Ids ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The rows are laid out so that each rule has a lecture that would break it. A folder takes in its
// direct children but not their children: F yields in-folder and in-child, while in-grandchild
// appears under F-child. Trashed rows are dropped by the variants that query, yet an id named
// outright is handed back unchecked, be it trashed, unknown or repeated. Subject matching is
// case-sensitive.
TEST_F(ChatScopeTest, ResolutionPerVariant) {
    folder_row("F", std::nullopt);
    folder_row("F-child", "F");
    folder_row("F-grandchild", "F-child");
    folder_row("Other", std::nullopt);
    put("in-folder", "a", "F");
    put("in-child", "b", "F-child");
    put("in-grandchild", "c", "F-grandchild");
    put("in-other", "d", "Other");
    put("trashed-in-folder", "e", "F", "Math", "2024 S", true);
    put("math", "f", std::nullopt, "Math", "2024 S");
    put("lower-math", "g", std::nullopt, "math", "2024 s");

    struct Case {
        const char* scope;
        // For the unordered cases this list must be written in ascending order, since it is
        // compared with the sorted result.
        Ids ids;
        bool ordered;  // lecture and multi_lecture keep their order; the queries have none
    };
    const Case cases[] = {
        {R"({"lecture":"no-such-lecture"})", {"no-such-lecture"}, true},
        {R"({"lecture":"trashed-in-folder"})", {"trashed-in-folder"}, true},
        {R"({"multi_lecture":["math","ghost","math","trashed-in-folder"]})",
         {"math", "ghost", "math", "trashed-in-folder"},
         true},
        {R"({"multi_lecture":[]})", {}, true},
        {R"({"folder":"F"})", {"in-child", "in-folder"}, false},
        {R"({"folder":"F-child"})", {"in-child", "in-grandchild"}, false},
        {R"({"folder":"nothing"})", {}, false},
        {R"({"subject":"Math"})", {"math"}, false},
        {R"({"subject":"math"})", {"lower-math"}, false},
        {R"({"semester":"2024 S"})", {"math"}, false},
        {R"("library")", {"in-child", "in-folder", "in-grandchild", "in-other", "lower-math", "math"}, false},
    };
    for (const auto& c : cases) {
        const Ids got = resolved(c.scope);
        EXPECT_EQ(c.ordered ? got : sorted(got), c.ids) << c.scope;
    }
}

TEST_F(ChatScopeTest, ResolutionFailureIsTheBareDatabaseText) {
    // The folder variant reads this table, so dropping it forces a real database error. The
    // expected text has no "Database error: " in front, unlike the same failure when it passes
    // through send_message.
    sql("DROP TABLE folders");
    EXPECT_EQ(fails("resolve_scope_lectures", R"({"scope":{"folder":"F"}})"),
              "error returned from database: (code: 1) no such table: folders");
    // The variants that touch no table still answer.
    EXPECT_EQ(ok("resolve_scope_lectures", R"({"scope":{"lecture":"x"}})"), R"(["x"])");
}

// Follows the order of the builder's decisions: an empty scope answers first, then the count
// question, then the number of resolved ids picks the one-lecture block. That block needs no
// matching words, so unrelated or empty questions still get it.
TEST_F(ChatScopeTest, FixedAnswersAndOneLecture) {
    folder_row("F", std::nullopt);
    put("solo", "Solo", "F");
    index("solo", "A summary", "Words of the lecture");
    put("untitled", "Untitled row");
    index_title("untitled", std::nullopt);
    index("untitled", std::nullopt, std::nullopt);
    put("no-index");
    // The insert trigger has already made an index row, so it has to be removed by hand. The
    // lecture itself stays, which shows that the block depends on the index row: the result is
    // empty text and no ids.
    sql("DELETE FROM lectures_fts WHERE rowid = (SELECT rowid FROM lectures WHERE id = 'no-index')");
    // "x" then two-byte characters: byte 100,000 is the middle of one.
    put("long", "Long");
    // The "x" shifts the two-byte letters to odd offsets, so one of them fills bytes 99,999 and
    // 100,000. A cut at 100,000 would keep half of it; the builder steps back to 99,999 bytes,
    // which is "x" and 49,999 whole letters.
    const std::string long_text = "x" + repeat("é", 75'000);
    index("long", std::nullopt, long_text);

    // The one-lecture form says "TRANSCRIPT EXCERPT" and ends after its last line. The form for
    // several lectures says "RELEVANT TRANSCRIPT EXCERPT" and adds a blank line, so the two
    // expected texts are not interchangeable.
    const std::string solo_block = "[LECTURE: Solo]\nSUMMARY: A summary\nTRANSCRIPT EXCERPT: Words of the lecture\n";
    struct Case {
        const char* what;
        args::ChatScope scope;
        std::string question;
        std::string text;
        Ids ids;
        bool truncated;
    };
    // The count phrase is matched without regard to case but with its exact single blanks. The
    // number is that of the resolved ids, so an unknown id and a repeated one both count: ghost,
    // solo, ghost makes 3. Folder F holds a single lecture and gets the one-lecture block, so the
    // count of ids decides the form, not the variant.
    const Case cases[] = {
        {"empty scope before the count question",
         multi({}),
         "How many lectures?",
         "No lectures found in this scope.",
         {},
         false},
        {"count question in capitals",
         folder("F"),
         "HOW MANY LECTURES are there?",
         "There are 1 lectures in this scope.",
         {"solo"},
         false},
        {"count over several ids lists every id",
         multi({"ghost", "solo", "ghost"}),
         "how many lectures",
         "There are 3 lectures in this scope.",
         {"ghost", "solo", "ghost"},
         false},
        {"a double blank is no count question", folder("F"), "how  many lectures", solo_block, {"solo"}, false},
        {"one lecture ignores the words", one_lecture("solo"), "zzz unrelated", solo_block, {"solo"}, false},
        {"no index row", one_lecture("no-index"), "", "", {}, false},
        {"no lecture row", one_lecture("ghost"), "anything", "", {}, false},
        {"NULL title, no summary or transcript",
         one_lecture("untitled"),
         "",
         "[LECTURE: Untitled]\n",
         {"untitled"},
         false},
        {"100,000-byte cut inside a character",
         one_lecture("long"),
         "",
         "[LECTURE: Long]\nTRANSCRIPT EXCERPT: " + long_text.substr(0, 99'999) + "\n",
         {"long"},
         true},
    };
    for (const auto& c : cases) {
        const auto got = context(c.scope, c.question);
        EXPECT_EQ(got.text, c.text) << c.what;
        EXPECT_EQ(got.lecture_ids, c.ids) << c.what;
        EXPECT_EQ(got.truncated, c.truncated) << c.what;
    }
}

TEST_F(ChatScopeTest, SeveralLectures) {
    // Every index row holds the same number of tokens (a title of four words, one-token summary
    // and transcript), so the rank follows how often "zeta" stands in the title.
    const char* titles[] = {"zeta zeta zeta zeta", "zeta zeta zeta alpha", "zeta zeta alpha beta",
                            "zeta alpha beta gamma", "alpha beta gamma delta"};
    // Parallel to titles: the digit in an id is how often "zeta" stands in its title, so r4 ranks
    // best and r0 does not match. Elsewhere in the test a lecture is named by its array position,
    // which runs the other way: position 1 is r3.
    const char* ids[] = {"r4", "r3", "r2", "r1", "r0"};
    for (int i = 0; i < 5; ++i) put(ids[i], titles[i]);
    // Builds the expected block for several lectures. An empty summary or transcript leaves its
    // line out, as the NULL column does in the real block, and the last newline makes the blank
    // line between blocks.
    auto block = [&](int i, std::string_view summary, std::string_view transcript) {
        std::string b = std::string("[LECTURE: ") + titles[i] + "]\n";
        if (!summary.empty()) b += "SUMMARY: " + std::string(summary) + "\n";
        if (!transcript.empty()) b += "RELEVANT TRANSCRIPT EXCERPT: " + std::string(transcript) + "\n";
        return b + "\n";
    };

    struct Case {
        const char* what;
        // An empty string here is stored as NULL, and lectures not listed keep NULL in both
        // columns.
        std::vector<std::pair<int, std::pair<std::string, std::string>>> rows;  // index, summary, transcript
        args::ChatScope scope;
        std::string question;
        // Listed best match first, whatever order the scope names them in.
        Ids ids;
        bool truncated;
        std::function<std::string()> text;  // none: not checked beyond the ids
    };
    // Two blocks with this summary come to a little over 90,000 bytes and fit; a third with the
    // 20,000-byte summary would pass 110,000 and does not. The budget therefore lies between those
    // sizes.
    const std::string big = repeat("x", 45'000);
    const std::string mid = repeat("y", 20'000);
    // After the "w", each character takes three bytes, and one of them fills bytes 29,998 to
    // 30,000. Cutting at 30,000 would leave two of its bytes, so the expected excerpt stops at
    // 29,998: the "w" and 9,999 whole characters.
    const std::string cut_source = "w" + repeat("€", 50'000);  // byte 30,000 inside a three-byte character
    std::vector<Case> cases;
    cases.push_back({"ranked by match, the non-matching left out",
                     {{1, {"s", "t"}}, {3, {"s", "t"}}, {4, {"s", "t"}}},
                     multi({"r1", "r0", "r3"}),
                     "Where is zeta?",
                     {"r3", "r1"},
                     false,
                     [&] { return block(1, "s", "t") + block(3, "s", "t"); }});
    // "OR" is dropped as too short and "NOT" is searched as a quoted word, so neither acts as a
    // query operator. The expression becomes "zeta" OR "NOT", and zeta alone finds both rows.
    cases.push_back({"double quotes are removed before the words are quoted",
                     {{1, {"s", "t"}}, {3, {"s", "t"}}},
                     multi({"r1", "r3"}),
                     "\"zeta\" OR NOT",
                     {"r3", "r1"},
                     false,
                     {}});
    cases.push_back(
        {"none matching", {{1, {"s", "t"}}, {3, {"s", "t"}}}, multi({"r1", "r3"}), "photosynthesis", {}, false, [] {
             return std::string();
         }});
    // A cut transcript sets the truncated flag but does not end the list: r2 still follows the
    // shortened r4.
    cases.push_back({"the 30,000-byte cut",
                     {{0, {"", cut_source}}, {2, {"s", "t"}}},
                     multi({"r4", "r2"}),
                     "zeta",
                     {"r4", "r2"},
                     true,
                     [&] { return block(0, "", cut_source.substr(0, 29'998)) + block(2, "s", "t"); }});
    // The small r1 block would still fit after r2 is refused, but it is left out too. The builder
    // stops there and does not look for smaller blocks further down the ranking.
    cases.push_back({"the budget stops at the first block that does not fit",
                     {{0, {big, "t"}}, {1, {big, "t"}}, {2, {mid, "t"}}, {3, {"s", "t"}}},
                     multi({"r4", "r3", "r2", "r1"}),
                     "zeta",
                     {"r4", "r3"},
                     true,
                     [&] { return block(0, big, "t") + block(1, big, "t"); }});
    // Two resolved ids lead to the form for several lectures even though they name the same one,
    // hence the "RELEVANT" label in the expected block.
    cases.push_back(
        {"a repeated id gives one block", {{0, {"s", "t"}}}, multi({"r4", "r4"}), "zeta", {"r4"}, false, [&] {
             return block(0, "s", "t");
         }});

    for (const auto& c : cases) {
        // Wipes what the previous case wrote, because the cases share the five lectures. Titles
        // stay, and they carry the ranking.
        sql("UPDATE lectures_fts SET summary = NULL, transcript = NULL");
        for (const auto& [i, cols] : c.rows)
            index(ids[i], cols.first.empty() ? Text() : Text(cols.first),
                  cols.second.empty() ? Text() : Text(cols.second));
        const auto got = context(c.scope, c.question);
        EXPECT_EQ(got.lecture_ids, c.ids) << c.what;
        EXPECT_EQ(got.truncated, c.truncated) << c.what;
        if (c.text) { EXPECT_EQ(got.text, c.text()) << c.what; }
    }
}

// Every word of "is it ok" is under three bytes, so the search expression is empty and rows are
// taken without a match. Of 25 lectures 20 come back, and truncated stays false although five are
// left out. Which twenty is not fixed here: the test asks that they belong to the scope and do not
// repeat.
TEST_F(ChatScopeTest, OnlyShortWordsTakeRowsWithoutMatchUpToTwenty) {
    Ids all;
    for (int i = 0; i < 25; ++i) {
        all.push_back("s" + std::to_string(100 + i));
        put(all.back(), "Title " + std::to_string(i));
    }
    const auto got = context(multi(all), "is it ok");
    ASSERT_EQ(got.lecture_ids.size(), 20u);
    for (const auto& id : got.lecture_ids) EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << id;
    // adjacent_find sees equal neighbours only, so the ids are sorted first.
    const Ids unique = sorted(got.lecture_ids);
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end()) << "no id twice";
    EXPECT_FALSE(got.truncated);
}

// Covers the two word functions without a database. Both split on white space and drop words under
// three bytes; the terms keep double quotes found inside a word, while the expression removes them
// before quoting.
TEST(ChatSearchWords, WordsAndExpression) {
    struct Case {
        const char* question;
        std::vector<std::string> terms;
        const char* expression;
    };
    // In the last case the question splits into say, "hello and world", each with its stray quote.
    // As terms these give ""hello" and "world"" with the quote doubled up at one side; in the
    // expression the stray quotes are gone and the words are joined with OR.
    const Case cases[] = {
        {"What is photosynthesis?", {"\"What\"", "\"photosynthesis?\""}, "\"What\" OR \"photosynthesis?\""},
        {"is it ok", {}, ""},
        {"", {}, ""},
        // A two-byte letter is dropped, a two-character CJK word (6 bytes) stays.
        {"é 光合", {"\"光合\""}, "\"光合\""},
        // Unicode white space splits (no-break space, ideographic space); duplicates stay.
        {"abc\u00A0abc\u3000NOT", {"\"abc\"", "\"abc\"", "\"NOT\""}, "\"abc\" OR \"abc\" OR \"NOT\""},
        {"say \"hello world\"", {"\"say\"", "\"\"hello\"", "\"world\"\""}, "\"say\" OR \"hello\" OR \"world\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chat::fts_quoted_terms(c.question), c.terms) << c.question;
        EXPECT_EQ(chat::search_expression(c.question), c.expression) << c.question;
    }
}

}  // namespace
}  // namespace lumora
