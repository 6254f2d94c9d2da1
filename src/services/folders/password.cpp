/*
 * Turns folder passwords into storable text and checks a password against such text. Checking
 * starts with stored_form, which picks the Argon2id path, the plain digest path or a refusal. Both
 * making and verifying an Argon2id string start libsodium first and then hold one of a few
 * process-wide slots while the hash runs; the digest path takes no slot.
 */
#include "services/folders/password.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/hex.hpp"

namespace lumora::folders {
namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";
constexpr std::size_t kLegacyLength = 64;
constexpr int kMaxHashesAtOnce = 2;

// Bounds the Argon2id runs of the process (each takes 64 MiB).
class HashSlots {
public:
    void acquire() {
        std::unique_lock lock(mutex_);
        // The condition is tested again on each wake-up, as another thread may have taken the slot
        // first.
        cv_.wait(lock, [&] { return free_ > 0; });
        --free_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        cv_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int free_ = kMaxHashesAtOnce;
};

HashSlots& slots() {
    static HashSlots s;
    return s;
}

// Ties a slot to a scope so that every exit gives it back. A copy would release the same slot
// twice and raise the limit, hence no copying.
struct SlotGuard {
    SlotGuard() { slots().acquire(); }
    ~SlotGuard() { slots().release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;
};

}  // namespace

void init_password_hashing() {
    static const int started = sodium_init();
    (void)started;  // 1 when already started; -1 only without a usable random source
}

StoredForm stored_form(std::string_view stored) {
    // Must come first: the Argon2id check reads a C string and would ignore whatever follows a
    // NUL.
    if (stored.find('\0') != std::string_view::npos) return StoredForm::None;
    if (stored.starts_with(kArgon2idPrefix)) return StoredForm::Argon2id;
    if (hex::is_lower_hex(stored, kLegacyLength)) return StoredForm::LegacySha256;
    return StoredForm::None;
}

std::string legacy_digest(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(password.data(), password.size(), digest, &len, EVP_sha256(), nullptr);
    // SHA-256 gives 32 bytes, so the text is 64 characters, matching kLegacyLength.
    return hex::hex_encode(std::span<const std::uint8_t>(digest, len));
}

AppResult<std::string> hash_folder_password(std::string_view password) {
    init_password_hashing();
    char out[crypto_pwhash_STRBYTES];
    int rc;
    {
        // The inner block frees the slot as soon as the hash is done.
        SlotGuard slot;
        rc = crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                               crypto_pwhash_MEMLIMIT_INTERACTIVE);
    }
    if (rc != 0) return Err{AppError::internal("Could not hash the folder password")};
    return std::string(out);
}

bool stored_hash_matches(std::string_view stored, std::string_view password) {
    switch (stored_form(stored)) {
        case StoredForm::Argon2id: {
            init_password_hashing();
            const std::string text(stored);  // NUL-terminated; holds no NUL of its own
            SlotGuard slot;
            return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
        }
        case StoredForm::LegacySha256: {
            const std::string digest = legacy_digest(password);
            // Both sides are known to hold 64 characters here, the stored one because stored_form
            // checked it, so the fixed-length compare stays in bounds.
            return sodium_memcmp(digest.data(), stored.data(), kLegacyLength) == 0;
        }
        case StoredForm::None: break;
    }
    return false;
}

}  // namespace lumora::folders
