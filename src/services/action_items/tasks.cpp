#include "services/action_items/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/task_pool.hpp"
#include "database/pool.hpp"
#include "json/writer.hpp"
#include "services/action_items/documents.hpp"

namespace lumora::action_items {
namespace {

constexpr std::string_view kCollect =
    "SELECT a.id, a.lecture_id, a.content_json, l.title, a.artifact_type FROM lecture_artifacts a "
    "JOIN lectures l ON l.id = a.lecture_id "
    "WHERE a.status = 'done' AND a.artifact_type IN ('lecture_intelligence', 'action_items') ORDER BY a.rowid";

// The size of the last task-list answer read alone: the next one starts with room for about
// as much, so a long list is not copied again and again as it grows.
std::atomic<std::size_t> last_answer_size{0};

// With helpers, rows are copied into batches of about this many bytes.
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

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

// Reads one row's document into the answer's items: lecture intelligence documents and
// decision arrays straight from their text where they allow it, the rest through the records.
// `text` holds items separated by commas, `count` how many; a document to be written back
// joins `writes`.
class RowReader {
public:
    void read(std::string_view id, const Owner& owner, std::string_view content, bool intelligence,
              std::string& text, std::size_t& count, std::vector<WriteBack>& writes) {
        items_.clear();
        quoted_id_.clear();
        json::append_quoted(quoted_id_, owner.lecture_id);
        quoted_title_.clear();
        json::append_quoted(quoted_title_, owner.lecture_title);
        if (intelligence) {
            if (append_intelligence_items(content, quoted_id_, quoted_title_, text, count)) return;
            if (auto after = collect_intelligence(content, owner, items_))
                writes.push_back({std::string(id), std::string(content), std::move(*after)});
        } else {
            if (append_decision_items(content, quoted_id_, quoted_title_, text, count)) return;
            collect_decisions(content, owner, items_);
        }
        for (const auto& item : items_) {
            if (count++) text.push_back(',');
            json::Writer w(text);
            json::write(w, item);
        }
    }

private:
    std::vector<records::LectureActionItem> items_;
    std::string quoted_id_;
    std::string quoted_title_;
};

// A run of stepped rows, copied out of the statement into one buffer, and the part of the
// answer read from them.
struct Batch {
    struct Row {
        std::size_t at;  // artifact id, lecture id, title and content follow one another in `data`
        std::size_t id_size, lecture_size, title_size, content_size;
        bool intelligence;
    };
    std::string data;
    std::vector<Row> rows;
    std::string text;        // the items, comma-separated, without the brackets
    std::vector<WriteBack> writes;
    std::exception_ptr failure;

    void add(std::string_view id, std::string_view lecture_id, std::string_view title, std::string_view content,
             bool intelligence) {
        if (data.capacity() < kBatchBytes) data.reserve(kBatchBytes + kBatchBytes / 4);
        rows.push_back({data.size(), id.size(), lecture_id.size(), title.size(), content.size(), intelligence});
        data.append(id).append(lecture_id).append(title).append(content);
    }

    void read() {
        // Room for about as many bytes as were read: a document's listed items take less.
        text.reserve(data.size());
        RowReader reader;
        std::size_t count = 0;
        const std::string_view all(data);
        for (const Row& r : rows) {
            std::size_t at = r.at;
            auto next = [&](std::size_t size) {
                const std::string_view part = all.substr(at, size);
                at += size;
                return part;
            };
            const std::string_view id = next(r.id_size);
            const std::string_view lecture_id = next(r.lecture_size);
            const std::string_view title = next(r.title_size);
            reader.read(id, Owner{lecture_id, title}, next(r.content_size), r.intelligence, text, count, writes);
        }
    }
};

// The batches of one listing, in row order, taken one at a time by whoever reads next.
struct Batches {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::unique_ptr<Batch>> batches;
    std::vector<std::string> spare;  // emptied buffers of read batches
    std::size_t taken = 0;
    std::size_t read = 0;
    bool stepped = false;

    // A new batch, in the room of one already read where there is one.
    std::unique_ptr<Batch> next_batch() {
        auto b = std::make_unique<Batch>();
        std::lock_guard lock(mu);
        if (!spare.empty()) {
            b->data = std::move(spare.back());
            spare.pop_back();
        }
        return b;
    }

    void push(std::unique_ptr<Batch> b) {
        {
            std::lock_guard lock(mu);
            batches.push_back(std::move(b));
        }
        cv.notify_one();
    }

