/*
 * Moves a folder's descriptive fields between the database and an archive file. Export reads the
 * row and the lecture count, builds the manifest and writes the file; import reads and checks the
 * archive before it touches the database, then inserts a folder under a fresh id. Importing the
 * same bundle twice therefore gives two folders.
 */
#include "services/export/bundle.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/export/files.hpp"

namespace lumora::exports {
namespace {

// A missing member, a null and a value of another type all come back as nullopt, so a null written
// by the export returns as an absent value.
std::optional<std::string> string_member(const json::Value& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

AppResult<void> write_folder_bundle_zip(std::string_view dest, std::string_view manifest,
                                        const storage::MediaScope& scope) {
    // The archive is complete in memory before the destination is touched, so a failure to build
    // it leaves an existing file as it was.
    LUMORA_TRY(auto bytes, folder_bundle_zip(manifest));
    return internal_on_error(write_whole_file(dest, bytes, scope));
}

AppResult<void> export_folder_bundle(db::Pool& pool, const storage::MediaScope& scope, const std::string& folder_id,
                                     std::string_view dest) {
    BundleFolder folder;
    std::int64_t count = 0;
    {
        // Each query has its own block, so the first connection is given back before the second is
        // asked for and none is held while the file is written.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT name, description, color, icon FROM folders WHERE id = ?1 LIMIT 1");
        st.bind(1, folder_id);
        using Text = std::optional<std::string>;
        LUMORA_TRY(auto row, (st.first_row<std::string, Text, Text, Text>()));
        if (!row) return Err{AppError::internal("Folder not found")};
        auto& [name, description, color, icon] = *row;
        folder = {std::move(name), std::move(description), std::move(color), std::move(icon)};
    }
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT COUNT(*) FROM lectures WHERE folder_id = ?1");
        st.bind(1, folder_id);
        LUMORA_TRY(auto n, st.first_row<std::int64_t>());
        count = n.value_or(0);
    }
    return write_folder_bundle_zip(dest, folder_bundle_manifest(folder, count), scope);
}

AppResult<void> import_folder_bundle(db::Pool& pool, const storage::MediaScope& scope, std::string_view src,
                                     const BundleLimits& limits) {
    LUMORA_TRY(auto doc, read_folder_bundle_zip(src, scope, limits));
    // The integer 1 only: not 1.0, not "1".
    const auto version = doc.is_object() ? doc.find("version") : doc.end();
    // The end test comes first, as `version` may only be dereferenced when found. A document that
    // is not an object fails here too, so the code below can rely on an object.
    const bool supported = version != doc.end() && version->is_number_integer() && *version == 1;
    if (!supported) return Err{AppError::internal("Unsupported schema version in backup file.")};
    // A static object gives the reference below something lasting to bind to. A bundle without a
    // folder object is thus imported under the default name with the other fields NULL.
    static const json::Value kEmpty = json::Value::object();
    const auto it = doc.find("folder");
    const json::Value& folder = it != doc.end() && it->is_object() ? *it : kEmpty;
    // An empty string is still a string and is kept; the default stands in only for an absent or
    // non-string name.
    const std::string name = string_member(folder, "name").value_or("Imported Folder");
    const auto description = string_member(folder, "description");
    const auto color = string_member(folder, "color");
    const auto icon = string_member(folder, "icon");

    const std::string id = ids::new_uuid_v4();
    const std::int64_t now = timeutil::now_epoch_ms();
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    auto st = conn->prepare(
        "INSERT INTO folders (id, name, description, color, icon, is_locked, is_favorite, is_pinned, is_archived, "
        "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, 0, 0, 0, ?6, ?6)");
    // ?6 is used twice in the statement, so one bind sets both times.
    st.bind(1, id).bind(2, name).bind(3, description).bind(4, color).bind(5, icon).bind(6, now);
    LUMORA_CHECK(st.execute());
    return tx.commit();
}

}  // namespace lumora::exports
