#include "support/database.hpp"

#include <gtest/gtest.h>

namespace lumora::test {

std::shared_ptr<db::Pool> migrated_pool(const std::filesystem::path& dir, const db::InitOptions& options) {
    auto state = db::init_database(dir / "Data" / "lumora.sqlite", options);
    if (!state.ok()) {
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
    auto st = conn.prepare(sql);
    while (true) {
        auto row = st.step();
        if (!row.ok()) {
            ADD_FAILURE() << sql << "\n-> " << row.error().display();
            return rows;
        }
        if (!*row) break;
        std::string line;
        for (int c = 0; c < st.column_count(); ++c) {
            if (c) line += '|';
            if (st.is_null(c)) {
                line += "NULL";
            } else if (st.column_type(c) == SQLITE_BLOB) {
                line += "<blob>";
            } else {
                line += reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), c));
            }
        }
        rows.push_back(std::move(line));
    }
    return rows;
}

}  // namespace lumora::test
