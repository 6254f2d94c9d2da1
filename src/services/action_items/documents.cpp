/*
 * Lists and updates action items held in two JSON forms: an object with an array under
 * crm_metadata.action_items, and a top-level array of decision strings and item objects. The
 * collect functions give records; the append functions write JSON straight onto an answer and
 * return false, with the answer restored, when the text holds something they do not handle.
 * collect_intelligence scans the text first and builds a tree only if an item lacks a status. The
 * set functions edit a parsed tree and return its text if that differs. Key names and defaults are
 * repeated in each reader and have to change together.
 */
#include "services/action_items/documents.hpp"

#include <cstdint>
#include <cstring>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "json/string_scan.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace lumora::action_items {
namespace {

// The marker that decision_task takes off the front of a decision; the compare is exact, case
// included.
constexpr std::string_view kKeyDecision = "[Key Decision]";

// The value of the first present key, or null when neither is present.
const json::Value* first_present(const json::Value& item, const char* key, const char* alternative = nullptr) {
    // A present key wins whatever its value: with {"raw_quote":null,"rawQuote":"x"} the null is
    // returned and "x" is not looked at. The pointer refers into `item`, so it lasts only as long
    // as that tree is left unchanged.
    if (auto it = item.find(key); it != item.end()) return &*it;
    if (alternative)
        if (auto it = item.find(alternative); it != item.end()) return &*it;
    return nullptr;
}

// A value that is not a string gives none, just as a missing key does; it does not fall through to
// the alternative key.
std::optional<std::string> opt_text(const json::Value& item, const char* key, const char* alternative = nullptr) {
    const json::Value* v = first_present(item, key, alternative);
    if (v && v->is_string()) return v->get_ref<const std::string&>();
    return std::nullopt;
}

// An empty string is still a text and is kept, so "owner":"" stays empty. The fallback stands in
// for a missing key or a value of another type.
std::string text_or(const json::Value& item, const char* key, std::string_view fallback) {
    const json::Value* v = first_present(item, key);
    if (v && v->is_string()) return v->get_ref<const std::string&>();
    return std::string(fallback);
}

// The item of an action-item object; none when its task is empty.
std::optional<records::LectureActionItem> read_item(const json::Value& item, const Owner& owner) {
    // IntelligenceScan::item and DirectScan::item apply the same names and defaults on their own.
    // A change made here alone would list the same item differently depending on which reader met
    // it.
    records::LectureActionItem a;
    a.task = text_or(item, "task", "");
    if (a.task.empty()) return std::nullopt;
    a.id = opt_text(item, "id");
    a.lectureId = owner.lecture_id;
    a.lectureTitle = owner.lecture_title;
    a.owner = text_or(item, "owner", "Me");
    a.rawQuote = opt_text(item, "raw_quote", "rawQuote");
    a.context = opt_text(item, "context");
    a.timestamp = opt_text(item, "timestamp", "timestamp_str");
    a.dueDate = opt_text(item, "due_date", "dueDate");
    a.dueDateIso = opt_text(item, "due_date_iso", "dueDateIso");
    a.priority = text_or(item, "priority", "medium");
    a.category = text_or(item, "category", "general");
    a.status = text_or(item, "status", "todo");
    return a;
}

// The action-item array of a parsed lecture intelligence document, or null.
json::Value* intelligence_items(json::Value& doc) {
    // Each level is tested before it is entered, so a missing key or a value of another type gives
    // null. The pointer leads into `doc`: callers change the items in place and then write out the
    // whole document.
    if (!doc.is_object()) return nullptr;
    auto meta = doc.find("crm_metadata");
    if (meta == doc.end() || !meta->is_object()) return nullptr;
    auto items = meta->find("action_items");
    if (items == meta->end() || !items->is_array()) return nullptr;
    return &*items;
}

// The stored task is compared exactly, with no trimming and no marker removed. A task that is
// missing or not a string does not match, not even an empty `task`.
bool task_equals(const json::Value& item, std::string_view task) {
    auto it = item.find("task");
    return it != item.end() && it->is_string() && it->get_ref<const std::string&>() == task;
}

// The written text is compared, not the values, so a document laid out differently from the
// compact form counts as changed even when an edit set a value it already had.
std::optional<std::string> rewritten(const json::Value& doc, std::string_view before) {
    std::string after = json::to_compact(doc);
    if (after == before) return std::nullopt;
    return after;
}

// The reading of a lecture intelligence document straight from its text: only the action
// items are built as values, everything else is checked and skipped. Repeated keys are read as
// the tree would keep them (the last one).
enum class Scan { Listed, NeedsStatus, Invalid };

// Items are appended to `out` as they are met. mark_ is the size of `out` at the start, so cutting
// back to it removes this document's items and keeps those of earlier calls. `owner` and `out` are
// held by reference and must outlive the scan, and the reader is not rewound, so one object serves
// one run().
class IntelligenceScan {
public:
    IntelligenceScan(std::string_view content, const Owner& owner, std::vector<records::LectureActionItem>& out)
        : r_(content), owner_(owner), out_(out), mark_(out.size()) {}

