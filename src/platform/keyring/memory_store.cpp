/*
 * Holds entries in a map guarded by the store's own mutex, and also keeps the process-wide store
 * pointer behind a separate one. The injected failure is tested before the map is touched, so a
 * failing call leaves the entries as they were.
 */
#include "platform/keyring/credential_store.hpp"

namespace lumora::keyring {

AppResult<void> MemoryStore::set(std::string_view account, std::string_view secret) {
    std::lock_guard lk(mu_);
    if (failure_) return Err{*failure_};
    entries_.insert_or_assign(std::string(account), std::string(secret));
    return {};
}

AppResult<std::string> MemoryStore::get(std::string_view account) {
    std::lock_guard lk(mu_);
    if (failure_) return Err{*failure_};
    auto it = entries_.find(account);
    if (it == entries_.end()) return Err{AppError::keyring_no_entry()};
    return it->second;
}

AppResult<void> MemoryStore::remove(std::string_view account) {
    std::lock_guard lk(mu_);
    if (failure_) return Err{*failure_};
    auto it = entries_.find(account);
    if (it == entries_.end()) return Err{AppError::keyring_no_entry()};
    entries_.erase(it);
    return {};
}

void MemoryStore::fail_with(std::optional<AppError> error) {
    std::lock_guard lk(mu_);
    failure_ = std::move(error);
}

std::size_t MemoryStore::size() const {
    std::lock_guard lk(mu_);
    return entries_.size();
}

namespace {

std::mutex g_store_mu;
std::shared_ptr<CredentialStore> g_store;

}  // namespace

std::shared_ptr<CredentialStore> store() {
    std::lock_guard lk(g_store_mu);
    // Created on first use, and again after set_store(nullptr); the lock keeps two threads from
    // each making one.
    if (!g_store) g_store = make_libsecret_store();
    return g_store;
}

void set_store(std::shared_ptr<CredentialStore> replacement) {
    std::lock_guard lk(g_store_mu);
    // Callers still holding the earlier shared_ptr go on using that store.
    g_store = std::move(replacement);
}

}  // namespace lumora::keyring
