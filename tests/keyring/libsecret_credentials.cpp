// The keyring suite keeps its secrets in the real Secret Service (a private daemon).
#include <gtest/gtest.h>

#include "platform/keyring/libsecret_store.hpp"
#include "support/credentials.hpp"

namespace lumora::test {

std::shared_ptr<keyring::CredentialStore> make_test_credential_store() { return keyring::make_libsecret_store(); }

void clear_test_credentials(keyring::CredentialStore&) {
    GError* error = nullptr;
    secret_password_clear_sync(keyring::libsecret_schema(), nullptr, &error, "service", "lumora", nullptr);
    if (error) {
        ADD_FAILURE() << "clearing the test entries: " << error->message;
        g_error_free(error);
    }
}

bool real_keyring() { return true; }

}  // namespace lumora::test
