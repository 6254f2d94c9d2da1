// lecture_add_tag, lecture_remove_tag, tags_list.
#include "commands/library/bodies.hpp"
#include "core/ids.hpp"
#include "database/pool.hpp"

namespace lumora::commands::library {

namespace {

// The id of the tag with exactly this name, if there is one.
AppResult<std::optional<std::string>> tag_id_by_name(db::Connection& conn, const std::string& name) {
    auto st = conn.prepare("SELECT id FROM tags WHERE name = ?");
    st.bind(1, name);
    return st.first_row<std::string>();
}

}  // namespace

// Look-up, maybe a new tag, and the link in one write transaction, so a new tag is kept only
// together with its first link (a missing lecture fails on the link and takes the tag back).
Result<void> lecture_add_tag(DbState& state, std::string lecture_id, std::string tag_name) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_TRY(auto existing, tag_id_by_name(*conn, tag_name));
    std::string tag_id;
    if (existing) {
        tag_id = std::move(*existing);
    } else {
        tag_id = ids::new_uuid_v4();
        LUMORA_CHECK(
            conn->prepare("INSERT INTO tags (id, name) VALUES (?, ?)").bind(1, tag_id).bind(2, tag_name).execute());
    }
    LUMORA_CHECK(conn->prepare("INSERT OR IGNORE INTO lecture_tags (lecture_id, tag_id) VALUES (?, ?)")
                     .bind(1, lecture_id)
                     .bind(2, tag_id)
                     .execute());
    LUMORA_CHECK(tx.commit());
    return {};
}

// Removes the link only; the tag itself stays in the library.
Result<void> lecture_remove_tag(DbState& state, std::string lecture_id, std::string tag_name) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    LUMORA_TRY(auto tag_id, tag_id_by_name(*conn, tag_name));
    if (!tag_id) return {};
    LUMORA_CHECK(conn->prepare("DELETE FROM lecture_tags WHERE lecture_id = ? AND tag_id = ?")
                     .bind(1, lecture_id)
                     .bind(2, *tag_id)
                     .execute());
    return {};
}

// In the column's byte order (upper case before lower case), never re-sorted by locale.
Result<std::vector<records::Tag>> tags_list(DbState& state) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    auto st = conn->prepare("SELECT id, name FROM tags ORDER BY name ASC");
    LUMORA_TRY(auto rows, (st.rows<std::string, std::string>()));
    std::vector<records::Tag> tags;
    tags.reserve(rows.size());
    for (auto& [id, name] : rows) tags.push_back(records::Tag{std::move(id), std::move(name)});
    return tags;
}

}  // namespace lumora::commands::library
