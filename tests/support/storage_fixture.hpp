// A command harness with a migrated database at <root>/Data/lumora.sqlite registered as
// DbState, plus small file helpers for the storage and settings command tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.hpp"
#include "database/state.hpp"
#include "support/command_harness.hpp"

namespace lumora::test {

class LibraryHarness : public CommandHarness {
public:
    LibraryHarness();

    DbState& state() { return *state_; }
    db::Pool& pool() { return *state_->pool; }
    // Runs a batch on a pooled connection (fails the test on error).
    void sql(std::string_view batch);
    std::vector<std::string> rows(std::string_view query);
    std::int64_t count(std::string_view query);
    // The settings table as "key=value" lines in key order.
    std::vector<std::string> settings_rows();

private:
    std::shared_ptr<DbState> state_;
};

// Writes `content` to `file`, creating its folders.
void write_file(const std::filesystem::path& file, std::string_view content);
std::string read_file(const std::filesystem::path& file);
// Permission bits of a path (lstat).
unsigned mode_of(const std::filesystem::path& p);

}  // namespace lumora::test