    // After Listed the items found stand in `out`. After NeedsStatus or Invalid `out` is back at
    // its starting size, so the caller can read the document another way without listing an item
    // twice.
    Scan run() {
        try {
            auto c = r_.parse_whitespace();
            if (!c || *c != '{') return Scan::Listed;  // no object, no items (whether it parses or not)
            object([&](const std::string& key) {
                if (key != "crm_metadata") return r_.ignore_value();
                // Done before the type of the value is known: when crm_metadata comes twice and
                // the second is 5, the items of the first are dropped and none are listed.
                restart();
                auto m = r_.parse_whitespace();
                if (!m || *m != '{') return r_.ignore_value();
                object([&](const std::string& inner) {
                    if (inner != "action_items") return r_.ignore_value();
                    restart();
                    items();
                });
            });
            // Items are already in `out` by now, so a decode error here or anywhere earlier has to
            // take them out again.
            r_.end();
        } catch (const json::DecodeError&) {
            out_.resize(mark_);
            return Scan::Invalid;
        }
        // Tested once the whole text is read, since a later crm_metadata or action_items key can
        // still clear the flag through restart().
        if (needs_status_) {
            out_.resize(mark_);
            return Scan::NeedsStatus;
        }
        return Scan::Listed;
    }

private:
    template <class F>
    void object(F&& on_key) {
        // `on_key` has to consume exactly the value of its key; reading less or more would leave
        // next_key at the wrong place in the text.
        r_.container(true, [&] {
            bool first = true;
            while (auto key = r_.next_key(first)) {
                r_.parse_object_colon();
                on_key(*key);
            }
            return 0;
        });
    }
    void items() {
        auto c = r_.parse_whitespace();
        // restart() has already run for this key, so a value that is not an array leaves the list
        // empty.
        if (!c || *c != '[') return r_.ignore_value();
        r_.container(false, [&] {
            bool first = true;
            while (r_.next_element(first)) {
                auto e = r_.parse_whitespace();
                if (!e || *e != '{') {
                    // An element that is not an object is passed over: it gives no item and does
                    // not ask for a status.
                    r_.ignore_value();
                    continue;
                }
                item();
            }
            return 0;
        });
    }
    // One action-item object, its keys read from the text (a repeated key: the last one).
    void item() {
        // kNames is indexed by Key, so the two lists must keep the same order. Count is both the
        // number of names and the result of the search below for an unknown key.
        enum Key { Task, Owner, RawQuote, RawQuoteAlt, Context, Timestamp, TimestampAlt, DueDate, DueDateAlt,
                   DueDateIso, DueDateIsoAlt, Priority, Category, Id, Status, Count };
        static constexpr std::string_view kNames[Count] = {
            "task",      "owner",         "raw_quote", "rawQuote",     "context",    "timestamp", "timestamp_str",
            "due_date",  "dueDate",       "due_date_iso", "dueDateIso", "priority",  "category",  "id", "status"};
        // `present` is kept apart from `text` because a key holding null or a number still counts:
        // it blocks its alternative spelling in pick() and yields no text.
        struct Slot {
            bool present = false;
            std::optional<std::string> text;
        } slots[Count];
        object([&](const std::string& key) {
            std::size_t k = 0;
            while (k < Count && kNames[k] != key) ++k;
            if (k == Count) return r_.ignore_value();
            slots[k].present = true;
            auto c = r_.parse_whitespace();
            if (c && *c == '"') {
                r_.eat_char();
                slots[k].text = r_.parse_str();
            } else {
                // Forgets the text of an earlier key of the same name: {"task":"a","task":null}
                // ends without a task, and the object is not listed.
                slots[k].text.reset();
                r_.ignore_value();
            }
        });
        // Asked before the task is looked at, because collect_intelligence_tree adds a status to
        // each object in the array, those with an empty task included.
        if (!slots[Status].present) needs_status_ = true;
        // Records built from here on would be dropped by run() or restart() anyway. The keys above
        // are still read, which checks the rest of the text.
        if (needs_status_) return;
        // The first present key decides, text or not.
        auto pick = [&](Key key, Key alternative) -> std::optional<std::string>& {
            return slots[key].present || !slots[alternative].present ? slots[key].text : slots[alternative].text;
        };
        if (!slots[Task].text || slots[Task].text->empty()) return;
        records::LectureActionItem a;
        a.id = std::move(slots[Id].text);
        a.lectureId = owner_.lecture_id;
        a.lectureTitle = owner_.lecture_title;
        a.task = std::move(*slots[Task].text);
        a.owner = slots[Owner].text ? std::move(*slots[Owner].text) : "Me";
        // pick() returns a reference into `slots`, so the move empties the chosen slot; no slot is
        // read again after its move.
        a.rawQuote = std::move(pick(RawQuote, RawQuoteAlt));
        a.context = std::move(slots[Context].text);
        a.timestamp = std::move(pick(Timestamp, TimestampAlt));
        a.dueDate = std::move(pick(DueDate, DueDateAlt));
        a.dueDateIso = std::move(pick(DueDateIso, DueDateIsoAlt));
        a.priority = slots[Priority].text ? std::move(*slots[Priority].text) : "medium";
        a.category = slots[Category].text ? std::move(*slots[Category].text) : "general";
        a.status = slots[Status].text ? std::move(*slots[Status].text) : "todo";
        out_.push_back(std::move(a));
    }

