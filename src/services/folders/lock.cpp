// lock_folder, matching_lock, verify_folder_password, clear_folder_lock, remove_folder_lock.
// Order of work: hash before a connection is taken; read the stored value, give the
// connection back, then check it.
#include <cstdio>

#include "core/time.hpp"
#include "services/folders/folders.hpp"
#include "services/folders/password.hpp"

namespace lumora::folders {
namespace {

// The folder's stored lock value; none for no folder, a NULL or a value that is not text.
AppResult<std::optional<std::string>> read_stored_lock(db::Pool& pool, const std::string& id) {
    // The connection and statement are locals, so both are gone once this returns, and the slow
    // password check in matching_lock runs without them.
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT password_hash FROM folders WHERE id = ?");
    st.bind(1, id);
    LUMORA_TRY(bool found, st.step());
    // The type is tested before the text read, so a NULL or a blob counts as no lock instead of
    // reaching that read.
    if (!found || st.column_type(0) != SQLITE_TEXT) return std::optional<std::string>{};
    LUMORA_TRY(auto stored, st.get<std::string>(0));
    return std::optional<std::string>(std::move(stored));
}

// Replaces a legacy digest that just opened with an Argon2id string, only while the row still
// holds that digest. The value stored afterwards.
std::string upgrade_legacy(db::Pool& pool, const std::string& id, std::string legacy, std::string_view password) {
    // A failed hash is not passed on as an error: the password has already opened the digest, and
    // that digest stays valid in the row.
    auto fresh = hash_folder_password(password);
    if (!fresh.ok()) return legacy;
    // LUMORA_TRY returns from the function around it, and upgrade_legacy returns a plain string.
    // The lambda gives the macro an AppResult to return, so a pool failure lands in the same check
    // as a failed update.
    auto changed = [&]() -> AppResult<std::int64_t> {
        LUMORA_TRY(auto conn, pool.acquire());
        return conn->prepare("UPDATE folders SET password_hash = ? WHERE id = ? AND password_hash = ?")
            .bind(1, *fresh)
            .bind(2, id)
            .bind(3, legacy)
            .execute();
    }();
    if (!changed.ok()) {
        std::fprintf(stderr, "[Folders] could not upgrade a folder's password hash: %s\n",
                     changed.error().display().c_str());
        return legacy;
    }
    // Zero changed rows means the digest was replaced or removed since it was read. Answering the
    // old digest then makes the compare in clear_folder_lock miss too, so a newer lock is not
    // cleared.
    return *changed > 0 ? std::move(*fresh) : legacy;
}

}  // namespace

AppResult<void> lock_folder(db::Pool& pool, const std::string& id, std::string_view password) {
    // A hashing failure returns before the update, leaving an existing lock as it was.
    LUMORA_TRY(auto hash, hash_folder_password(password));
    const std::int64_t now = timeutil::now_epoch_ms();
    LUMORA_TRY(auto conn, pool.acquire());
    // The flag and the hash change in one statement, so no reader can see one without the other.
    LUMORA_CHECK(conn->prepare("UPDATE folders SET is_locked = 1, password_hash = ?, updated_at = ? WHERE id = ?")
                     .bind(1, hash)
                     .bind(2, now)
                     .bind(3, id)
                     .execute());
    return {};
}

AppResult<std::optional<std::string>> matching_lock(db::Pool& pool, const std::string& id, std::string_view password) {
    LUMORA_TRY(auto stored, read_stored_lock(pool, id));
    if (!stored || !stored_hash_matches(*stored, password)) return std::optional<std::string>{};
    // Reached only after a match, so a wrong password never causes a write.
    if (stored_form(*stored) == StoredForm::LegacySha256)
        return std::optional<std::string>(upgrade_legacy(pool, id, std::move(*stored), password));
    return stored;
}

AppResult<bool> verify_folder_password(db::Pool& pool, const std::string& id, std::string_view password) {
    LUMORA_TRY(auto opened, matching_lock(pool, id, password));
    return opened.has_value();
}

AppResult<bool> clear_folder_lock(db::Pool& pool, const std::string& id, const std::string& verified) {
    const std::int64_t now = timeutil::now_epoch_ms();
    LUMORA_TRY(auto conn, pool.acquire());
    // In SQL a NULL password_hash equals nothing, so a lock that is already cleared changes no row
    // and answers false.
    LUMORA_TRY(auto changed, conn->prepare("UPDATE folders SET is_locked = 0, password_hash = NULL, updated_at = ? "
                                           "WHERE id = ? AND password_hash = ?")
                                 .bind(1, now)
                                 .bind(2, id)
                                 .bind(3, verified)
                                 .execute());
    return changed > 0;
}

AppResult<void> remove_folder_lock(db::Pool& pool, const std::string& id, std::string_view password) {
    LUMORA_TRY(auto opened, matching_lock(pool, id, password));
    if (!opened) return Err{AppError::internal("Invalid password")};
    // Passes the value matching_lock answered, not the one first read: after a legacy digest is
    // upgraded the row holds the new string, and comparing with the digest would change nothing.
    LUMORA_TRY(bool cleared, clear_folder_lock(pool, id, *opened));
    if (!cleared) return Err{AppError::internal("Invalid password")};
    return {};
}

}  // namespace lumora::folders
