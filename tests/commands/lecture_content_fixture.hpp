// A command harness with a migrated database in its storage root, and short helpers for the
// lecture content tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/state.hpp"
#include "json/writer.hpp"
#include "support/command_harness.hpp"
#include "support/database.hpp"

namespace lumora::test {

// Runs commands against a migrated database that the test can also reach directly. SetUp opens one
// pool under the harness root, keeps it, and manages it on the harness context, so rows written
// through sql are what a command invoked by ok or err works on, and rows and count read back what
// it left. The SQL helpers take a connection from that pool for a single call and hold it as a
// local.
class LectureContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = migrated_pool(h.root());
        ASSERT_TRUE(pool);
        auto state = std::make_shared<DbState>();
        state->pool = pool;
        h.ctx().manage_db(state);
    }

    void sql(std::string_view text) {
        auto conn = pool->acquire();
        ASSERT_TRUE(conn.ok());
        exec(**conn, text);
    }
    std::vector<std::string> rows(std::string_view text) {
        auto conn = pool->acquire();
        if (!conn.ok()) return {"<no connection>"};
        return query_rows(**conn, text);
    }
    // Without a connection the answer is -1, which no COUNT(*) can give, so a comparison with an
    // expected count fails.
    std::int64_t count(std::string_view text) {
        auto conn = pool->acquire();
        if (!conn.ok()) return -1;
        return query_int(**conn, text);
    }
    void lecture(std::string_view id, std::string_view title = "Lecture") {
        sql("INSERT INTO lectures (id, title, duration_ms, source) VALUES (" + quote_sql(id) + ", " + quote_sql(title) +
            ", 1000, 'extension')");
    }
    // Doubles the single quotes inside the text: it's becomes 'it''s', one SQL literal.
    static std::string quote_sql(std::string_view s) {
        std::string out = "'";
        for (char c : s) {
            if (c == '\'')
                out += "''";
            else
                out += c;
        }
        return out + "'";
    }

    // The result's JSON text of a call that must succeed.
    std::string ok(std::string_view name, std::string_view args) {
        auto a = h.invoke(name, args);
        EXPECT_TRUE(a.ok) << name << " " << args << " -> " << a.json;
        return a.json;
    }
    // The error text of a call that must fail.
    std::string err(std::string_view name, std::string_view args) {
        auto a = h.invoke(name, args);
        EXPECT_FALSE(a.ok) << name << " " << args << " -> " << a.json;
        return a.error_text();
    }

    CommandHarness h;
    std::shared_ptr<db::Pool> pool;
};

}  // namespace lumora::test