    // A later key of the same name replaces what an earlier one gave.
    void restart() {
        out_.resize(mark_);
        needs_status_ = false;
    }

    json::TextReader r_;
    const Owner& owner_;
    std::vector<records::LectureActionItem>& out_;
    std::size_t mark_;
    bool needs_status_ = false;
};

// The direct reading behind append_intelligence_items: one pass over the text with a
// pointer, the listed items written into the answer as they are met. Whatever it does not
// handle itself stops it (Bail), and the caller drops what it wrote.
class DirectScan {
public:
    // Thrown for broken JSON and for valid but rarer forms alike. It does not say which, so a
    // stopped scan does not prove the document invalid.
    struct Bail {};

    // The content and both quoted texts are kept as views: they must outlive the scan and must not
    // point into `out`, whose buffer can move as it grows. The quoted texts are copied as they
    // stand, so they have to be complete JSON values, quotes included.
    DirectScan(std::string_view content, std::string_view quoted_id, std::string_view quoted_title, std::string& out,
               std::size_t count)
        : p_(content.data()), end_(content.data() + content.size()), quoted_id_(quoted_id),
          quoted_title_(quoted_title), out_(out), count_(count) {}

    // A lecture intelligence document.
    std::size_t run() {
        require_status_ = true;
        const int c = skip_ws();
        if (c != '{') return count_;  // no object, no items (whether it parses or not)
        bool seen_meta = false;
        object(true, [&](std::string_view key) {
            // The argument of skip() is the number of containers around the value: 1 in the
            // document object, 2 in crm_metadata, 3 in the array and 4 in an item.
            if (key != "crm_metadata") return skip(1);
            // Items of the first crm_metadata may already be in the answer, and the scan cannot
            // take back a part of what it wrote, so a repeated key ends it. The same holds for
            // action_items below.
            if (seen_meta) throw Bail{};
            seen_meta = true;
            if (skip_ws() != '{') return skip(1);
            bool seen_items = false;
            object(true, [&](std::string_view inner) {
                if (inner != "action_items") return skip(2);
                if (seen_items) throw Bail{};
                seen_items = true;
                if (skip_ws() != '[') return skip(2);
                array([&] {
                    if (skip_ws() == '{') return item();
                    skip(3);
                });
            });
        });
        // Only white space may follow the document; the items written so far are otherwise given
        // up.
        if (skip_ws() != -1) throw Bail{};
        return count_;
    }

    // An action-items array.
    std::size_t run_decisions() {
        require_status_ = false;
        if (skip_ws() != '[') return count_;  // not an array (whether it parses or not)
        array([&] {
            const int c = skip_ws();
            if (c == '"') {
                ++p_;
                return decision(str());
            }
            if (c == '{') return item();
            // Numbers, literals and nested arrays are checked but give no item.
            skip(1);
        });
        if (skip_ws() != -1) throw Bail{};
        return count_;
    }

private:
    // A string's raw text between its quotes.
    struct Str {
        // Points into the content and is not decoded. With `escaped` set the bytes differ from the
        // text they stand for and have to go through decode() first.
        const char* data;
        std::size_t size;
        bool escaped;
        std::string_view raw() const { return {data, size}; }
    };
    // The enumerators are bit positions in Slots and indexes of its values, so Count (now 15) must
    // not exceed 32.
    enum Key { Task, Owner, RawQuote, RawQuoteAlt, Context, Timestamp, TimestampAlt, DueDate, DueDateAlt, DueDateIso,
               DueDateIsoAlt, Priority, Category, Id, Status, Count };

