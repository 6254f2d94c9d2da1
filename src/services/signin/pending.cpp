/*
 * Holds the sign-in requests that wait for the browser to return, in a queue ordered by start time
 * under one mutex. Starting and taking both drop expired entries first, so no timer is needed;
 * size() does not, and may count expired ones.
 */
#include "services/signin/pending.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "core/base64.hpp"

namespace lumora::signin {
namespace {

std::string base64url(std::string_view bytes) {
    // 32 bytes encode to 44 characters ending in one "=", which leaves 43.
    std::string s = base64::encode(bytes);
    while (!s.empty() && s.back() == '=') s.pop_back();
    for (char& c : s) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return s;
}

std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a sign-in request");
    return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string s256_challenge(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int n = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &n, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), n));
}

std::chrono::steady_clock::time_point PendingSignIns::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void PendingSignIns::set_clock_for_tests(std::chrono::steady_clock::time_point (*now)()) {
    std::lock_guard lock(mu_);
    clock_ = now;
}

// The caller holds `mu_`. A request aged exactly kStateLifetime is already expired.
void PendingSignIns::drop_expired(std::chrono::steady_clock::time_point at) {
    std::erase_if(pending_, [&](const PendingSignIn& p) { return at - p.started >= kStateLifetime; });
}

PendingSignIn PendingSignIns::start(Purpose purpose) {
    PendingSignIn p;
    p.purpose = purpose;
    p.state = random_token();
    p.verifier = random_token();
    p.challenge = s256_challenge(p.verifier);
    // Random bytes and hashing are done before locking. The time is read under the lock, which
    // also guards `clock_` and keeps the queue in start order, so the front is the oldest.
    std::lock_guard lock(mu_);
    p.started = now();
    drop_expired(p.started);
    if (pending_.size() >= kMaxPending) pending_.pop_front();
    pending_.push_back(p);
    return p;
}

std::optional<PendingSignIn> PendingSignIns::take(std::string_view state) {
    std::lock_guard lock(mu_);
    drop_expired(now());
    std::optional<PendingSignIn> found;
    std::size_t at = 0;
    // Every pending state is compared, so the time does not tell which one matched.
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const auto& p = pending_[i];
        // The sizes must match first, because CRYPTO_memcmp reads the given length from both
        // buffers.
        if (state.size() == p.state.size() && !p.state.empty() &&
            CRYPTO_memcmp(state.data(), p.state.data(), p.state.size()) == 0) {
            found = p;
            at = i;
        }
    }
    if (found) pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return found;
}

std::size_t PendingSignIns::size() {
    std::lock_guard lock(mu_);
    return pending_.size();
}

PendingSignIns& pending_sign_ins() {
    // Never deleted, so the mutex stays valid for threads still running while the process exits.
    static auto* pending = new PendingSignIns();
    return *pending;
}

}  // namespace lumora::signin
