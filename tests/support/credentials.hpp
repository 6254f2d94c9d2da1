// The credential store that key and token tests run against. The command tests use an
// in-memory store (they must never touch the desktop's real keyring); the keyring suite,
// which runs against a private gnome-keyring-daemon, uses the real Secret Service. Each test
// executable links exactly one definition of these functions.
#pragma once

#include <memory>

#include "platform/keyring/credential_store.hpp"

namespace lumora::test {

// A store to install with keyring::set_store() for one test, empty.
std::shared_ptr<keyring::CredentialStore> make_test_credential_store();
// Removes every entry the test left (service "lumora").
void clear_test_credentials(keyring::CredentialStore& store);
// Whether the store is the real Secret Service.
bool real_keyring();

}  // namespace lumora::test