    // skip() calls itself for each nested container, so this limit also bounds the stack: a value
    // that already has 100 containers around it may not open another.
    static constexpr int kMaxDepth = 100;  // well below the reader's limit

    // The next byte after white space, not consumed; -1 at the end.
    int skip_ws() {
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
            ++p_;
        }
        return -1;
    }

    // A result of -1 means no hex digit. decode() does not test for it, because escape() has let
    // only valid digits pass.
    static int hex(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // At the byte after a backslash. A "\u" escape of a surrogate is left to the reader.
    void escape() {
        if (p_ >= end_) throw Bail{};
        switch (*p_++) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return;
            case 'u': break;
            default: throw Bail{};
        }
        if (end_ - p_ < 4) throw Bail{};
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex(static_cast<unsigned char>(p_[k]));
            if (h < 0) throw Bail{};
            v = v * 16 + h;
        }
        p_ += 4;
        if (v >= 0xD800 && v <= 0xDFFF) throw Bail{};
    }

    // After the opening quote: up to and past the closing one, checked (escapes, control
    // characters, UTF-8).
    Str str() {
        const char* begin = p_;
        bool escaped = false;
        bool ascii = true;
        for (;;) {
            // Jumps over plain bytes in one step. What stops the run is the end, a quote, a
            // control character or a backslash, told apart below. `ascii` is carried across the
            // runs and decides whether the UTF-8 check is needed.
            p_ += json::scan_string_run({p_, static_cast<std::size_t>(end_ - p_)}, 0, ascii);
            if (p_ >= end_) throw Bail{};
            if (*p_ == '"') break;
            if (*p_ != '\\') throw Bail{};  // a control character
            ++p_;
            escaped = true;
            escape();
        }
        const Str raw{begin, static_cast<std::size_t>(p_ - begin), escaped};
        ++p_;
        // Escapes are ASCII, so the raw text is valid UTF-8 exactly when the decoded one is.
        if (!ascii && !utf8::is_valid(raw.raw())) throw Bail{};
        return raw;
    }

    void literal(std::string_view word) {
        // The length is tested first, so a text cut off at "tru" is not read past its end. What
        // follows the word is left to the enclosing object or array: "truex" fails there at the x.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            throw Bail{};
        p_ += word.size();
    }

    static bool digit(const char* p, const char* end) { return p < end && *p >= '0' && *p <= '9'; }

    // Numbers with an exponent or of more than 100 characters are left to the reader.
    void number() {
        const char* begin = p_;
        if (*p_ == '-') ++p_;
        if (!digit(p_, end_)) throw Bail{};
        // A leading zero must stand alone before the point: 0.5 and -0 pass, 01 ends the scan.
        if (*p_++ == '0') {
            if (digit(p_, end_)) throw Bail{};
        } else {
            while (digit(p_, end_)) ++p_;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digit(p_, end_)) throw Bail{};
            while (digit(p_, end_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) throw Bail{};
        if (p_ - begin > 100) throw Bail{};
    }

    // Any value, checked and passed over; `depth` containers enclose it.
    void skip(int depth) {
        const int c = skip_ws();
        switch (c) {
            case '"': ++p_; (void)str(); return;
            case '{':
                if (depth >= kMaxDepth) throw Bail{};
                return object(false, [&](std::string_view) { skip(depth + 1); });
            case '[':
                if (depth >= kMaxDepth) throw Bail{};
                return array([&] { skip(depth + 1); });
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                throw Bail{};
        }
    }

    // At '{': each key to `on_key`, which reads its value. Keys that matter must be
    // escape-free (compared as they stand).
    template <class F>
    void object(bool keys_matter, F&& on_key) {
        // `on_key` has to leave p_ just behind the value, since the next byte after white space
        // must be a comma or the closing brace.
        ++p_;
        int c = skip_ws();
        if (c == '}') {
            ++p_;
            return;
        }
        for (;;) {
            if (c != '"') throw Bail{};
            ++p_;
            const Str key = str();
            if (keys_matter && key.escaped) throw Bail{};
            if (skip_ws() != ':') throw Bail{};
            ++p_;
            on_key(key.raw());
            c = skip_ws();
            if (c == ',') {
                ++p_;
                // The loop asks for a quote again after a comma, so the trailing comma in {"a":1,}
                // ends the scan.
                c = skip_ws();
                continue;
            }
            if (c != '}') throw Bail{};
            ++p_;
            return;
        }
    }

    // At '[': `on_element` reads each element.
    template <class F>
    void array(F&& on_element) {
        ++p_;
        if (skip_ws() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            on_element();
            const int c = skip_ws();
            if (c == ',') {
                // A trailing comma is caught by the element reader: for [1,] it meets the ']'
                // where a value should begin, and skip() throws.
                ++p_;
                continue;
            }
            if (c != ']') throw Bail{};
            ++p_;
            return;
        }
    }

    // The decoded text of a string with escapes (checked by str()), in scratch_.
    std::string_view decode(const Str& s) {
        // scratch_ is reused, so the returned view holds only until the next call; it has to be
        // written out before another string is decoded.
        scratch_.clear();
        const std::string_view r = s.raw();
        // `run` is the start of the text not yet copied. For the raw text a\nb, "a" is copied at
        // the backslash, the newline is pushed, `run` becomes 3 and the last append adds "b".
        std::size_t run = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r[i] != '\\') continue;
            scratch_.append(r.data() + run, i - run);
            // In range because str() accepts no string that ends in a lone backslash.
            const char e = r[++i];
            switch (e) {
                case 'b': scratch_.push_back('\b'); break;
                case 'f': scratch_.push_back('\f'); break;
                case 'n': scratch_.push_back('\n'); break;
                case 'r': scratch_.push_back('\r'); break;
                case 't': scratch_.push_back('\t'); break;
                case 'u': {
                    char32_t v = 0;
                    for (int k = 1; k <= 4; ++k)
                        v = v * 16 + static_cast<char32_t>(hex(static_cast<unsigned char>(r[i + k])));
                    utf8::append_code_point(scratch_, v);
                    // Leaves i on the last hex digit, so that run = i + 1 below is the first byte
                    // after the escape.
                    i += 4;
                    break;
                }
                default: scratch_.push_back(e);  // '"', '\\', '/'
            }
            run = i + 1;
        }
        scratch_.append(r.data() + run, r.size() - run);
        return scratch_;
    }

    void put(std::string_view text) { out_.append(text.data(), text.size()); }

    // A string value as the writer writes its decoded text.
    void write_text(const Str& s) {
        if (s.escaped) return json::append_quoted_valid(out_, decode(s));
        // Nothing the writer escapes: no quote, backslash or control character.
        const std::size_t at = out_.size();
        // Two extra bytes hold the quotes. The pointer is taken after the resize, which can move
        // the buffer.
        out_.resize(at + s.size + 2);
        char* p = out_.data() + at;
        *p = '"';
        std::memcpy(p + 1, s.data, s.size);
        p[s.size + 1] = '"';
    }

    void begin_item() {
        // count_ goes on from the caller's count, so the first item of a second document is also
        // parted by a comma from those before it. The brackets around the list are not written
        // here.
        if (count_++) put(",");
    }

    // A decision text as a task, listed even when empty.
    void decision(const Str& s) {
        using namespace std::string_view_literals;
        begin_item();
        put(R"({"id":null,"lectureId":)"sv);
        put(quoted_id_);
        put(R"(,"lectureTitle":)"sv);
        put(quoted_title_);
        put(R"(,"task":)"sv);
        json::append_quoted(out_, decision_task(s.escaped ? decode(s) : s.raw()));
        put(R"(,"owner":"Me","rawQuote":null,"context":null,"timestamp":null,"dueDate":null,)"
            R"("dueDateIso":null,"priority":"high","category":"general","status":"todo"})"sv);
    }

    // `k` (already of the literal's length) is the literal: one fixed-size compare.
    template <std::size_t N>
    static bool is(std::string_view k, const char (&literal)[N]) {
        // Reads N - 1 bytes of `k` without a length test, leaving out the literal's closing zero
        // byte. Each use therefore has to stand under the case for its literal's length.
        return std::memcmp(k.data(), literal, N - 1) == 0;
    }

    // Sorting by length first leaves at most four compares for a key. A new key goes under the
    // case of its exact length, and into kNames and read_item as well.
    static int key_index(std::string_view k) {
        switch (k.size()) {
            case 2: return is(k, "id") ? Id : -1;
            case 4: return is(k, "task") ? Task : -1;
            case 5: return is(k, "owner") ? Owner : -1;
            case 6: return is(k, "status") ? Status : -1;
            case 7:
                if (is(k, "context")) return Context;
                return is(k, "dueDate") ? DueDateAlt : -1;
            case 8:
                if (is(k, "priority")) return Priority;
                if (is(k, "category")) return Category;
                if (is(k, "due_date")) return DueDate;
                return is(k, "rawQuote") ? RawQuoteAlt : -1;
            case 9:
                if (is(k, "timestamp")) return Timestamp;
                return is(k, "raw_quote") ? RawQuote : -1;
            case 10: return is(k, "dueDateIso") ? DueDateIsoAlt : -1;
            case 12: return is(k, "due_date_iso") ? DueDateIso : -1;
            case 13: return is(k, "timestamp_str") ? TimestampAlt : -1;
            default: return -1;
        }
    }

    // Which keys of an item were present, which of them held a text, and those texts.
    struct Slots {
        // A bit in `text` implies the same bit in `present`; the reverse fails for a key that
        // holds null, a number or a container.
        std::uint32_t present = 0;
        std::uint32_t text = 0;
        Str values[Count];  // set where `text` has the bit

        bool has(int k) const { return present >> k & 1u; }
        bool is_text(int k) const { return text >> k & 1u; }
        // The first present key decides, text or not.
        int pick(int key, int alternative) const { return has(key) || !has(alternative) ? key : alternative; }
    };

    // The default is copied as it stands, so it has to carry its own quotes.
    void write_text_or(const Slots& s, int k, std::string_view quoted_default) {
        if (s.is_text(k)) return write_text(s.values[k]);
        put(quoted_default);
    }

    void write_optional(const Slots& s, int k) {
        if (s.is_text(k)) return write_text(s.values[k]);
        put("null");
    }

    // The item written through one pointer into room made once, when none of its texts has
    // an escape (their raw text is then what the writer writes); false otherwise.
    bool write_plain_item(const Slots& slots) {
        using namespace std::string_view_literals;
        // Keys, separators and the comma before the item: 149 bytes; a value written in
        // place of a missing text: at most 9 ("general" quoted).
        std::size_t room = 149 + 13 * 9 + quoted_id_.size() + quoted_title_.size();
        // Both spellings of a paired key are counted though one at most is written, so the room is
        // an upper bound. The return for an escape comes before out_ or count_ changes, which lets
        // item() write the same item from the start.
        for (int k = 0; k < Count; ++k) {
            if (!slots.is_text(k)) continue;
            if (slots.values[k].escaped) return false;
            room += slots.values[k].size + 2;
        }
        // The room is written over, never filled first; the answer keeps what was written.
        const std::size_t at = out_.size();
        // The buffer may have moved, so the write position is worked out from `start`; the bytes
        // before `at` are kept. The returned length must not exceed at + room: any key or longer
        // default added below has to be added to the sums above too.
        out_.resize_and_overwrite(at + room, [&](char* start, std::size_t) {
            char* w = start + at;
            auto put_at = [&](std::string_view text) {
                std::memcpy(w, text.data(), text.size());
                w += text.size();
            };
            auto value = [&](int k, std::string_view missing) {
                if (!slots.is_text(k)) return put_at(missing);
                const Str& v = slots.values[k];
                *w++ = '"';
                std::memcpy(w, v.data, v.size);
                w += v.size;
                *w++ = '"';
            };
            if (count_++) *w++ = ',';
            put_at(R"({"id":)"sv);
            value(Id, "null"sv);
            put_at(R"(,"lectureId":)"sv);
            put_at(quoted_id_);
            put_at(R"(,"lectureTitle":)"sv);
            put_at(quoted_title_);
            put_at(R"(,"task":)"sv);
            // item() calls this only with a text as the task, so the empty replacement is not
            // used.
            value(Task, ""sv);
            put_at(R"(,"owner":)"sv);
            value(Owner, R"("Me")"sv);
            put_at(R"(,"rawQuote":)"sv);
            value(slots.pick(RawQuote, RawQuoteAlt), "null"sv);
            put_at(R"(,"context":)"sv);
            value(Context, "null"sv);
            put_at(R"(,"timestamp":)"sv);
            value(slots.pick(Timestamp, TimestampAlt), "null"sv);
            put_at(R"(,"dueDate":)"sv);
            value(slots.pick(DueDate, DueDateAlt), "null"sv);
            put_at(R"(,"dueDateIso":)"sv);
            value(slots.pick(DueDateIso, DueDateIsoAlt), "null"sv);
            put_at(R"(,"priority":)"sv);
            value(Priority, R"("medium")"sv);
            put_at(R"(,"category":)"sv);
            value(Category, R"("general")"sv);
            put_at(R"(,"status":)"sv);
            value(Status, R"("todo")"sv);
            *w++ = '}';
            return static_cast<std::size_t>(w - start);
        });
        return true;
    }

    // At the '{' of an action-item object (a repeated key: the last one).
    void item() {
        using namespace std::string_view_literals;
        // The whole object is read before anything is written, because its keys come in any order
        // while the output order is fixed and a later duplicate may still change a value.
        Slots slots;
        object(true, [&](std::string_view key) {
            const int k = key_index(key);
            if (k < 0) return skip(4);
            slots.present |= 1u << k;
            if (skip_ws() == '"') {
                ++p_;
                slots.text |= 1u << k;
                slots.values[k] = str();
            } else {
                // A repeated key that no longer holds a string takes back the earlier text, while
                // its present bit stays set.
                slots.text &= ~(1u << k);
                skip(4);
            }
        });
        // A lecture intelligence item gains a status: the document is rewritten.
        if (require_status_ && !slots.has(Status)) throw Bail{};
        // Testing the raw size is enough: each escape decodes to at least one byte, so only an
        // empty raw text is an empty task.
        if (!slots.is_text(Task) || slots.values[Task].size == 0) return;
        if (write_plain_item(slots)) return;
        // Reached when one of the texts has an escape. The key order and defaults have to match
        // write_plain_item, or the form of an item would depend on its escapes.
        begin_item();
        put(R"({"id":)"sv);
        write_optional(slots, Id);
        put(R"(,"lectureId":)"sv);
        put(quoted_id_);
        put(R"(,"lectureTitle":)"sv);
        put(quoted_title_);
        put(R"(,"task":)"sv);
        write_text(slots.values[Task]);
        put(R"(,"owner":)"sv);
        write_text_or(slots, Owner, R"("Me")"sv);
        put(R"(,"rawQuote":)"sv);
        write_optional(slots, slots.pick(RawQuote, RawQuoteAlt));
        put(R"(,"context":)"sv);
        write_optional(slots, Context);
        put(R"(,"timestamp":)"sv);
        write_optional(slots, slots.pick(Timestamp, TimestampAlt));
        put(R"(,"dueDate":)"sv);
        write_optional(slots, slots.pick(DueDate, DueDateAlt));
        put(R"(,"dueDateIso":)"sv);
        write_optional(slots, slots.pick(DueDateIso, DueDateIsoAlt));
        put(R"(,"priority":)"sv);
        write_text_or(slots, Priority, R"("medium")"sv);
        put(R"(,"category":)"sv);
        write_text_or(slots, Category, R"("general")"sv);
        put(R"(,"status":)"sv);
        write_text_or(slots, Status, R"("todo")"sv);
        put("}"sv);
    }

    const char* p_;
    const char* end_;
    std::string_view quoted_id_;
    std::string_view quoted_title_;
    std::string& out_;
    std::size_t count_;
    bool require_status_ = true;
    std::string scratch_;
};

}  // namespace

