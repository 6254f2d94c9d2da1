// The search-index backfill: indexes every source row that has no search_index_meta row yet
// (rows older than the index triggers, and everything after the index was cleared), with the
// same values as the triggers (services/search/index_mapping.hpp), then the palette's
// command entries that are missing. Also the full rebuild and the index status.
//
// Single flight: one backfill or rebuild runs at a time in the process. Each run (the start-up
// task, a rebuild's clear and refill) holds one lock from start to end, pauses included; a run
// that finds another waits for it. Another process on the same file (the browser's
// native-messaging host) is kept apart by the per-batch write transaction alone.
//
// Each batch is one short write transaction (BEGIN IMMEDIATE): its missing-id query, the
// full-text rows with their lookup rows (global_search_rowids) and the meta rows. Ids are bound
// as one JSON array, never spliced into SQL. Each kind is walked once by rowid, so a batch reads
// only rows it has not seen; rows inserted behind the cursor are indexed by their triggers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/error.hpp"
#include "core/result.hpp"
#include "services/search/index_mapping.hpp"
#include "types/records/search.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::search {

struct BackfillOptions {
    std::size_t batch_size = 500;
    std::chrono::milliseconds pause{50};  // after each batch, outside its transaction
    std::function<void(const EntityKind&, std::size_t rows)> on_batch;  // observes each batch (tests)
};

// Indexes every missing row of one kind, batch after batch; yields the number of rows added.
// Takes the single-flight lock.
AppResult<std::uint64_t> index_entity_batch(const EntityKind& kind, db::Pool& pool,
                                            const BackfillOptions& options = {});

// All kinds in index order, then the command entries; yields the number of entities added.
// The first error ends the run (batches already written stay). Takes the single-flight lock.
AppResult<std::uint64_t> backfill_search_index(db::Pool& pool, const BackfillOptions& options = {});

// The start-up task: one backfill; a failure is written to standard error as
// "[SearchIndexer] Backfill failed: <display text>".
void run_search_backfill(std::shared_ptr<db::Pool> pool);

// Clears the index (full-text rows, meta rows and their lookup, in one transaction) and runs
// the backfill, under one hold of the single-flight lock. entitiesProcessed is the backfill's
// total, durationMs the whole milliseconds from the start (pauses included), both saturated to
// 32 bits. Errors: the first failing step's Database error; after a failure past the clear the
// index stays partly filled until the next backfill.
AppResult<records::IndexRebuildResult> rebuild_search_index(db::Pool& pool, const BackfillOptions& options = {});

// totalDocuments: the number of meta rows; lastBackfillAt: now (RFC 3339, UTC); isHealthy: true.
// Error: the Database error of the count.
AppResult<records::SearchIndexStatus> search_index_status(db::Pool& pool);

}  // namespace lumora::search
