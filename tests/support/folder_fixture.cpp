/*
 * Fills the folders table with a reproducible tree that can include parents that do not exist.
 * seed_folders takes one pooled connection and switches foreign keys off around the work; seed_in
 * writes the rows in one transaction through insert and collects their ids. A failed statement
 * returns its error early, before the commit.
 */
#include "support/folder_fixture.hpp"

#include <optional>

namespace lumora::test {
namespace {

AppResult<void> insert(db::Connection& conn, const std::string& id, const std::string& name,
                       const std::optional<std::string>& parent, std::size_t sort_order, bool trashed,
                       std::int64_t created) {
    LUMORA_CHECK(conn.prepare("INSERT INTO folders (id, name, parent_id, sort_order, trashed_at, created_at, "
                              "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
                     .bind(1, id)
                     .bind(2, name)
                     .bind(3, parent)
                     .bind(4, sort_order)
                     .bind(5, trashed ? std::optional<std::string>("2024-01-01T00:00:00+00:00") : std::nullopt)
                     .bind(6, created)
                     .bind(7, created)
                     .execute());
    return {};
}

AppResult<std::vector<std::string>> seed_in(db::Connection& conn, const FolderSeed& seed) {
    std::vector<std::string> ids;
    LUMORA_TRY(auto tx, conn.begin());
    for (std::size_t r = 0; r < seed.roots; ++r) {
        const std::string root = "root-" + std::to_string(r);
        // For trashed_every = 3 this picks roots 2, 5 and 8. The test against 0 comes first
        // because a remainder by 0 is undefined.
        const bool trashed = seed.trashed_every != 0 && r % seed.trashed_every == seed.trashed_every - 1;
        LUMORA_CHECK(insert(conn, root, (r % 2 ? "root " : "Root ") + std::to_string(r), std::nullopt, r / 3, trashed,
                            1'700'000'000'000 + static_cast<std::int64_t>(r)));
        // Copied rather than moved, since the children below still use root as id prefix and
        // parent.
        ids.push_back(root);
        for (std::size_t k = 0; k < seed.children_per_root; ++k) {
            std::string child = root + "-c" + std::to_string(k);
            LUMORA_CHECK(insert(conn, child, (k % 2 ? "child " : "Child ") + std::to_string(k), root, k / 2, false,
                                1'700'000'000'000));
            ids.push_back(std::move(child));
        }
    }
    for (std::size_t i = 0; i < seed.orphans; ++i) {
        std::string id = "orphan-" + std::to_string(i);
        LUMORA_CHECK(insert(conn, id, "Orphan " + std::to_string(i), "missing-" + std::to_string(i), i, false, 0));
        ids.push_back(std::move(id));
    }
    for (std::size_t i = 0; i < seed.self_parents; ++i) {
        std::string id = "self-" + std::to_string(i);
        LUMORA_CHECK(insert(conn, id, "Self " + std::to_string(i), id, i, false, 0));
        ids.push_back(std::move(id));
    }
    LUMORA_CHECK(tx.commit());
    return ids;
}

}  // namespace

AppResult<std::vector<std::string>> seed_folders(db::Pool& pool, const FolderSeed& seed) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->exec("PRAGMA foreign_keys = OFF"));
    // Kept as a result and not unwrapped here: after a seeding error the line that turns foreign
    // keys on must still run before the error is returned.
    auto ids = seed_in(*conn, seed);
    LUMORA_CHECK(conn->exec("PRAGMA foreign_keys = ON"));
    return ids;
}

}  // namespace lumora::test
