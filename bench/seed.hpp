// Seeding a benchmark's database: many rows through one INSERT, the loop every benchmark needs.
//
//   bench::seed_rows(conn, "transcripts",
//                    "INSERT INTO transcripts (id, lecture_id, content) VALUES (?1, 'L', ?2)", 600,
//                    [&](db::Statement& st, std::size_t i) { st.bind(1, "t" + std::to_string(i)).bind(2, piece); });
//
// Row i (0 … count-1) is bound by `bind` and executed, all in one transaction (BEGIN IMMEDIATE
// … COMMIT) unless the caller already holds one on `conn`, which then commits. The first
// failure ends the benchmark: "seeding {what}: {error}" on standard error, exit status 1 (a
// benchmark without its rows measures nothing).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"

namespace lumora::bench {

[[noreturn]] inline void seed_failed(std::string_view what, const std::string& error) {
    std::fprintf(stderr, "seeding %.*s: %s\n", static_cast<int>(what.size()), what.data(), error.c_str());
    std::exit(1);
}

template <class Bind>
void seed_rows(db::Connection& conn, std::string_view what, std::string_view sql, std::size_t count, Bind&& bind) {
    std::optional<db::Transaction> tx;
    if (!conn.in_transaction()) {
        auto begun = conn.begin();
        if (!begun.ok()) seed_failed(what, begun.error().display());
        tx.emplace(std::move(*begun));
    }
    auto st = conn.prepare(sql);
    for (std::size_t i = 0; i < count; ++i) {
        bind(st, i);
        if (auto r = st.execute(); !r.ok()) seed_failed(what, r.error().display());
        st.reset();
    }
    if (tx)
        if (auto r = tx->commit(); !r.ok()) seed_failed(what, r.error().display());
}

}  // namespace lumora::bench