// On true the items are in `out` and `count` includes them; on false both are as they were. The
// scan counts on a copy and `count` is assigned only after it succeeds, so `out` alone needs
// restoring.
bool append_intelligence_items(std::string_view content, std::string_view quoted_id, std::string_view quoted_title,
                               std::string& out, std::size_t& count) {
    const std::size_t mark = out.size();
    try {
        count = DirectScan(content, quoted_id, quoted_title, out, count).run();
        return true;
    } catch (const DirectScan::Bail&) {
        // Cuts off the items written before the scan stopped. Only Bail is caught; any other
        // exception passes to the caller with `out` as it then is.
        out.resize(mark);
        return false;
    }
}

// Keeps the same promise for a top-level array. A text that does not begin with '[' counts as read
// and adds nothing, so it returns true.
bool append_decision_items(std::string_view content, std::string_view quoted_id, std::string_view quoted_title,
                           std::string& out, std::size_t& count) {
    const std::size_t mark = out.size();
    try {
        count = DirectScan(content, quoted_id, quoted_title, out, count).run_decisions();
        return true;
    } catch (const DirectScan::Bail&) {
        out.resize(mark);
        return false;
    }
}

// Returns the new document text only if a status was added. None does not mean that no items were
// listed: a document whose items already have a status fills `out` and returns none too.
std::optional<std::string> collect_intelligence_tree(std::string_view content, const Owner& owner,
                                                     std::vector<records::LectureActionItem>& out) {
    auto parsed = json::parse(content);
    if (!parsed.ok()) return std::nullopt;
    json::Value* items = intelligence_items(*parsed);
    if (!items) return std::nullopt;
    bool changed = false;
    for (auto& item : *items) {
        if (!item.is_object()) continue;
        if (!item.contains("status")) {
            item["status"] = "todo";
            changed = true;
        }
        if (auto a = read_item(item, owner)) out.push_back(std::move(*a));
    }
    if (!changed) return std::nullopt;
    return rewritten(*parsed, content);
}

