#include "services/action_items/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "database/pool.hpp"
#include "json/writer.hpp"
#include "services/action_items/documents.hpp"

namespace lumora::action_items {
namespace {

constexpr std::string_view kCollect =
    "SELECT a.id, a.lecture_id, a.content_json, l.title, a.artifact_type FROM lecture_artifacts a "
    "JOIN lectures l ON l.id = a.lecture_id "
    "WHERE a.status = 'done' AND a.artifact_type IN ('lecture_intelligence', 'action_items') ORDER BY a.rowid";

// The size of the last task-list answer: the next one starts with room for about as much, so
// a long list is not copied again and again as it grows.
std::atomic<std::size_t> last_answer_size{0};

struct WriteBack {
    std::string id;
    std::string before;
    std::string after;
};

AppResult<std::vector<records::LectureActionItem>> collect_on(db::Connection& conn, std::vector<WriteBack>& writes) {
    std::vector<records::LectureActionItem> items;
    auto st = conn.prepare(kCollect);
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
        if (row.column_type(2) != SQLITE_TEXT) return;
        const std::string_view type = row.text_view(4);
        const std::string_view content = row.text_view(2);
        const Owner owner{row.text_view(1), row.text_view(3)};
        if (type == "lecture_intelligence") {
            if (auto after = collect_intelligence(content, owner, items))
                writes.push_back({std::string(row.text_view(0)), std::string(content), std::move(*after)});
        } else {
            collect_decisions(content, owner, items);
        }
    }));
    return items;
}

void write_back(db::Connection& conn, const std::vector<WriteBack>& writes) {
    if (writes.empty()) return;
    auto tx = conn.begin();
    if (!tx.ok()) return;
    for (const auto& w : writes)
        (void)conn.prepare("UPDATE lecture_artifacts SET content_json = ?1 WHERE id = ?2 AND content_json = ?3")
            .bind_ref(1, w.after)
            .bind_ref(2, w.id)
            .bind_ref(3, w.before)
            .execute();
    (void)tx->commit();
}

}  // namespace

AppResult<std::vector<records::LectureActionItem>> collect_action_items(db::Pool& pool, const BeforeWriteBack& hook) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::vector<WriteBack> writes;
    LUMORA_TRY(auto items, collect_on(*conn, writes));
    if (hook) hook();
    write_back(*conn, writes);
    return items;
}

AppResult<json::RawJson> collect_action_items_json(db::Pool& pool, const BeforeWriteBack& hook) {
    // The same reading as collect_action_items, the answer written as the rows are stepped:
    // lecture intelligence documents straight from their text where they allow it, the rest
    // through the records.
    LUMORA_TRY(auto conn, pool.acquire());
    std::vector<WriteBack> writes;
    json::RawJson out;
    std::string& text = out.text;
    const std::size_t last = last_answer_size.load(std::memory_order_relaxed);
    text.reserve(std::max(std::size_t{1} << 16, last + last / 8));
    text.push_back('[');
    std::size_t count = 0;
    std::vector<records::LectureActionItem> items;
    std::string quoted_id;
    std::string quoted_title;
    auto st = conn->prepare(kCollect);
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
        if (row.column_type(2) != SQLITE_TEXT) return;
        const std::string_view type = row.text_view(4);
        const std::string_view content = row.text_view(2);
        const Owner owner{row.text_view(1), row.text_view(3)};
        items.clear();
        quoted_id.clear();
        json::append_quoted(quoted_id, owner.lecture_id);
        quoted_title.clear();
        json::append_quoted(quoted_title, owner.lecture_title);
        if (type == "lecture_intelligence") {
            if (append_intelligence_items(content, quoted_id, quoted_title, text, count)) return;
            if (auto after = collect_intelligence(content, owner, items))
                writes.push_back({std::string(row.text_view(0)), std::string(content), std::move(*after)});
        } else {
            if (append_decision_items(content, quoted_id, quoted_title, text, count)) return;
            collect_decisions(content, owner, items);
        }
        for (const auto& item : items) {
            if (count++) text.push_back(',');
            json::Writer w(text);
            json::write(w, item);
        }
    }));
    text.push_back(']');
    last_answer_size.store(text.size(), std::memory_order_relaxed);
    if (hook) hook();
    write_back(*conn, writes);
    return out;
}

AppResult<void> update_action_item_status(db::Pool& pool, const std::string& lecture_id, const std::string& task,
                                          const std::string& status) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    std::vector<std::pair<std::string, std::string>> updates;  // row id, new content
    {
        auto st = conn->prepare(
            "SELECT id, content_json, artifact_type FROM lecture_artifacts WHERE lecture_id = ?1 "
            "AND artifact_type IN ('lecture_intelligence', 'action_items') ORDER BY rowid");
        st.bind(1, lecture_id);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
            if (row.column_type(1) != SQLITE_TEXT) return;
            const std::string_view content = row.text_view(1);
            auto after = row.text_view(2) == "lecture_intelligence" ? set_intelligence_status(content, task, status)
                                                                     : set_decision_status(content, task, status);
            if (after) updates.emplace_back(std::string(row.text_view(0)), std::move(*after));
        }));
    }
    for (const auto& [id, content] : updates)
        (void)conn->prepare("UPDATE lecture_artifacts SET content_json = ?1 WHERE id = ?2")
            .bind_ref(1, content)
            .bind_ref(2, id)
            .execute();
    return tx.commit();
}

}  // namespace lumora::action_items
