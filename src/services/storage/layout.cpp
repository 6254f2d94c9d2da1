/*
 * Names the folders of a storage root, creates them and finds the root in use.
 * resolve_storage_layout joins the steps: current_root picks the stored root or the default, then
 * ensure_storage_layout creates its folders. layout_of only joins paths and touches no disk.
 */
#include "services/storage/layout.hpp"

#include "services/settings/store.hpp"
#include "services/storage/files.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

records::StorageLayout layout_of(const fs::path& root) {
    return records::StorageLayout{root, root / "Data", root / "Logs", root / "Settings", root / "Temp"};
}

fs::path database_path(const fs::path& root) { return root / "Data" / "lumora.sqlite"; }

fs::path pointer_file(const StoragePaths& paths) { return paths.config_dir / kPointerFileName; }

fs::path default_root(const StoragePaths& paths) {
    if (!paths.default_root.empty()) return paths.default_root;
    return fs::path(".") / "LUMORA";
}

AppResult<records::StorageLayout> ensure_storage_layout(const fs::path& root) {
    records::StorageLayout layout = layout_of(root);
    LUMORA_CHECK(make_private_dirs(layout.root));
    LUMORA_CHECK(make_private_dirs(layout.data));
    // Failures for these subfolders and for Exports are dropped, while the checked folders end the
    // call with their error.
    for (const char* sub : {"temp", "videos", "keyframes", "screenshots"}) (void)make_private_dirs(layout.data / sub);
    (void)make_private_dirs(root / "Exports");
    LUMORA_CHECK(make_private_dirs(layout.logs));
    LUMORA_CHECK(make_private_dirs(layout.settings));
    LUMORA_CHECK(make_private_dirs(layout.temp));
    return layout;
}

AppResult<std::optional<std::string>> stored_root(db::Connection& conn) {
    return settings::read_setting(conn, kRootSettingKey);
}

AppResult<fs::path> current_root(const StorageHost& host, db::Pool& pool) {
    // Declared outside the block so that the value outlives the connection, which is let go before
    // the root is worked out.
    std::optional<std::string> stored;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        LUMORA_TRY(stored, stored_root(*conn));
    }
    // The default is used only when no setting is stored.
    if (stored) return fs::path(*stored);
    return default_root(host.paths());
}

AppResult<records::StorageLayout> resolve_storage_layout(const StorageHost& host, db::Pool& pool) {
    LUMORA_TRY(auto root, current_root(host, pool));
    return ensure_storage_layout(root);
}

}  // namespace lumora::storage
