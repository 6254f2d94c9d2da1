/*
 * Fills the lectures table with generated rows by running one wide multi-row INSERT repeatedly on
 * a single borrowed connection. The statement text is built once per process, prepared once per
 * call and rebound for each batch. Ids are new on every call, so a second run adds another full
 * set.
 */
#include "services/search/stress_seed.hpp"

#include <chrono>
#include <string>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/pool.hpp"

namespace lumora::search {
namespace {

// Placeholders per row, not columns: duration_ms is a literal 0, so nine columns take eight
// parameters. The groups in insert_sql and the binds below must agree with it.
constexpr int kParamsPerRow = 8;

std::string insert_sql() {
    std::string sql =
        "INSERT INTO lectures (id, course_label, teacher, semester, title, tags_flat, duration_ms, created_at, "
        "updated_at) VALUES ";
    for (int i = 0; i < kStressBatchRows; ++i) sql += i ? ",(?,?,?,?,?,?,0,?,?)" : "(?,?,?,?,?,?,0,?,?)";
    return sql;
}

}  // namespace

AppResult<std::string> seed_stress_data(db::Pool& pool) {
    const auto start = std::chrono::steady_clock::now();
    auto conn = pool.acquire();
    if (!conn.ok()) return Err{as_internal(conn.error())};
    static const std::string sql = insert_sql();
    auto st = (*conn)->prepare(sql);
    for (int b = 0; b < kStressBatches; ++b) {
        st.reset();
        for (int i = 0; i < kStressBatchRows; ++i) {
            // Parameters count from 1 across the whole statement: for i = 2, p is 16 and the row
            // binds 17 to 24.
            const int p = i * kParamsPerRow;
            const std::string now = timeutil::rfc3339_utc_now();
            st.bind(p + 1, ids::new_uuid_v4())
                .bind(p + 2, "CS101")
                .bind(p + 3, kStressTeacher)
                .bind(p + 4, "Fall 2026")
                .bind(p + 5, "Stress Test Lecture " + std::to_string(b * kStressBatchRows + i))
                .bind(p + 6, "stress_test, performance")
                .bind(p + 7, now)
                .bind(p + 8, now);
        }
        auto r = st.execute();
        if (!r.ok()) return Err{as_internal(r.error())};
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return "Seeded 10,000 lectures in " + std::to_string(ms) + " ms";
}

}  // namespace lumora::search
