// The SQLite connection pool: the way every feature reaches the database.
//
//   LUMORA_TRY(auto conn, state.pool->acquire());          // waits up to 30 s, FIFO
//   auto st = conn->prepare("SELECT title, folder_id FROM lectures WHERE id = ?1");  // cached
//   st.bind(1, lecture_id);
//   LUMORA_TRY(auto row, (st.first_row<std::string, std::optional<std::string>>()));
//   if (!row) return Err{AppError::db_no_rows()};           // none: no row
//   auto& [title, folder] = *row;
//   LUMORA_TRY(auto names, conn->prepare("SELECT name FROM tags").rows<std::string>());  // every row
//
//   LUMORA_TRY(auto tx, conn->begin());                     // BEGIN IMMEDIATE
//   LUMORA_CHECK(conn->prepare("UPDATE lectures SET title = ?1 WHERE id = ?2")
//                    .bind(1, title).bind(2, id).execute());  // execute() yields the rows changed
//   LUMORA_CHECK(tx.commit());                              // rolled back if never reached
//
// Rules:
// - Bound parameters only; never splice outside text into SQL.
// - A Statement resets itself when it goes out of scope; keep it inside the scope of the
//   connection it came from. A connection goes back to the pool when `conn` is dropped.
// - Every SQLite failure comes back as AppError Database "error returned from database:
//   (code: N) message" with the extended result code.
// - Tables that feed the universal search index (services/search/index_mapping.cpp) are
//   written with INSERT … ON CONFLICT(id) DO UPDATE, never INSERT OR REPLACE: REPLACE drops
//   the old row without its delete trigger and leaves a stale duplicate in the index.
// - acquire() blocks the calling thread: call it from the blocking pool, never an io thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/connection.hpp"

namespace lumora::db {

struct PoolOptions {
    std::size_t max_connections = 10;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    ConnectionOptions connection{};
};

namespace detail {
struct PoolState;
}

// A connection borrowed from the pool; returned to it on destruction.
class PooledConnection {
public:
    PooledConnection(PooledConnection&& other) noexcept = default;
    PooledConnection& operator=(PooledConnection&& other) noexcept;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection* operator->() const { return conn_.get(); }
    Connection& operator*() const { return *conn_; }
    Connection* get() const { return conn_.get(); }

private:
    friend class Pool;
    PooledConnection(std::shared_ptr<detail::PoolState> pool, std::unique_ptr<Connection> conn)
        : pool_(std::move(pool)), conn_(std::move(conn)) {}
    void release() noexcept;

    std::shared_ptr<detail::PoolState> pool_;
    std::unique_ptr<Connection> conn_;
};

// Up to `max_connections` connections to one database file, opened on demand and reused.
// Copies of the shared_ptr share the same pool.
class Pool {
public:
    // Opens the first connection at once (its failure is returned) and parks it idle.
    static AppResult<std::shared_ptr<Pool>> open(const std::filesystem::path& path, const PoolOptions& options = {});
    ~Pool();

    // A connection: an idle one that is still within its idle and lifetime limits and answers
    // a liveness check, else a new one while fewer than max_connections are open, else the
    // first free one in order of asking, waiting at most acquire_timeout ("pool timed out
    // while waiting for an open connection").
    AppResult<PooledConnection> acquire();

    // Closes the idle connections and refuses further acquires; borrowed connections are
    // closed when they come back.
    void close();

    // Takes the database out of use (to move or replace its file): stops handing out
    // connections, closes the idle ones and waits up to `timeout` until every borrowed one
    // has come back, closing each. Callers of acquire() meanwhile wait in line under their own
    // acquire timeout. When borrowed connections stay out too long the pool serves again and
    // the call fails ("timed out waiting for borrowed connections to come back").
    // Never call it while holding a connection of this pool.
    AppResult<void> suspend(std::chrono::milliseconds timeout);
    // Serves again after suspend(), opening new connections to `path` when given (the file
    // moved); the callers waiting in line are woken first.
    void resume(const std::optional<std::filesystem::path>& path = std::nullopt);

    std::size_t size() const;        // open connections, borrowed or idle
    std::size_t idle_count() const;  // idle connections
    std::size_t waiting() const;     // callers waiting in line
    std::filesystem::path path() const;
    const PoolOptions& options() const;

private:
    explicit Pool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::PoolState> state_;
};

}  // namespace lumora::db
