// Small helpers for tests that work on a real database file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/init.hpp"
#include "database/pool.hpp"

namespace lumora::test {

// A fully migrated database in `dir`/Data/lumora.sqlite; fails the test on error.
std::shared_ptr<db::Pool> migrated_pool(const std::filesystem::path& dir, const db::InitOptions& options = {});

// Runs `sql` (a batch) and fails the test on error.
void exec(db::Connection& conn, std::string_view sql);

// The single integer of a query (fails the test when the query fails or yields no row).
std::int64_t query_int(db::Connection& conn, std::string_view sql);

// Every row of a query, each column rendered as text ("NULL" for NULL), joined with '|'.
std::vector<std::string> query_rows(db::Connection& conn, std::string_view sql);

// `text` as an SQL string literal: 'it''s'.
std::string quote_sql(std::string_view text);

// Whether some connection holds the write lock: `probe` (opened without a busy wait) cannot begin
// an immediate transaction.
bool write_locked(db::Connection& probe);

// Waits until no connection has taken the write lock for `quiet` in a row (the program's own
// start-up and periodic writes are brief); false when that never happened within `limit`.
bool wait_write_quiet(db::Connection& probe, std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace lumora::test
