#include <gtest/gtest.h>

#include "core/error.hpp"

namespace lumora {
namespace {

TEST(AppErrorTest, DisplayJsonAndDebugForms) {
    struct Case {
        AppError err;
        const char* display;
        const char* json;
        const char* debug;
    } cases[] = {
        {AppError::internal(""), "Internal error: ", R"("Internal error: ")", R"(Internal(""))"},
        {AppError::internal("say \"hi\"\nbye"), "Internal error: say \"hi\"\nbye",
         R"("Internal error: say \"hi\"\nbye")", R"(Internal("say \"hi\"\nbye"))"},
        {AppError::rate_limit(0), "Rate limit exceeded. Retry after 0 seconds",
         R"("Rate limit exceeded. Retry after 0 seconds")", "RateLimit(0)"},
        {AppError::rate_limit(30), "Rate limit exceeded. Retry after 30 seconds",
         R"("Rate limit exceeded. Retry after 30 seconds")", "RateLimit(30)"},
        {AppError::db_no_rows(), "Database error: no rows returned by a query that expected to return at least one row",
         nullptr, nullptr},
        {AppError::db_engine("no such table: x"), "Database error: error returned from database: no such table: x",
         nullptr, nullptr},
        {AppError::db_pool_timeout(), "Database error: pool timed out while waiting for an open connection", nullptr,
         nullptr},
        {AppError::keyring_no_entry(), "Keyring error: No matching entry found in secure storage", nullptr, nullptr},
        {AppError::migration_modified(3), "Migration error: migration 3 was previously applied but has been modified",
         nullptr, nullptr},
        {AppError::migration_missing_in_resolved(26),
         "Migration error: migration 26 was previously applied but is missing in the resolved migrations", nullptr,
         nullptr},
        {AppError::io("disk full"), "IO error: disk full", nullptr, "Io(\"disk full\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.err.display(), c.display);
        if (c.json) { EXPECT_EQ(c.err.to_json(), c.json); }
        if (c.debug) { EXPECT_EQ(c.err.debug(), c.debug); }
    }
}

Result<int> half(int v) {
    if (v % 2) return AppError::internal("odd");
    return v / 2;
}

Result<int> quarter(int v) {
    LUMORA_TRY(int h, half(v));
    LUMORA_TRY(int q, half(h));
    return q;
}

TEST(ResultTest, TryPropagatesTheFirstError) {
    EXPECT_EQ(*quarter(12), 3);
    auto r = quarter(6);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Internal error: odd");
    Result<std::string, std::string> same_types = Err{std::string("bad")};
    EXPECT_FALSE(same_types.ok());
    EXPECT_EQ(same_types.error(), "bad");
}

}  // namespace
}  // namespace lumora
