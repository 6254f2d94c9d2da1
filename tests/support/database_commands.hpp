// Command tests on a real database: the command harness with a migrated database managed
// as DbState, SQL helpers to set up and inspect rows beside the commands, and a GoogleTest
// fixture that is that harness.
//
//   TEST(StorageBackupTest, ...) {
//       test::DbHarness h;
//       h.sql("INSERT INTO settings (key, value) VALUES ('theme', 'solar')");
//       EXPECT_EQ(h.ok("settings_get"), ...);
//   }
//
//   class TagsTest : public test::DbCommandTest {};
//   TEST_F(TagsTest, ...) {
//       lecture("L1");
//       EXPECT_EQ(fails("lecture_add_tag", R"({"lectureId":"L1"})"), "invalid args ...");
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.hpp"
#include "database/state.hpp"
#include "json/value.hpp"
#include "support/command_harness.hpp"

namespace lumora::test {

struct DbOptions {
    // true: <root>/Data/lumora.sqlite, where the program keeps it; false: a folder beside the
    // storage root (for tests that measure the root's size).
    bool in_storage_root = true;
    std::size_t max_connections = 10;
    // How long a caller waits for a free connection before the pool's time-out error.
    std::chrono::milliseconds acquire_timeout{30'000};
};

class DbHarness : public CommandHarness {
public:
    explicit DbHarness(DbOptions options = {});

    // Whether the database could be created (the failure is already reported).
    bool has_database() const { return state_->pool != nullptr; }
    DbState& state() { return *state_; }
    db::Pool& pool() { return *state_->pool; }
    const std::shared_ptr<db::Pool>& shared_pool() const { return state_->pool; }
    const std::filesystem::path& database_file() const { return file_; }

    // The result's JSON text of a call that must succeed (a failed call fails the test).
    std::string ok(std::string_view name, std::string_view args = "{}");
    // The same result as a generic value (null after a failed call).
    json::Value ok_value(std::string_view name, std::string_view args = "{}");
    // The error text of a call that must fail.
    std::string fails(std::string_view name, std::string_view args = "{}");

    // SQL on a pooled connection; every failure fails the test.
    void sql(std::string_view batch);
    std::vector<std::string> rows(std::string_view query);  // see test::query_rows
    std::int64_t count(std::string_view query);             // -1 after a failure
    // The settings table as "key=value" lines in key order.
    std::vector<std::string> settings_rows();
    // A live lecture with this id and title (duration 1000 ms, source "extension").
    void lecture(std::string_view id, std::string_view title = "Lecture");

private:
    std::filesystem::path file_;
    std::shared_ptr<DbState> state_;
};

// A test fixture that is a DbHarness; a test stops at once when the database is missing.
class DbCommandTest : public ::testing::Test, public DbHarness {
protected:
    explicit DbCommandTest(DbOptions options = {}) : DbHarness(options) {}
    void SetUp() override { ASSERT_TRUE(has_database()); }
};

// The "id" member of every element of a JSON array of lectures, in order.
std::vector<std::string> ids_of(const json::Value& list);
// The lecture's tag names, sorted (the tag query applies no order of its own).
std::vector<std::string> sorted_tags(const json::Value& lecture);

}  // namespace lumora::test