    // Reads the next untaken batch; false when none is left. With `wait`, waits for one
    // while rows are still being stepped.
    bool read_next(bool wait) {
        std::unique_lock lock(mu);
        if (wait) cv.wait(lock, [&] { return taken < batches.size() || stepped; });
        if (taken == batches.size()) return false;
        Batch& b = *batches[taken++];
        lock.unlock();
        try {
            b.read();
        } catch (...) {
            b.failure = std::current_exception();
        }
        // The copied rows are no longer needed: their room takes the next batch's.
        b.data.clear();
        b.rows = {};
        lock.lock();
        spare.push_back(std::move(b.data));
        ++read;
        if (stepped && read == batches.size()) cv.notify_all();
        return true;
    }

    // Rows stop coming (the stepping thread failed): waiting helpers leave, one reading a
    // batch finishes it (it holds these batches too).
    void abandon() {
        {
            std::lock_guard lock(mu);
            stepped = true;
        }
        cv.notify_all();
    }

    // A helper task: reads batches until the statement is done and none is left. One that
    // starts late finds nothing to do.
    void help() {
        while (read_next(true)) {
        }
    }

    // On the stepping thread, once every row is in a batch: reads what is left, waits for the
    // batches the helpers are reading, and takes them all out (a helper that starts later
    // finds none). A helper's failure is thrown here.
    std::vector<std::unique_ptr<Batch>> finish() {
        {
            std::lock_guard lock(mu);
            stepped = true;
        }
        cv.notify_all();
        while (read_next(false)) {
        }
        std::vector<std::unique_ptr<Batch>> all;
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return read == batches.size(); });
            all.swap(batches);
            taken = read = 0;
        }
        for (const auto& b : all)
            if (b->failure) std::rethrow_exception(b->failure);
        return all;
    }
};

// Helper tasks for a long list: the stepping thread keeps one core, the helpers up to two more.
unsigned helper_count() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(2u, cores - 1);
}

// The same reading as collect_on, the answer written as the rows are stepped.
AppResult<json::RawJson> read_alone(db::Connection& conn, std::vector<WriteBack>& writes) {
    json::RawJson out;
    const std::size_t last = last_answer_size.load(std::memory_order_relaxed);
    out.text.reserve(std::max(std::size_t{1} << 16, last + last / 8));
    out.text.push_back('[');
    RowReader reader;
    std::size_t count = 0;
    auto st = conn.prepare(kCollect);
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
        if (row.column_type(2) != SQLITE_TEXT) return;
        reader.read(row.text_view(0), Owner{row.text_view(1), row.text_view(3)}, row.text_view(2),
                    row.text_view(4) == "lecture_intelligence", out.text, count, writes);
    }));
    out.text.push_back(']');
    last_answer_size.store(out.text.size(), std::memory_order_relaxed);
    return out;
}

// The same again, the rows copied into batches as they are stepped; the documents are read
// batch by batch into parts of the answer, by helper tasks while the statement is still
// being stepped and by this thread once it is done. The parts are joined in row order, so
// the answer is the one read_alone gives.
AppResult<json::RawJson> read_with_helpers(db::Connection& conn, TaskPool& helpers, std::vector<WriteBack>& writes) {
    auto shared = std::make_shared<Batches>();
    auto batch = std::make_unique<Batch>();
    bool helping = false;
    auto st = conn.prepare(kCollect);
    AppResult<void> stepped;
    try {
        stepped = st.each_row([&](const db::Statement& row) {
            if (row.column_type(2) != SQLITE_TEXT) return;
            batch->add(row.text_view(0), row.text_view(1), row.text_view(3), row.text_view(2),
                       row.text_view(4) == "lecture_intelligence");
            if (batch->data.size() < kBatchBytes) return;
            shared->push(std::move(batch));
            batch = shared->next_batch();
            // A long list: the helpers start with its first full batch.
            if (!helping) {
                helping = true;
                for (unsigned k = 0; k < helper_count(); ++k) helpers.post([shared] { shared->help(); });
            }
        });
        if (!batch->rows.empty()) shared->push(std::move(batch));
    } catch (...) {
        shared->abandon();
        throw;
    }
    auto batches = shared->finish();  // reads what no helper has taken, waits for the rest
    LUMORA_CHECK(stepped);

    json::RawJson out;
    std::size_t size = 2;
    for (const auto& b : batches) size += b->text.size() + 1;
    out.text.reserve(size);
    out.text.push_back('[');
    bool any = false;
    for (auto& b : batches) {
        if (b->text.empty()) continue;
        if (any) out.text.push_back(',');
        any = true;
        out.text += b->text;
        std::move(b->writes.begin(), b->writes.end(), std::back_inserter(writes));
    }
    out.text.push_back(']');
    return out;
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

AppResult<json::RawJson> collect_action_items_json(db::Pool& pool, TaskPool* helpers, const BeforeWriteBack& hook) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::vector<WriteBack> writes;
    LUMORA_TRY(auto out, helpers && helper_count() > 0 ? read_with_helpers(*conn, *helpers, writes)
                                                       : read_alone(*conn, writes));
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