// Repeated markers go as long as the text starts with one: "[Key Decision][Key Decision] Ship it"
// gives "Ship it". Trimming comes last, so white space ahead of a marker keeps that marker in the
// task. No copy is made, so the text must outlive the result.
std::string_view decision_task(std::string_view text) {
    while (text.starts_with(kKeyDecision)) text.remove_prefix(kKeyDecision.size());
    return text::trim_white_space(text);
}

std::optional<std::string> collect_intelligence(std::string_view content, const Owner& owner,
                                                std::vector<records::LectureActionItem>& out) {
    // Invalid text ends here as well, with nothing listed. Only NeedsStatus pays for a full parse,
    // and the scan has by then emptied its part of `out`, so the tree can list from the start.
    if (IntelligenceScan(content, owner, out).run() != Scan::NeedsStatus) return std::nullopt;
    return collect_intelligence_tree(content, owner, out);
}

void collect_decisions(std::string_view content, const Owner& owner, std::vector<records::LectureActionItem>& out) {
    auto parsed = json::parse(content);
    // Text that does not parse or is not an array lists nothing and is not reported.
    if (!parsed.ok() || !parsed->is_array()) return;
    for (const auto& element : *parsed) {
        if (element.is_string()) {
            records::LectureActionItem a;
            a.lectureId = owner.lecture_id;
            a.lectureTitle = owner.lecture_title;
            a.task = decision_task(element.get_ref<const std::string&>());
            a.owner = "Me";
            // A plain decision gets "high", while an object without a priority gets "medium" from
            // read_item.
            a.priority = "high";
            a.category = "general";
            a.status = "todo";
            out.push_back(std::move(a));
        } else if (element.is_object()) {
            if (auto a = read_item(element, owner)) out.push_back(std::move(*a));
        }
    }
}

