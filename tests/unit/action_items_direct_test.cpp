// The direct reading of lecture intelligence documents and action-items arrays that the task
// list uses: where it
// answers, its text is exactly what the records give through the writer; where it declines,
// the answer buffer is left as it was and the general reading decides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/action_items/documents.hpp"

namespace lumora {
namespace {

// The items as the records path writes them, each after a comma.
std::string through_records(std::string_view content, const action_items::Owner& owner, bool& rewritten,
                            std::size_t& listed) {
    // This is the reference side of the comparison. The items arrive through the last argument,
    // while the return value of collect_intelligence only says whether it handed something back,
    // which the caller checks separately as `rewritten`.
    std::vector<records::LectureActionItem> items;
    rewritten = action_items::collect_intelligence(content, owner, items).has_value();
    listed = items.size();
    std::string out;
    // The comma goes before the first item too, because the buffer this text is compared with
    // already holds an element. Each item gets its own writer on the same string, so the commas
    // between items are placed by hand.
    for (const auto& item : items) {
        out.push_back(',');
        json::Writer w(out);
        json::write(w, item);
    }
    return out;
}

// Each case sends the same content through both readings and compares the resulting bytes, so a
// change in the record writer needs the same change in the direct reading. The table also fixes
// which inputs are answered at all. Answering does not mean finding items: empty content is
// answered, while content with a good item followed by a syntax error is declined.
TEST(ActionItemsDirect, EqualsTheRecordsOrDeclines) {
    struct Case {
        const char* name;
        // A std::string and not a literal pointer, since the deep nesting case is put together at
        // run time from 120 opening and 120 closing brackets.
        std::string content;
        bool direct;  // whether the direct reading answers
    } cases[] = {
        {"plain items with statuses", R"({"crm_metadata":{"action_items":[{"task":"A","status":"done","owner":"Bo"},)"
                                      R"({"task":"B","status":"todo","id":"i","priority":"low","category":"c"}]}})",
         true},
        {"white space everywhere", " \t\r\n{ \"crm_metadata\" : { \"action_items\" : [ { \"task\" : \"A\" , "
                                   "\"status\" : \"x\" } ] } } \n",
         true},
        {"other keys and values skipped", R"({"a":[1,-2,0.5,-0.25,true,false,null,{"k":["v",{}]},[]],"crm_metadata":)"
                                          R"({"x":{"y":"z"},"action_items":[5,"t",null,[],{"task":"A","status":"s",)"
                                          R"("extra":{"deep":[1,2]},"n":12345678901234567890123}]},"b":"\"q\""})",
         true},
        {"escapes in values", R"({"crm_metadata":{"action_items":[{"task":"a\"b\\c\/d\n\t\b\f\r","status":"s",)"
                              R"("owner":"\u00e9\u4e2d\u0001\u0000","context":"caf\u00e9 \u2028"}]}})",
         true},
        {"UTF-8 as it stands", "{\"crm_metadata\":{\"action_items\":[{\"task\":\"caf\xc3\xa9 \xe4\xb8\xad "
                               "\xf0\x9f\x98\x80 long enough to span words\",\"status\":\"s\"}]}}",
         true},
        {"alternative keys, first present wins, text or not",
         R"({"crm_metadata":{"action_items":[{"task":"K","raw_quote":5,"rawQuote":"q2","timestamp_str":"t2",)"
         R"("dueDate":"d","due_date_iso":"iso","dueDateIso":"iso2","owner":"","status":7,"priority":null,)"
         R"("category":"c","id":"i1","context":"ctx"}]}})",
         true},
        {"both keys of every pair present", R"({"crm_metadata":{"action_items":[{"task":"P","status":"s",)"
                                            R"("due_date":"a","dueDate":"b","timestamp":"c","timestamp_str":"d",)"
                                            R"("raw_quote":"e","rawQuote":"f","due_date_iso":"g","dueDateIso":"h"},)"
                                            R"({"task":"Q","status":"s","dueDate":"b","due_date":null,)"
                                            R"("timestamp_str":"d","timestamp":1,"rawQuote":"f","raw_quote":[],)"
                                            R"("dueDateIso":"h","due_date_iso":{}}]}})",
         true},
        {"repeated item keys: the last one", R"({"crm_metadata":{"action_items":[{"task":"A","task":"B","owner":"x",)"
                                             R"("owner":3,"status":"s"}]}})",
         true},
        {"empty and non-text tasks left out", R"({"crm_metadata":{"action_items":[{"task":"","status":"s"},)"
                                              R"({"task":3,"status":"s"},{"status":"s"}]}})",
         true},
        {"no object, no array, empty", R"([{"task":"X"}])", true},
        {"metadata not an object", R"({"crm_metadata":[1],"x":1})", true},
        {"items not an array", R"({"crm_metadata":{"action_items":{"task":"X"}}})", true},
        {"empty content", "", true},
        {"a status missing", R"({"crm_metadata":{"action_items":[{"task":"A","status":"s"},{"task":"B"}]}})", false},
        {"repeated metadata", R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"}]},)"
                              R"("crm_metadata":{"action_items":[{"task":"C","status":"y"}]}})",
         false},
        {"repeated array", R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"}],"action_items":5}})", false},
        {"surrogate pair", R"({"crm_metadata":{"action_items":[{"task":"\ud83d\ude00","status":"s"}]}})", false},
        {"lone surrogate", R"({"crm_metadata":{"action_items":[{"task":"\udc00","status":"s"}]}})", false},
        {"exponent", R"({"crm_metadata":{"action_items":[{"task":"A","status":"s","n":1e999}]}})", false},
        {"escaped key", R"({"crm_metadata":{"action_items":[{"t\u0061sk":"A","status":"s"}]}})", false},
        {"broken after the items", R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"}]},"tail":[})", false},
        {"trailing text", R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"}]}} x)", false},
        {"trailing comma", R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"},]}})", false},
        {"leading zero", R"({"crm_metadata":{"action_items":[{"task":"A","status":"x","n":01}]}})", false},
        {"bad literal", R"({"crm_metadata":{"action_items":[{"task":"A","status":"x","n":nul}]}})", false},
        {"control character", "{\"crm_metadata\":{\"action_items\":[{\"task\":\"A\x01\",\"status\":\"x\"}]}}", false},
        {"invalid UTF-8", "{\"crm_metadata\":{\"action_items\":[{\"task\":\"A\xc3(\",\"status\":\"x\"}]}}", false},
        {"unterminated string", R"({"crm_metadata":{"action_items":[{"task":"A)", false},
        {"bad escape", R"({"crm_metadata":{"action_items":[{"task":"\x","status":"s"}]}})", false},
        {"deep nesting", "{\"crm_metadata\":{\"action_items\":[{\"task\":\"A\",\"status\":\"x\",\"n\":" +
                             std::string(120, '[') + std::string(120, ']') + "}]}}",
         false},
    };
    // Both owner fields are awkward on purpose: the id holds a quotation mark that JSON must
    // escape, and the title ends in a byte that is not valid UTF-8. The two readings have to agree
    // on how these come out as well.
    const action_items::Owner owner{"L\"1", "Title \xff"};
    // The direct reading takes the owner's fields already quoted, so the quoting is done once here
    // and serves all the cases.
    std::string quoted_id = json::quote(owner.lecture_id);
    std::string quoted_title = json::quote(owner.lecture_title);
    for (const auto& c : cases) {
        bool rewritten = false;
        std::size_t listed = 0;
        const std::string expected = through_records(c.content, owner, rewritten, listed);
        // The buffer starts as a list with one element and the count as 1, as if another document
        // had been read before. This shows that the direct reading appends, puts a comma before
        // its first item and adds to the count: two listed items must give a count of 3.
        std::string out = "[{}";
        std::size_t count = 1;
        const bool answered = action_items::append_intelligence_items(c.content, quoted_id, quoted_title, out, count);
        // Checked in both directions: a case marked as declined also fails the test when the
        // direct reading starts to answer it, even if its text would be right.
        EXPECT_EQ(answered, c.direct) << c.name;
        if (answered) {
            // The direct reading reports only a bool, the text and the count, so it has no way to
            // pass on what collect_intelligence returns. It may therefore answer only where that
            // function returned nothing.
            EXPECT_FALSE(rewritten) << c.name;
            EXPECT_EQ(out, "[{}" + expected) << c.name;
            EXPECT_EQ(count, 1 + listed) << c.name;
        } else {
            // A decline may come late. In "broken after the items" the item A is complete before
            // the fault in "tail" is reached, so whatever was appended by then has to be taken
            // back, and the count with it. Otherwise the general reading would list the item a
            // second time.
            EXPECT_EQ(out, "[{}") << c.name;
            EXPECT_EQ(count, 1u) << c.name;
        }
    }
}

