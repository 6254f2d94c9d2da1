// Lecture artifacts for tests and benchmarks: lecture intelligence documents with action
// items, decision arrays, and a whole library of them written in one transaction.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::db {
class Connection;
}

namespace lumora::test {

// A lecture intelligence document (executive_summary, discussion_points, key_takeaways,
// crm_metadata) with `items` action items whose tasks are "{task_prefix} {i}", each with a
// "status":"todo" when `with_status`; `filler` bytes of summary text make it a few KB. Compact,
// keys in byte order (as a rewrite would store it).
std::string textbook_summary(std::size_t items, bool with_status, std::string_view task_prefix = "Task",
                             std::size_t filler = 2000);

struct LibrarySeed {
    std::size_t lectures = 100;
    std::size_t items = 5;       // per intelligence document
    bool with_status = true;     // the documents' items carry a status already
    bool decisions = true;       // each lecture also has an action_items array of two texts
    bool older_rows = true;      // and an older 'pending' and an 'error' intelligence row
};

// Lectures "L0", "L1", … ("Lecture {i}") with their artifacts, in one transaction. Throws
// std::runtime_error when a statement fails.
void seed_artifact_library(db::Connection& conn, const LibrarySeed& seed);

}  // namespace lumora::test
