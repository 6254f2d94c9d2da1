// Google sign-in requests that the program started and that the browser has not finished yet.
// Each one has a fresh `state` (sent to Google and back on the callback) and a PKCE code
// verifier whose S256 challenge went into the authorization address; both are 32 random bytes
// written as base64url (43 characters).
//
//   auto started = signin::pending_sign_ins().start(signin::Purpose::SignIn);
//   ... authorization address with started.state and started.challenge ...
//   auto pending = signin::pending_sign_ins().take(state_from_callback);  // once only
//
// A state is good for one use within kStateLifetime; `take` compares it in constant time
// against every pending one and forgets it (and every expired one). At most kMaxPending are
// kept: starting one more forgets the oldest. Every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::signin {

enum class Purpose { SignIn, Calendar };

inline constexpr std::chrono::minutes kStateLifetime{10};
inline constexpr std::size_t kMaxPending = 16;

struct PendingSignIn {
    Purpose purpose = Purpose::SignIn;
    std::string state;
    std::string verifier;   // code_verifier, sent with the token request
    std::string challenge;  // base64url(SHA-256(verifier)), without padding
    std::chrono::steady_clock::time_point started;
};

// base64url(SHA-256(verifier)) without padding (RFC 7636 S256).
std::string s256_challenge(std::string_view verifier);

class PendingSignIns {
public:
    PendingSignIn start(Purpose purpose);
    // The pending request with this state, removed; nothing when none (or it expired).
    std::optional<PendingSignIn> take(std::string_view state);
    std::size_t size();

    // Tests: the clock `take` and `start` judge expiry by.
    void set_clock_for_tests(std::chrono::steady_clock::time_point (*now)());

private:
    std::chrono::steady_clock::time_point now() const;
    void drop_expired(std::chrono::steady_clock::time_point now);

    std::mutex mu_;
    std::deque<PendingSignIn> pending_;
    std::chrono::steady_clock::time_point (*clock_)() = nullptr;
};

// The process's pending requests (the google_auth_url command and the HTTP server share them).
PendingSignIns& pending_sign_ins();

}  // namespace lumora::signin
