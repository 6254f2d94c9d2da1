// Shared set-up of the lecture library's command tests: the command harness with a real,
// migrated database managed as DbState (in its own folder, outside the storage root).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/state.hpp"
#include "json/codec.hpp"
#include "support/command_harness.hpp"
#include "support/database.hpp"

namespace lumora::test {

class LibraryCommandTest : public ::testing::Test {
protected:
    explicit LibraryCommandTest(std::size_t max_connections = 10) {
        db::InitOptions opts;
        opts.pool.max_connections = max_connections;
        pool_ = migrated_pool(h_.dir() / "db", opts);
        if (pool_) h_.ctx().manage_db(std::make_shared<DbState>(DbState{pool_}));
    }

    void SetUp() override { ASSERT_TRUE(pool_); }

    // A successful call's result as a generic value (fails the test on an error answer).
    json::Value ok(std::string_view name, std::string_view args = "{}") {
        const auto a = h_.invoke(name, args);
        EXPECT_TRUE(a.ok) << name << " " << args << " -> " << a.json;
        auto v = json::parse(a.ok ? a.json : "null");
        return v.ok() ? std::move(*v) : json::Value();
    }
    // The error text of a call that must fail.
    std::string fails(std::string_view name, std::string_view args = "{}") {
        const auto a = h_.invoke(name, args);
        EXPECT_FALSE(a.ok) << name << " " << args << " -> " << a.json;
        return a.error_text();
    }

    // Runs SQL on a pooled connection.
    void sql(std::string_view text) {
        auto conn = pool_->acquire();
        ASSERT_TRUE(conn.ok());
        exec(**conn, text);
    }
    std::vector<std::string> rows(std::string_view text) {
        auto conn = pool_->acquire();
        EXPECT_TRUE(conn.ok());
        return conn.ok() ? query_rows(**conn, text) : std::vector<std::string>{};
    }
    std::int64_t count(std::string_view text) {
        auto conn = pool_->acquire();
        EXPECT_TRUE(conn.ok());
        return conn.ok() ? query_int(**conn, text) : -1;
    }

    // The "id" member of every element of a JSON array of lectures, in order.
    static std::vector<std::string> ids_of(const json::Value& list) {
        std::vector<std::string> out;
        if (!list.is_array()) return out;
        for (const auto& l : list) out.push_back(l.at("id").get<std::string>());
        return out;
    }
    // The lecture's tag names, sorted (the tag query applies no order of its own).
    static std::vector<std::string> sorted_tags(const json::Value& lecture) {
        std::vector<std::string> out;
        for (const auto& t : lecture.at("tags")) out.push_back(t.get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    }

    CommandHarness h_;
    std::shared_ptr<db::Pool> pool_;
};

}  // namespace lumora::test
