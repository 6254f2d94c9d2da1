// The search-index backfill: indexes every source row that has no search_index_meta row yet
// (rows older than the index triggers, and everything after the index was cleared), with the
// same values as the triggers (services/search/index_mapping.hpp), then the palette's
// command entries that are missing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/error.hpp"
#include "core/result.hpp"
#include "services/search/index_mapping.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::search {

struct BackfillOptions {
    std::size_t batch_size = 500;
    std::chrono::milliseconds pause{50};  // after each batch, so user commands get the database
    std::function<void(const EntityKind&, std::size_t rows)> on_batch;  // observes each batch (tests)
};

// Indexes every missing row of one kind, batch after batch; yields the number of rows added.
AppResult<std::uint64_t> index_entity_batch(const EntityKind& kind, db::Pool& pool,
                                            const BackfillOptions& options = {});

// All kinds in index order, then the command entries; yields the number of entities added.
// The first error ends the run (batches already written stay).
AppResult<std::uint64_t> backfill_search_index(db::Pool& pool, const BackfillOptions& options = {});

// The start-up task: one backfill; a failure is written to standard error as
// "[SearchIndexer] Backfill failed: <display text>".
void run_search_backfill(std::shared_ptr<db::Pool> pool);

}  // namespace lumora::search
