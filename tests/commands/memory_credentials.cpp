// The command tests keep every secret in memory: installed before any test runs, so no
// command can reach the desktop's keyring.
#include "support/credentials.hpp"

namespace lumora::test {

std::shared_ptr<keyring::CredentialStore> make_test_credential_store() {
    return std::make_shared<keyring::MemoryStore>();
}

void clear_test_credentials(keyring::CredentialStore&) {}

bool real_keyring() { return false; }

namespace {
const bool installed = [] {
    keyring::set_store(std::make_shared<keyring::MemoryStore>());
    return true;
}();
}  // namespace

}  // namespace lumora::test
