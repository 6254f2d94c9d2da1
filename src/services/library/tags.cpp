/*
 * Links tags to lectures by tag name and lists the known tags. Adding and removing both start with
 * the same exact-name look-up, which turns the name into the id stored in the link rows. Adding
 * runs inside a transaction because it may write two tables; removing has a single write and needs
 * none.
 */
#include "services/library/tags.hpp"

#include <optional>

#include "core/ids.hpp"

namespace lumora::library {
namespace {

// The id of the tag with exactly this name, if there is one.
AppResult<std::optional<std::string>> tag_id_by_name(db::Connection& conn, const std::string& name) {
    auto st = conn.prepare("SELECT id FROM tags WHERE name = ?");
    st.bind(1, name);
    return st.first_row<std::string>();
}

}  // namespace

AppResult<void> add_tag(db::Pool& pool, const std::string& lecture_id, const std::string& tag_name) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_TRY(auto existing, tag_id_by_name(*conn, tag_name));
    // Holds either the id found or a new one, so the link insert below is the same for both cases.
    std::string tag_id;
    if (existing) {
        tag_id = std::move(*existing);
    } else {
        tag_id = ids::new_uuid_v4();
        LUMORA_CHECK(
            conn->prepare("INSERT INTO tags (id, name) VALUES (?, ?)").bind(1, tag_id).bind(2, tag_name).execute());
    }
    // The tag row has to exist by now, since the link refers to its id. Linking the same pair
    // twice is ignored and still commits.
    LUMORA_CHECK(conn->prepare("INSERT OR IGNORE INTO lecture_tags (lecture_id, tag_id) VALUES (?, ?)")
                     .bind(1, lecture_id)
                     .bind(2, tag_id)
                     .execute());
    LUMORA_CHECK(tx.commit());
    return {};
}

AppResult<void> remove_tag(db::Pool& pool, const std::string& lecture_id, const std::string& tag_name) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tag_id, tag_id_by_name(*conn, tag_name));
    // No tag means no link can exist, so this counts as success.
    if (!tag_id) return {};
    LUMORA_CHECK(conn->prepare("DELETE FROM lecture_tags WHERE lecture_id = ? AND tag_id = ?")
                     .bind(1, lecture_id)
                     .bind(2, *tag_id)
                     .execute());
    return {};
}

AppResult<std::vector<records::Tag>> list_tags(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT id, name FROM tags ORDER BY name ASC");
    LUMORA_TRY(auto rows, (st.rows<std::string, std::string>()));
    std::vector<records::Tag> tags;
    tags.reserve(rows.size());
    // The rows are local to this call, so their strings are moved out, not copied.
    for (auto& [id, name] : rows) tags.push_back(records::Tag{std::move(id), std::move(name)});
    return tags;
}

}  // namespace lumora::library