// The same comparison for arrays whose elements may be plain texts as well as objects. There is no
// `rewritten` check here, as collect_decisions is used only for the items it adds.
TEST(ActionItemsDirect, DecisionArraysEqualTheRecordsOrDecline) {
    struct Case {
        const char* name;
        std::string content;
        bool direct;
    } cases[] = {
        {"decision texts", R"(["[Key Decision] Ship the beta", "[Key Decision][Key Decision] Ship",)"
                           R"( "[Key Decision] [Key Decision] Twice", "[Decision] Hire two", "", "  "])",
         true},
        {"escaped texts", R"(["[Key Decision] \u00a0", "[Key \u0044ecision] x\n", "a\"b\\c", "\t[Key Decision]"])",
         true},
        {"objects, with and without status", R"([{"task":"Obj","owner":"Al"},{"task":"S","status":"done",)"
                                             R"("dueDate":"d","due_date":"e"},{"task":""},{"task":3},{}])",
         true},
        {"other elements", R"([3, null, true, ["nested", {"task":"no"}], -1.5, "x"])", true},
        {"not an array", R"({"items":[{"action":"x"}]})", true},
        {"empty", "", true},
        {"unparseable", R"(["a",)", false},
        {"trailing text", R"(["a"] ["b"])", false},
        {"surrogate pair", R"(["\ud83d\ude00 x"])", false},
        {"invalid UTF-8", "[\"\xe4\xb8\"]", false},
    };
    const action_items::Owner owner{"L1", "Title"};
    const std::string quoted_id = json::quote(owner.lecture_id);
    const std::string quoted_title = json::quote(owner.lecture_title);
    for (const auto& c : cases) {
        std::vector<records::LectureActionItem> items;
        action_items::collect_decisions(c.content, owner, items);
        // The expected text starts from an open, empty list, so the first item has no comma before
        // it and three items have two commas. This is the opposite start to the test above, and
        // together they cover both comma cases.
        std::string expected = "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) expected.push_back(',');
            json::Writer w(expected);
            json::write(w, items[i]);
        }
        // With nothing in the list yet, the direct reading must leave out the first comma. It is
        // given only the buffer and the count to tell the two situations apart.
        std::string out = "[";
        std::size_t count = 0;
        const bool answered = action_items::append_decision_items(c.content, quoted_id, quoted_title, out, count);
        EXPECT_EQ(answered, c.direct) << c.name;
        if (answered) {
            EXPECT_EQ(out, expected) << c.name;
            EXPECT_EQ(count, items.size()) << c.name;
        } else {
            // In the "unparseable" case the text "a" can be read before the input breaks off, so
            // the buffer must be back at its opening bracket and the count at 0.
            EXPECT_EQ(out, "[") << c.name;
            EXPECT_EQ(count, 0u) << c.name;
        }
    }
}

}  // namespace
}  // namespace lumora
