// The credential store: one secret per (service, account), kept by the operating system's
// secret service. Every key and provider token of the program lives here and nowhere else.
//
//   auto store = keyring::store();                   // the process's store (libsecret)
//   LUMORA_CHECK(store->set("gemini_api_key", key));
//   auto got = store->get("gemini_api_key");          // the bytes as stored, or Keyring error
//
// Errors are AppError Keyring with one of three texts:
//   "No matching entry found in secure storage"            (get/remove of a missing entry)
//   "Couldn't access platform secure storage: {detail}"   (no bus, no service, locked, dismissed)
//   "Platform secure storage failure: {detail}"            (anything else)
// The detail is the secret service's own message; it never carries any part of a secret.
//
// The libsecret calls block (and may raise an unlock prompt): call the store from the
// blocking pool, never from the GTK main thread. Calls are serialised inside the store.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::keyring {

// The service under which every entry of this program is stored.
inline constexpr std::string_view kService = "lumora";

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Stores `secret` (any bytes, NUL included) under `account`, replacing an earlier one.
    virtual AppResult<void> set(std::string_view account, std::string_view secret) = 0;
    // The stored bytes, or Keyring "No matching entry found in secure storage".
    virtual AppResult<std::string> get(std::string_view account) = 0;
    // Deletes the entry; Keyring "No matching entry found in secure storage" when none existed.
    virtual AppResult<void> remove(std::string_view account) = 0;
};

// The Secret Service (gnome-keyring, KWallet, …) through libsecret, service `service`.
// There is no fallback: when the service cannot be reached every call fails.
std::shared_ptr<CredentialStore> make_libsecret_store(std::string service = std::string(kService));

// An in-memory store for tests; can be told to fail every call with a given error.
class MemoryStore final : public CredentialStore {
public:
    AppResult<void> set(std::string_view account, std::string_view secret) override;
    AppResult<std::string> get(std::string_view account) override;
    AppResult<void> remove(std::string_view account) override;

    // While set, every call fails with this error and changes nothing.
    void fail_with(std::optional<AppError> error);
    // Number of entries (tests).
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::optional<AppError> failure_;
};

// The store of this process: the libsecret store unless a test replaced it.
std::shared_ptr<CredentialStore> store();
// Replaces the process's store (tests); null goes back to the libsecret store.
void set_store(std::shared_ptr<CredentialStore> replacement);

}  // namespace lumora::keyring
