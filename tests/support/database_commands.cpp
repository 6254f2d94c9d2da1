/*
 * Runs commands against a migrated SQLite database and looks at its rows beside them. The
 * constructor opens the pool and hands the state to the command context, so commands and SQL
 * helpers share one pool. The helpers borrow a connection per call; a test that holds the whole
 * pool makes them wait for the acquire time-out.
 */
#include "support/database_commands.hpp"

#include <algorithm>

#include "json/codec.hpp"
#include "support/database.hpp"

namespace lumora::test {

DbHarness::DbHarness(DbOptions options) {
    db::InitOptions init;
    init.pool.max_connections = options.max_connections;
    init.pool.acquire_timeout = options.acquire_timeout;
    // The new local already hides the member function dir() inside its own initializer, hence
    // this->dir().
    const auto dir = options.in_storage_root ? root() : this->dir() / "db";
    file_ = dir / "Data" / "lumora.sqlite";
    // The state exists even when the pool is null, so has_database() can be asked; the context
    // gets it just when there is a pool.
    state_ = std::make_shared<DbState>(DbState{migrated_pool(dir, init)});
    if (state_->pool) ctx().manage_db(state_);
}

std::string DbHarness::ok(std::string_view name, std::string_view args) {
    const auto a = invoke(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << " -> " << a.json;
    return a.json;
}

json::Value DbHarness::ok_value(std::string_view name, std::string_view args) {
    const auto a = invoke(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << " -> " << a.json;
    // A failed call carries error text, not a result, so "null" is parsed in its place.
    auto v = json::parse(a.ok ? a.json : "null");
    return v.ok() ? std::move(*v) : json::Value();
}

std::string DbHarness::fails(std::string_view name, std::string_view args) {
    const auto a = invoke(name, args);
    EXPECT_FALSE(a.ok) << name << " " << args << " -> " << a.json;
    return a.error_text();
}

void DbHarness::sql(std::string_view batch) {
    auto conn = pool().acquire();
    // ASSERT_TRUE returns from this void function before a missing connection is dereferenced;
    // rows() and count() return values, so they use ADD_FAILURE instead.
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    exec(**conn, batch);
}

std::vector<std::string> DbHarness::rows(std::string_view query) {
    auto conn = pool().acquire();
    if (!conn.ok()) {
        ADD_FAILURE() << conn.error().display();
        return {};
    }
    return query_rows(**conn, query);
}

std::int64_t DbHarness::count(std::string_view query) {
    auto conn = pool().acquire();
    if (!conn.ok()) {
        ADD_FAILURE() << conn.error().display();
        return -1;
    }
    return query_int(**conn, query);
}

std::vector<std::string> DbHarness::settings_rows() {
    return rows("SELECT key || '=' || value FROM settings ORDER BY key");
}

void DbHarness::lecture(std::string_view id, std::string_view title) {
    sql("INSERT INTO lectures (id, title, duration_ms, source) VALUES (" + quote_sql(id) + ", " + quote_sql(title) +
        ", 1000, 'extension')");
}

std::vector<std::string> ids_of(const json::Value& list) {
    std::vector<std::string> out;
    // The null that ok_value() gives after a failed call ends up as an empty list.
    if (!list.is_array()) return out;
    for (const auto& l : list) out.push_back(l.at("id").get<std::string>());
    return out;
}

std::vector<std::string> sorted_tags(const json::Value& lecture) {
    std::vector<std::string> out;
    for (const auto& t : lecture.at("tags")) out.push_back(t.get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace lumora::test
