// The folder lock's check of a stored value against a password, on arbitrary texts: never
// crashes, and never opens with a stored text that is neither an Argon2id string nor a legacy
// digest. Argon2id strings are only verified when they carry exactly our parameters (libsodium
// allocates whatever memory a string asks for); every other one is only classified.
#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>

#include <cstdlib>
#include <string>

#include "services/folders/password.hpp"

using namespace lumora::folders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string stored = in.ConsumeRandomLengthString();
    const std::string password = in.ConsumeRemainingBytesAsString();
    init_password_hashing();
    switch (stored_form(stored)) {
        case StoredForm::Argon2id:
            if (crypto_pwhash_str_needs_rehash(stored.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0)
                (void)stored_hash_matches(stored, password);
            break;
        case StoredForm::LegacySha256:
            if (stored_hash_matches(stored, password) != (legacy_digest(password) == stored)) std::abort();
            break;
        case StoredForm::None:
            if (stored_hash_matches(stored, password)) std::abort();
            break;
    }
    return 0;
}
