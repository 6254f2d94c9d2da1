/*
 * Builds lecture intelligence documents as JSON text and fills a database with lectures that carry
 * them. One document is made per library and stored for each lecture, so lectures differ in id and
 * title but not in content. Everything is written through the caller's connection between one
 * begin and one commit, and a failure leaves by exception before the commit.
 */
#include "support/artifact_seeder.hpp"

#include <stdexcept>

#include "core/ids.hpp"
#include "database/connection.hpp"
#include "json/writer.hpp"

namespace lumora::test {
namespace {

// Turns a failed statement into an exception, since the seeder returns nothing; the count in a
// successful result is dropped.
void check(const AppResult<std::int64_t>& r) {
    if (!r.ok()) throw std::runtime_error(r.error().display());
}

}  // namespace

std::string textbook_summary(std::size_t items, bool with_status, std::string_view task_prefix, std::size_t filler) {
    json::Value actions = json::Value::array();
    for (std::size_t i = 0; i < items; ++i) {
        json::Value item = {{"task", std::string(task_prefix) + " " + std::to_string(i)},
                            {"owner", "Dana"},
                            {"raw_quote", "we should really do item " + std::to_string(i)},
                            {"context", "raised near the end"},
                            {"timestamp", "00:12:3" + std::to_string(i % 10)},
                            {"due_date", "next Friday"},
                            {"priority", i % 2 ? "low" : "high"},
                            {"category", "follow-up"}};
        // Without with_status the key is absent, not null.
        if (with_status) item["status"] = "todo";
        actions.push_back(std::move(item));
    }
    // Whole sentences of 61 bytes are added until the size reaches filler, so the text may run
    // over: 2000 gives 33 sentences, 2013 bytes. A filler of 0 leaves it empty.
    std::string summary;
    while (summary.size() < filler) summary += "The lecture covered signals, sampling and aliasing in depth. ";
    json::Value doc = {{"executive_summary", summary},
                       {"discussion_points", json::Value::array({"sampling", "aliasing", "filters"})},
                       {"key_takeaways", json::Value::array({"Nyquist", "Windowing"})},
                       {"crm_metadata", {{"action_items", actions}, {"decisions", json::Value::array()}}}};
    return json::to_compact(doc);
}

void seed_artifact_library(db::Connection& conn, const LibrarySeed& seed) {
    auto tx = conn.begin();
    if (!tx.ok()) throw std::runtime_error(tx.error().display());
    const std::string doc = textbook_summary(seed.items, seed.with_status);
    for (std::size_t i = 0; i < seed.lectures; ++i) {
        const std::string id = "L" + std::to_string(i);
        check(conn.prepare("INSERT INTO lectures (id, title, duration_ms, source) VALUES (?1, ?2, 1000, 'extension')")
                  .bind(1, id)
                  .bind(2, "Lecture " + std::to_string(i))
                  .execute());
        // Inserts one artifact row for the current lecture. The time grows with the version, so
        // version 2 is 1 ms newer than version 1, and rows of the same version share a time. Row
        // ids are random, so tests cannot rely on them or on their order.
        auto artifact = [&](std::string_view type, std::string_view content, std::int64_t version,
                            std::string_view status) {
            check(conn.prepare("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, "
                               "generated_at, model_used, version, status) VALUES (?1, ?2, ?3, ?4, ?5, 'seed', ?6, ?7)")
                      .bind(1, ids::new_uuid_v4())
                      .bind(2, id)
                      .bind(3, type)
                      .bind(4, content)
                      .bind(5, static_cast<std::int64_t>(1'700'000'000'000 + version))
                      .bind(6, version)
                      .bind(7, status)
                      .execute());
        };
        // Both rows have version 1 and an empty document, so a reader that picks one of them
        // instead of the 'done' row of version 2 finds no items.
        if (seed.older_rows) {
            artifact("lecture_intelligence", "{}", 1, "pending");
            artifact("lecture_intelligence", "{}", 1, "error");
        }
        artifact("lecture_intelligence", doc, 2, "done");
        // The two texts carry different prefixes, "[Key Decision]" and "[Decision]", so a reader
        // has to cope with both.
        if (seed.decisions)
            artifact("action_items", R"(["[Key Decision] Ship the beta","[Decision] Hire two"])", 1, "done");
    }
    auto done = tx->commit();
    if (!done.ok()) throw std::runtime_error(done.error().display());
}

}  // namespace lumora::test
