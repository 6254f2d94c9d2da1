#include "services/action_items/documents.hpp"

#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace lumora::action_items {
namespace {

constexpr std::string_view kKeyDecision = "[Key Decision]";

// The value of the first present key, or null when neither is present.
const json::Value* first_present(const json::Value& item, const char* key, const char* alternative = nullptr) {
    if (auto it = item.find(key); it != item.end()) return &*it;
    if (alternative)
        if (auto it = item.find(alternative); it != item.end()) return &*it;
    return nullptr;
}

std::optional<std::string> opt_text(const json::Value& item, const char* key, const char* alternative = nullptr) {
    const json::Value* v = first_present(item, key, alternative);
    if (v && v->is_string()) return v->get_ref<const std::string&>();
    return std::nullopt;
}

std::string text_or(const json::Value& item, const char* key, std::string_view fallback) {
    const json::Value* v = first_present(item, key);
    if (v && v->is_string()) return v->get_ref<const std::string&>();
    return std::string(fallback);
}

// The item of an action-item object; none when its task is empty.
std::optional<records::LectureActionItem> read_item(const json::Value& item, const Owner& owner) {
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
    if (!doc.is_object()) return nullptr;
    auto meta = doc.find("crm_metadata");
    if (meta == doc.end() || !meta->is_object()) return nullptr;
    auto items = meta->find("action_items");
    if (items == meta->end() || !items->is_array()) return nullptr;
    return &*items;
}

bool task_equals(const json::Value& item, std::string_view task) {
    auto it = item.find("task");
    return it != item.end() && it->is_string() && it->get_ref<const std::string&>() == task;
}

std::optional<std::string> rewritten(const json::Value& doc, std::string_view before) {
    std::string after = json::to_compact(doc);
    if (after == before) return std::nullopt;
    return after;
}

// The reading of a lecture intelligence document straight from its text: only the action
// items are built as values, everything else is checked and skipped. Repeated keys are read as
// the tree would keep them (the last one).
enum class Scan { Listed, NeedsStatus, Invalid };

class IntelligenceScan {
public:
    IntelligenceScan(std::string_view content, const Owner& owner, std::vector<records::LectureActionItem>& out)
        : r_(content), owner_(owner), out_(out), mark_(out.size()) {}

    Scan run() {
        try {
            auto c = r_.parse_whitespace();
            if (!c || *c != '{') return Scan::Listed;  // no object, no items (whether it parses or not)
            object([&](const std::string& key) {
                if (key != "crm_metadata") return r_.ignore_value();
                restart();
                auto m = r_.parse_whitespace();
                if (!m || *m != '{') return r_.ignore_value();
                object([&](const std::string& inner) {
                    if (inner != "action_items") return r_.ignore_value();
                    restart();
                    items();
                });
            });
            r_.end();
        } catch (const json::DecodeError&) {
            out_.resize(mark_);
            return Scan::Invalid;
        }
        if (needs_status_) {
            out_.resize(mark_);
            return Scan::NeedsStatus;
        }
        return Scan::Listed;
    }

private:
    template <class F>
    void object(F&& on_key) {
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
        if (!c || *c != '[') return r_.ignore_value();
        r_.container(false, [&] {
            bool first = true;
            while (r_.next_element(first)) {
                auto e = r_.parse_whitespace();
                if (!e || *e != '{') {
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
        enum Key { Task, Owner, RawQuote, RawQuoteAlt, Context, Timestamp, TimestampAlt, DueDate, DueDateAlt,
                   DueDateIso, DueDateIsoAlt, Priority, Category, Id, Status, Count };
        static constexpr std::string_view kNames[Count] = {
            "task",      "owner",         "raw_quote", "rawQuote",     "context",    "timestamp", "timestamp_str",
            "due_date",  "dueDate",       "due_date_iso", "dueDateIso", "priority",  "category",  "id", "status"};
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
                slots[k].text.reset();
                r_.ignore_value();
            }
        });
        if (!slots[Status].present) needs_status_ = true;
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

}  // namespace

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

std::string_view decision_task(std::string_view text) {
    while (text.starts_with(kKeyDecision)) text.remove_prefix(kKeyDecision.size());
    return text::trim_white_space(text);
}

std::optional<std::string> collect_intelligence(std::string_view content, const Owner& owner,
                                                std::vector<records::LectureActionItem>& out) {
    if (IntelligenceScan(content, owner, out).run() != Scan::NeedsStatus) return std::nullopt;
    return collect_intelligence_tree(content, owner, out);
}

void collect_decisions(std::string_view content, const Owner& owner, std::vector<records::LectureActionItem>& out) {
    auto parsed = json::parse(content);
    if (!parsed.ok() || !parsed->is_array()) return;
    for (const auto& element : *parsed) {
        if (element.is_string()) {
            records::LectureActionItem a;
            a.lectureId = owner.lecture_id;
            a.lectureTitle = owner.lecture_title;
            a.task = decision_task(element.get_ref<const std::string&>());
            a.owner = "Me";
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
            const std::string_view cleaned = decision_task(element.get_ref<const std::string&>());
            if (cleaned != task) continue;
            json::Value object = json::Value::object();
            object["owner"] = "Me";
            object["priority"] = "high";
            object["status"] = std::string(status);
            object["task"] = std::string(cleaned);
            element = std::move(object);
            matched = true;
        } else if (element.is_object() && task_equals(element, task)) {
            element["status"] = std::string(status);
            matched = true;
        }
    }
    if (!matched) return std::nullopt;
    return rewritten(*parsed, content);
}

}  // namespace lumora::action_items
