#include "services/learning/schedule.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "core/ids.hpp"
#include "json/number.hpp"
#include "json/writer.hpp"
#include "services/learning/rules.hpp"
#include "types/records/study.hpp"

namespace lumora::learning {
namespace {

constexpr const char* kLookup =
    "SELECT id, interval_days, ease_factor, repetition_count FROM spaced_repetition_schedule "
    "WHERE item_type = ? AND item_id = ?";

constexpr const char* kUpsert =
    "INSERT INTO spaced_repetition_schedule (id, item_type, item_id, lecture_id, next_review_at, interval_days, "
    "ease_factor, repetition_count, last_reviewed_at)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
    " ON CONFLICT(id) DO UPDATE SET"
    " next_review_at = EXCLUDED.next_review_at, interval_days = EXCLUDED.interval_days,"
    " ease_factor = EXCLUDED.ease_factor, repetition_count = EXCLUDED.repetition_count,"
    " last_reviewed_at = EXCLUDED.last_reviewed_at";

constexpr const char* kQueue =
    "SELECT s.id, s.item_type, s.item_id, s.lecture_id, s.next_review_at, s.interval_days, s.ease_factor, "
    "s.repetition_count, l.title as lecture_title"
    " FROM spaced_repetition_schedule s"
    " LEFT JOIN lectures l ON s.lecture_id = l.id"
    " ORDER BY s.next_review_at ASC";

constexpr const char* kEmptyQueue = R"({"dueToday":[],"dueTomorrow":[],"dueThisWeek":[],"upcoming":[]})";
constexpr const char* kBucketKeys[] = {"dueToday", "dueTomorrow", "dueThisWeek", "upcoming"};

// One item as ReviewQueueItem's JSON, keys written as fixed text (a test holds this to the
// record's own writer).
void append_item(std::string& out, const records::ReviewQueueItem& item) {
    out.append(R"({"id":)");
    json::append_quoted(out, item.id);
    out.append(R"(,"itemType":)");
    json::append_quoted(out, item.itemType);
    out.append(R"(,"itemId":)");
    json::append_quoted(out, item.itemId);
    out.append(R"(,"lectureId":)");
    if (item.lectureId)
        json::append_quoted(out, *item.lectureId);
    else
        out.append("null");
    out.append(R"(,"title":)");
    json::append_quoted(out, item.title);
    out.append(R"(,"nextReviewAt":)");
    json::append_i64(out, item.nextReviewAt);
    out.append(R"(,"intervalDays":)");
    json::append_i64(out, item.intervalDays);
    out.append(R"(,"easeFactor":)");
    if (std::isfinite(item.easeFactor))
        json::append_f64(out, item.easeFactor);
    else
        out.append("null");
    out.append(R"(,"repetitionCount":)");
    json::append_i64(out, item.repetitionCount);
    out.append(item.isDue ? R"(,"isDue":true})" : R"(,"isDue":false})");
}

// The bucket is a non-decreasing function of the next review, which orders the rows, so each
// bucket is one run of rows: the answer is written straight through, one array after the other.
AppResult<std::string> write_queue(db::Pool& pool, std::int64_t now) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kQueue);
    // Reserved pages cost nothing until written: room for twice the last answer saves the
    // copies and page faults of growing a buffer of many megabytes.
    static std::atomic<std::size_t> last_size{0};
    std::string out;
    out.reserve(std::max<std::size_t>(std::size_t{1} << 16, 2 * last_size.load(std::memory_order_relaxed)));
    int open = -1;          // the bucket whose array is open
    bool first_in = false;  // nothing written yet into the open array
    const auto open_through = [&](int bucket) {
        for (; open < bucket; ++open) {
            out.append(open < 0 ? "{" : "],");
            json::append_quoted(out, kBucketKeys[open + 1]);
            out.append(":[");
            first_in = true;
        }
    };
    records::ReviewQueueItem item;  // reused for every row
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        // Text is read in place and copied into the reused item (no allocation per row). The
        // text columns have TEXT affinity: a value is TEXT, or NULL where the column allows it.
        LUMORA_TRY(item.nextReviewAt, row.get<std::int64_t>(4));
        LUMORA_TRY(auto interval, row.get<std::int64_t>(5));
        LUMORA_TRY(item.easeFactor, row.get<double>(6));
        LUMORA_TRY(auto repetitions, row.get<std::int64_t>(7));
        item.id.assign(row.text_view(0));
        item.itemType.assign(row.text_view(1));
        item.itemId.assign(row.text_view(2));
        if (row.is_null(3))
            item.lectureId.reset();
        else
            item.lectureId.emplace().assign(row.text_view(3));
        if (row.is_null(8))
            item.title = fallback_title(item.itemType, item.itemId);
        else
            item.title.assign(row.text_view(8));
        // Rows the review wrote fit 32 bits; a hand-edited one is held there rather than wrapped.
        item.intervalDays = clamp_to_i32(interval);
        item.repetitionCount = clamp_to_i32(repetitions);
        item.isDue = item.nextReviewAt <= now;
        const int bucket = static_cast<int>(bucket_of(item.nextReviewAt, now));
        if (bucket < open) return Err{AppError::internal("review queue rows out of order")};
        open_through(bucket);
        if (!first_in) out.push_back(',');
        first_in = false;
        append_item(out, item);
        return {};
    }));
    open_through(3);
    out.append("]}");
    last_size.store(out.size(), std::memory_order_relaxed);
    return out;
}

}  // namespace

AppResult<void> review_study_item(db::Pool& pool, const std::string& item_type, const std::string& item_id,
                                  const std::optional<std::string>& lecture_id, std::uint8_t rating, std::int64_t now) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    std::string id;
    std::optional<ScheduleState> stored;
    {
        auto st = conn->prepare(kLookup);
        st.bind(1, item_type).bind(2, item_id);
        LUMORA_TRY(auto row, (st.first_row<std::string, std::int64_t, double, std::int64_t>()));
        if (row) {
            auto& [row_id, interval, ease, repetitions] = *row;
            id = std::move(row_id);
            stored = ScheduleState{interval, ease, repetitions};
        } else {
            id = ids::new_uuid_v4();
        }
    }
    const ReviewOutcome next = review_item(stored, rating, now);
    {
        auto st = conn->prepare(kUpsert);
        st.bind(1, id)
            .bind(2, item_type)
            .bind(3, item_id)
            .bind(4, lecture_id)
            .bind(5, next.next_review_at)
            .bind(6, next.interval_days)
            .bind(7, next.ease_factor)
            .bind(8, next.repetition_count)
            .bind(9, now);
        LUMORA_CHECK(st.execute());
    }
    return tx.commit();
}

json::RawJson review_queue(db::Pool& pool, std::int64_t now) {
    auto r = write_queue(pool, now);
    if (r.ok()) return json::RawJson{std::move(*r)};
    std::fprintf(stderr, "[SpacedRepetition] Failed to read the review queue: %s\n", r.error().display().c_str());
    return json::RawJson{kEmptyQueue};
}

}  // namespace lumora::learning
