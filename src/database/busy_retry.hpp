// Patience with a database that another process (or a long transaction of ours) holds.
//
//   auto r = db::retry_while_busy([&] { return write_the_row(pool); });
//
// The connection's own busy timeout (5 s) covers short waits; work that must not be lost
// (what the browser extension sends while it records) repeats the whole attempt while SQLite
// answers "database is locked" or "database table is locked" (SQLITE_BUSY and SQLITE_LOCKED
// with their extended codes), or the pool stays empty, with a pause that doubles from 50 ms
// up to 2 s, until the patience (90 s by default) is spent. Any other result, success or
// failure, is returned at once. Each attempt should take its own connection and transaction.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/error.hpp"

namespace lumora::db {

// SQLITE_BUSY or SQLITE_LOCKED (any extended code), or the pool's wait for a connection.
bool is_busy(const AppError& error);

struct BusyPatience {
    std::chrono::milliseconds limit{90'000};
    std::chrono::milliseconds first_pause{50};
    std::chrono::milliseconds longest_pause{2'000};
};

template <class F>
auto retry_while_busy(F&& attempt, const BusyPatience& patience = {}) -> decltype(attempt()) {
    const auto deadline = std::chrono::steady_clock::now() + patience.limit;
    auto pause = patience.first_pause;
    while (true) {
        auto result = attempt();
        if (result.ok() || !is_busy(result.error()) || std::chrono::steady_clock::now() + pause > deadline)
            return result;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, patience.longest_pause);
    }
}

}  // namespace lumora::db
