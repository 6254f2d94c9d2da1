// Folder passwords: how a lock's password is stored and checked. Pure functions over texts
// (no database), so the fuzz target links them alone.
//
// Stored forms of `folders.password_hash`:
// - an Argon2id PHC string ("$argon2id$v=19$m=65536,t=2,p=1$…") from libsodium's
//   crypto_pwhash_str with the interactive limits: what every lock writes;
// - the legacy digest: SHA-256 of the password's bytes as exactly 64 lower-case hexadecimal
//   characters, unsalted. Still accepted; the lock commands replace it with an Argon2id string
//   on its first successful check.
// Anything else (upper-case hex, other lengths, a text with a NUL byte) opens nothing.
//
// Passwords are taken byte for byte: no trimming, no case folding, no Unicode normalisation;
// the empty password is a password. Comparisons are constant-time. Hashing and checking an
// Argon2id string cost about 0.1 s of CPU and 64 MiB each; at most two run at a time in the
// process (callers wait), and callers never hold a database connection meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::folders {

enum class StoredForm { Argon2id, LegacySha256, None };

// The form of a stored value (no hashing).
StoredForm stored_form(std::string_view stored);

// A new Argon2id PHC string for `password` (fresh salt each call). Fails only when the
// memory cannot be had: Internal "Could not hash the folder password".
AppResult<std::string> hash_folder_password(std::string_view password);

// Whether `password` opens `stored` (either form; false for anything else).
bool stored_hash_matches(std::string_view stored, std::string_view password);

// The legacy digest of `password` (for tests and the fuzz target's checks).
std::string legacy_digest(std::string_view password);

// Starts libsodium (idempotent, thread-safe); the functions above call it themselves.
void init_password_hashing();

}  // namespace lumora::folders