std::optional<std::string> set_intelligence_status(std::string_view content, std::string_view task,
                                                   std::string_view status) {
    auto parsed = json::parse(content);
    if (!parsed.ok()) return std::nullopt;
    json::Value* items = intelligence_items(*parsed);
    if (!items) return std::nullopt;
    bool matched = false;
    for (auto& item : *items) {
        // The loop goes on after a match, so items that share a task all get the status.
        if (!item.is_object() || !task_equals(item, task)) continue;
        item["status"] = std::string(status);
        matched = true;
    }
    if (!matched) return std::nullopt;
    return rewritten(*parsed, content);
}

std::optional<std::string> set_decision_status(std::string_view content, std::string_view task,
                                               std::string_view status) {
    auto parsed = json::parse(content);
    if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
    bool matched = false;
    for (auto& element : *parsed) {
        if (element.is_string()) {
            // Decisions are listed under their cleaned task, so the stored string is cleaned the
            // same way before it is compared. The view may point into the element itself.
            const std::string_view cleaned = decision_task(element.get_ref<const std::string&>());
            if (cleaned != task) continue;
            // A string has no place for a status, so it becomes an object. The priority is written
            // out because read_item would otherwise give "medium"; the category is left out, its
            // default being the "general" that the string was listed with.
            json::Value object = json::Value::object();
            object["owner"] = "Me";
            object["priority"] = "high";
            object["status"] = std::string(status);
            object["task"] = std::string(cleaned);
            // Comes after the task was copied, because it destroys the string that `cleaned` may
            // point into.
            element = std::move(object);
            matched = true;
        } else if (element.is_object() && task_equals(element, task)) {
            // Only the status changes; the other keys of an existing object stay.
            element["status"] = std::string(status);
            matched = true;
        }
    }
    // No match gives none, the same answer as a text that cannot be parsed or would come out
    // unchanged, so the caller cannot tell these cases apart.
    if (!matched) return std::nullopt;
    return rewritten(*parsed, content);
}

}  // namespace lumora::action_items
