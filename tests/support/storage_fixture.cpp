/*
 * Gives command tests a database they can fill and inspect directly. The constructor migrates one
 * under the harness root and registers it with the context; each SQL helper then takes a pooled
 * connection for that one call.
 */
#include "support/storage_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/database.hpp"

namespace lumora::test {

LibraryHarness::LibraryHarness() {
    state_ = std::make_shared<DbState>(DbState{migrated_pool(root())});
    ctx().manage_db(state_);
}

void LibraryHarness::sql(std::string_view batch) {
    auto conn = pool().acquire();
    // A failed ASSERT returns from this helper only; the calling test runs on, already marked as
    // failed.
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    exec(**conn, batch);
}

std::vector<std::string> LibraryHarness::rows(std::string_view query) {
    auto conn = pool().acquire();
    if (!conn.ok()) {
        ADD_FAILURE() << conn.error().display();
        return {};
    }
    return query_rows(**conn, query);
}

std::int64_t LibraryHarness::count(std::string_view query) {
    auto conn = pool().acquire();
    if (!conn.ok()) {
        ADD_FAILURE() << conn.error().display();
        // No COUNT query gives -1, so a lost connection cannot pass for an empty table.
        return -1;
    }
    return query_int(**conn, query);
}

std::vector<std::string> LibraryHarness::settings_rows() {
    std::vector<std::string> out;
    for (auto& r : rows("SELECT key || '=' || value FROM settings ORDER BY key")) out.push_back(r);
    return out;
}

void write_file(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    // A symbolic link reports its own mode, not its target's. A missing path gives 0, the same as
    // a mode of 0000.
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace lumora::test
