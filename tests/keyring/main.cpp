// The keyring suite talks to a real Secret Service. It runs only on the private D-Bus session
// that scripts/keyring-tests.sh sets up (with its own unlocked gnome-keyring-daemon), so it can
// never read or clear the entries of a desktop's own keyring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keyring/credential_store.hpp"

int main(int argc, char** argv) {
    // Child mode of the no-bus test: one lookup, its outcome on stdout.
    if (argc == 2 && std::strcmp(argv[1], "--probe-lookup") == 0) {
        auto r = lumora::keyring::make_libsecret_store()->get("probe");
        std::fputs(r.ok() ? "found" : r.error().display().c_str(), stdout);
        return 0;
    }
    const char* expected = std::getenv("LUMORA_KEYRING_PRIVATE_BUS");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!expected || !bus || std::string(expected) != bus) {
        std::fputs("lumora_keyring_tests: refusing to run outside the private session of scripts/keyring-tests.sh\n",
                   stderr);
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
