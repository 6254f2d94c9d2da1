// The libsecret credential store against a running gnome-keyring-daemon: byte-exact round
// trips, the missing-entry and no-bus errors, what the entries show without the secret.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "platform/keyring/libsecret_store.hpp"
#include "support/credentials.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace lumora {
namespace {

// The entries live in the keyring daemon and outlast a test, so they are cleared both before and
// after each one; a run that was cut short then leaves nothing to upset the next. Clearing matches
// the service "lumora", and the tests write under no other service name.
class LibsecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { test::clear_test_credentials(*store); }
    void TearDown() override { test::clear_test_credentials(*store); }
    std::shared_ptr<keyring::CredentialStore> store = keyring::make_libsecret_store();
};

// All values go through one account, so each set also has to replace a value of another length
// completely, such as 65536 random bytes after a short string.
TEST_F(LibsecretStoreTest, SecretsComeBackByteForByte) {
    std::string random(65536, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (auto& c : random) c = static_cast<char>(gen());
    // The value with embedded zero bytes needs its length, 3 + 1 + 6 + 1 = 11; built from the bare
    // literal it would stop at "nul".
    const std::string secrets[] = {
        "",
        "sk-plain",
        "  spaced \t\n",
        std::string("nul\0inside\0", 11),
        "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87 \xf0\x9f\x94\x91",
        "\xff\xfe not UTF-8",
        random,
    };
    for (const auto& s : secrets) {
        ASSERT_TRUE(store->set("round-trip", s).ok());
        auto got = store->get("round-trip");
        ASSERT_TRUE(got.ok()) << got.error().display();
        EXPECT_EQ(*got, s) << "length " << s.size();
    }
}

TEST_F(LibsecretStoreTest, AccountsAndServicesAreSeparateAndMissingEntriesSaySo) {
    auto other_service = keyring::make_libsecret_store("lumora-other-test");
    ASSERT_TRUE(store->set("a", "one").ok());
    ASSERT_TRUE(store->set("b", "two").ok());
    ASSERT_TRUE(store->set("a", "one again").ok());  // replaces, never duplicates
    EXPECT_EQ(*store->get("a"), "one again");
    EXPECT_EQ(*store->get("b"), "two");
    // Account "a" exists at this point, but under the other service name, so the lookup must miss.
    EXPECT_EQ(other_service->get("a").error().display(), "Keyring error: No matching entry found in secure storage");

    ASSERT_TRUE(store->remove("a").ok());
    EXPECT_EQ(store->get("a").error().display(), "Keyring error: No matching entry found in secure storage");
    // Removing an entry that is already gone is an error, not a silent success.
    EXPECT_EQ(store->remove("a").error().display(), "Keyring error: No matching entry found in secure storage");
    EXPECT_EQ(*store->get("b"), "two");
}

TEST_F(LibsecretStoreTest, WhatTheKeyringShowsNamesTheAccountNeverTheSecret) {
    ASSERT_TRUE(store->set("lumora.openai", "sk-very-secret").ok());
    GError* error = nullptr;
    GHashTable* attrs =
        secret_attributes_build(keyring::libsecret_schema(), "service", "lumora", "account", "lumora.openai", nullptr);
    // SECRET_SEARCH_ALL matters for the count below: without it the search returns at most one
    // item and a duplicate would go unnoticed. The flags do not ask for secrets to be loaded, so
    // the checks use what the item shows without them.
    GList* items = secret_service_search_sync(nullptr, keyring::libsecret_schema(), attrs,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr, &error);
    g_hash_table_unref(attrs);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(g_list_length(items), 1u);
    auto* item = static_cast<SecretItem*>(items->data);
    gchar* label = secret_item_get_label(item);
    EXPECT_STREQ(label, "Lumora: lumora.openai");
    GHashTable* shown = secret_item_get_attributes(item);
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(shown, "service")), "lumora");
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(shown, "account")), "lumora.openai");
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(shown, "xdg:schema")), "com.lumora.assistant.Credential");
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, shown);
    // "secret" is part of the stored value but of none of the expected attributes, so finding it
    // in any value means the secret has leaked into them.
    while (g_hash_table_iter_next(&it, &k, &v))
        EXPECT_EQ(std::string(static_cast<char*>(v)).find("secret"), std::string::npos);
    g_hash_table_unref(shown);
    g_free(label);
    g_list_free_full(items, g_object_unref);
}

// Each thread has its own account, so a read must return exactly what that thread has just
// written; another value means calls got mixed up. Failures are counted in an atomic and checked
// once, after all threads are joined.
TEST_F(LibsecretStoreTest, CallsFromManyThreadsAreSerialised) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            const std::string account = "thread-" + std::to_string(t);
            for (int i = 0; i < 10; ++i) {
                const std::string secret = account + "-" + std::to_string(i);
                if (!store->set(account, secret).ok()) ++wrong;
                auto got = store->get(account);
                if (!got.ok() || *got != secret) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The test process has a session bus of its own, so the lookup runs in a child: this same binary,
// started with --probe-lookup and a bare environment. Its standard output comes back through a
// pipe.
TEST(LibsecretNoBusTest, WithoutASessionBusTheStoreCannotBeReached) {
    test::TempDir runtime;  // an empty runtime folder: no "bus" socket to find
    // This is the child's whole environment. It has neither DBUS_SESSION_BUS_ADDRESS nor DISPLAY,
    // which leads to the autolaunch message expected below.
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + runtime.path().native(),
                                 "XDG_RUNTIME_DIR=" + runtime.path().native()};
    // The pointers refer to the strings in env, so env must stay unchanged until the spawn.
    // posix_spawn finds the end of the list by the final null pointer.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string self = "/proc/self/exe", flag = "--probe-lookup";
    char* argv[] = {self.data(), flag.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string text;
    char buf[512];
    // Reads until end of file, which comes only once every write end is closed, including the
    // parent's copy closed above. Reading before waitpid also keeps a child with much output from
    // blocking on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(text,
              "Keyring error: Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY");
}

}  // namespace
}  // namespace lumora
