/*
 * Helpers that open a migrated database, run SQL on it and watch its write lock. Failures are
 * recorded as non-fatal test failures with the SQL text, and the helper then returns a fallback
 * value, so the calling test goes on running.
 */
#include "support/database.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace lumora::test {

std::shared_ptr<db::Pool> migrated_pool(const std::filesystem::path& dir, const db::InitOptions& options) {
    auto state = db::init_database(dir / "Data" / "lumora.sqlite", options);
    if (!state.ok()) {
        // The caller gets a null pool after this and must check it before use.
        ADD_FAILURE() << "init_database: " << state.error().display();
        return nullptr;
    }
    return state->pool;
}

void exec(db::Connection& conn, std::string_view sql) {
    auto r = conn.exec(sql);
    if (!r.ok()) ADD_FAILURE() << sql << "\n-> " << r.error().display();
}

std::int64_t query_int(db::Connection& conn, std::string_view sql) {
    auto st = conn.prepare(sql);
    auto row = st.step();
    // A query without rows is a failure too. The fallback of -1 looks like a real -1, and only the
    // recorded failure tells them apart.
    if (!row.ok() || !*row) {
        ADD_FAILURE() << sql << "\n-> " << (row.ok() ? std::string("no row") : row.error().display());
        return -1;
    }
    auto v = st.get<std::int64_t>(0);
    if (!v.ok()) {
        ADD_FAILURE() << sql << "\n-> " << v.error().display();
        return -1;
    }
    return *v;
}

std::vector<std::string> query_rows(db::Connection& conn, std::string_view sql) {
    std::vector<std::string> rows;
    auto walked = conn.prepare(sql).each_row([&](const db::Statement& row) {
        std::string line;
        for (int c = 0; c < row.column_count(); ++c) {
            if (c) line += '|';
            // Tested before the text is read, because SQLite returns a null pointer for NULL and
            // appending that to a string is undefined. A row of 7, NULL and a blob becomes
            // 7|NULL|<blob>.
            if (row.is_null(c)) {
                line += "NULL";
            } else if (row.column_type(c) == SQLITE_BLOB) {
                line += "<blob>";
            } else {
                line += reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), c));
            }
        }
        rows.push_back(std::move(line));
    });
    // After an error midway, the rows read so far are still returned.
    if (!walked.ok()) ADD_FAILURE() << sql << "\n-> " << walked.error().display();
    return rows;
}

std::string quote_sql(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Doubling is SQL's escape for a quote: it's becomes 'it''s'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

bool write_locked(db::Connection& probe) {
    // IMMEDIATE asks for the write lock at once, where a plain BEGIN would wait for the first
    // write. Any failure counts as locked, so the probe must not be inside a transaction already.
    if (!probe.exec("BEGIN IMMEDIATE").ok()) return true;
    (void)probe.exec("ROLLBACK");
    return false;
}

bool wait_write_quiet(db::Connection& probe, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + limit;
    auto free_since = Clock::now();
    while (Clock::now() < give_up) {
        if (write_locked(probe)) {
            // Each sighting of the lock restarts the quiet period: with quiet at 50 ms and a lock
            // seen at 20 ms, the earliest success is at 70 ms. Writes that fit between two probes
            // go unnoticed, and limit has to exceed quiet for a success.
            free_since = Clock::now();
        } else if (Clock::now() - free_since >= quiet) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace lumora::test
