// lock_folder, unlock_folder, remove_folder_lock: the stored form, the checks, legacy digests,
// the compare-and-set removal, and that a password never shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/folders/folders.hpp"
#include "services/folders/password.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// The same text answers an unknown id, a folder that was never locked and a wrong password, so a
// caller can't tell from the error which of them it hit.
constexpr const char* kInvalid = "Internal error: Invalid password";

// Each test starts with two unlocked folders, f and g, both with an updated_at of 5. The commands
// stamp a far larger current time, so a value still at 5 proves that nothing wrote to it.
class FolderLockTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        sql("INSERT INTO folders (id, name, updated_at) VALUES ('f', 'F', 5), ('g', 'G', 5)");
    }
    // The password goes in as raw JSON text, which lets the tests send numbers, arrays and objects
    // too: call("f", "5") gives {"id":"f","password":5}. The id is not escaped, so it must be a
    // plain word.
    static std::string call(std::string_view id, std::string_view password_json) {
        return std::string(R"({"id":")") + std::string(id) + R"(","password":)" + std::string(password_json) + "}";
    }
    // Quoting through the JSON library keeps every byte of the password intact, whatever quotes or
    // accents it holds, before call() splices it in.
    static std::string text_arg(std::string_view password) { return json::quote(password); }
    // A wrong password is a normal answer of false here, not an error, so this helper serves both
    // the matching and the failing tries.
    json::Value unlock(std::string_view id, std::string_view password) {
        return ok_value("unlock_folder", call(id, text_arg(password)));
    }
    // An empty string means that there is no such folder. A folder without a hash gives the text
    // "NULL", because rows() spells out SQL nulls.
    std::string stored(std::string_view id = "f") {
        const auto r = rows("SELECT password_hash FROM folders WHERE id = '" + std::string(id) + "'");
        return r.empty() ? "" : r[0];
    }
    // The three fields read as lock mark, hash missing, time. "1|0|7" is a locked folder with a
    // hash, last changed at 7, and "0|1|5" is a folder as SetUp left it.
    Rows lock_row(std::string_view id = "f") {
        return rows("SELECT is_locked, password_hash IS NULL, updated_at FROM folders WHERE id = '" + std::string(id) +
                    "'");
    }
};

// Both folders get the same password, so a difference between the two stored strings can only come
// from the salt.
TEST_F(FolderLockTest, LocksStoreSaltedArgon2idStrings) {
    EXPECT_TRUE(ok_value("lock_folder", call("f", R"("same")")).is_null());
    EXPECT_TRUE(ok_value("lock_folder", call("g", R"("same")")).is_null());
    const std::string a = stored("f"), b = stored("g");
    // The prefix pins the cost settings as well as the algorithm: version 19, 65536 KiB of memory,
    // two passes and one lane. Changing any of them in the hashing code fails here.
    EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << a;
    EXPECT_TRUE(b.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << b;
    EXPECT_NE(a, b);
    // SQLite gives 1 for a true comparison, so "1|1" means that the folder is locked and its time
    // has moved past 5.
    EXPECT_EQ(rows("SELECT is_locked, updated_at > 5 FROM folders ORDER BY id"), (Rows{"1|1", "1|1"}));
    EXPECT_EQ(ok_value("folders_list").at(0).at("isLocked"), true);
    // An unknown id changes nothing and still answers null.
    EXPECT_TRUE(ok_value("lock_folder", call("nope", R"("x")")).is_null());
    // Locking works as an update and not as an insert, so the unknown id must not leave a third
    // row behind.
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 2);
}

// The password is compared byte for byte: no trimming, no case folding and no Unicode
// normalisation. An empty password is a real one that opens only a folder locked with the empty
// string.
TEST_F(FolderLockTest, OnlyTheExactBytesOpen) {
    struct Case {
        const char* locked_with;
        const char* tried;
        bool opens;
    };
    const Case cases[] = {
        {"Correct Horse", "Correct Horse", true},
        {"Correct Horse", "Correct horse", false},
        {"Correct Horse", " Correct Horse", false},
        {"Correct Horse", "Correct Horse ", false},
        {"Correct Horse", "", false},
        {"caf\xC3\xA9", "cafe\xCC\x81", false},  // NFC locked, NFD tried
        {"", "", true},
        {"", " ", false},
    };
    // Each round locks f over the lock of the round before, so the cases need no cleaning up but
    // do depend on locking being allowed on a locked folder.
    for (const auto& c : cases) {
        ASSERT_TRUE(ok_value("lock_folder", call("f", text_arg(c.locked_with))).is_null());
        EXPECT_EQ(unlock("f", c.tried), c.opens) << "locked with '" << c.locked_with << "', tried '" << c.tried << "'";
    }
    // Locking again replaces the password without the old one.
    ASSERT_TRUE(ok_value("lock_folder", call("f", R"("second")")).is_null());
    // The last case of the table locked f with the empty string, so this checks that the password
    // just replaced has stopped working.
    EXPECT_EQ(unlock("f", ""), false);
    EXPECT_EQ(unlock("f", "second"), true);
}

// The two commands differ on failure: unlock_folder answers false, while remove_folder_lock fails
// with the shared error. Only a successful removal may change the row.
TEST_F(FolderLockTest, UnlockWritesNothingAndRemoveClearsTheLock) {
    EXPECT_EQ(unlock("f", "pw"), false);  // never locked
    EXPECT_EQ(fails("remove_folder_lock", call("f", R"("pw")")), kInvalid);
    EXPECT_EQ(fails("remove_folder_lock", call("nope", R"("pw")")), kInvalid);
    EXPECT_EQ(unlock("nope", "pw"), false);

    ASSERT_TRUE(ok_value("lock_folder", call("f", R"("pw")")).is_null());
    // Locking has just written the current time. Setting it to 7 gives the next checks a known
    // value that any stray write would disturb.
    sql("UPDATE folders SET updated_at = 7 WHERE id = 'f'");
    const std::string hash = stored();
    EXPECT_EQ(unlock("f", "pw"), true);
    EXPECT_EQ(lock_row(), Rows{"1|0|7"});
    // An Argon2id string is left as it is after a successful check. Hashing again would draw a new
    // salt and change it.
    EXPECT_EQ(stored(), hash);
    // A successful unlock is only an answer to the caller. The stored mark stays, so the folder is
    // still listed as locked.
    EXPECT_EQ(ok_value("folders_list").at(0).at("isLocked"), true);

    // A password that differs only in case must fail and also leave the mark, the hash and the
    // time alone.
    EXPECT_EQ(fails("remove_folder_lock", call("f", R"("PW")")), kInvalid);
    EXPECT_EQ(lock_row(), Rows{"1|0|7"});
    EXPECT_TRUE(ok_value("remove_folder_lock", call("f", R"("pw")")).is_null());
    const auto after = lock_row();
    // This has to stop the test on failure, because the next lines read after[0].
    ASSERT_EQ(after.size(), 1u);
    // The new time can't be known in advance, so the check covers the mark and the missing hash by
    // prefix, and the next line only asks that the 7 is gone.
    EXPECT_TRUE(after[0].starts_with("0|1|")) << after[0];
    EXPECT_NE(after[0], "0|1|7");
    // With the hash cleared nothing matches any more, neither the password that used to open the
    // folder nor the empty one.
    EXPECT_EQ(unlock("f", "pw"), false);
    EXPECT_EQ(unlock("f", ""), false);
    EXPECT_EQ(ok_value("folders_list").at(0).at("isLocked"), false);
}

// The hash decides, not the mark. A row marked as locked without a hash matches no password, so it
// can't be unlocked or cleared, and locking it again is the way out shown here.
TEST_F(FolderLockTest, AMarkWithoutAHashOpensWithNothingUntilLockedAgain) {
    sql("UPDATE folders SET is_locked = 1, password_hash = NULL WHERE id = 'f'");
    EXPECT_EQ(unlock("f", ""), false);
    EXPECT_EQ(fails("remove_folder_lock", call("f", R"("")")), kInvalid);
    ASSERT_TRUE(ok_value("lock_folder", call("f", R"("new")")).is_null());
    EXPECT_EQ(unlock("f", "new"), true);
}

// A stored legacy digest is replaced on the first successful unlock, the moment when the plain
// password is at hand to be hashed anew. A failed try must leave the digest as it was.
TEST_F(FolderLockTest, ALegacyDigestOpensOnceAndIsReplaced) {
    const std::string digest = folders::legacy_digest("old pw");
    ASSERT_EQ(digest.size(), 64u);
    sql("UPDATE folders SET is_locked = 1, password_hash = '" + digest + "' WHERE id = 'f'");

    EXPECT_EQ(unlock("f", "Old pw"), false);
    EXPECT_EQ(stored(), digest);

    EXPECT_EQ(unlock("f", "old pw"), true);
    const std::string upgraded = stored();
    EXPECT_TRUE(upgraded.starts_with("$argon2id$")) << upgraded;
    EXPECT_EQ(lock_row(), Rows{"1|0|5"});    // neither the mark nor the time moved
    EXPECT_EQ(unlock("f", "old pw"), true);  // now through the Argon2id string
    // The second unlock found an Argon2id string and so had nothing to upgrade. A second rewrite
    // would show as a different salt.
    EXPECT_EQ(stored(), upgraded);

    // A legacy digest in upper case is neither form: it opens nothing and stays.
    std::string upper = folders::legacy_digest("pw");
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    sql("UPDATE folders SET is_locked = 1, password_hash = '" + upper + "' WHERE id = 'g'");
    // The password is the right one, so the refusal comes from the letter case of the stored text
    // alone.
    EXPECT_EQ(unlock("g", "pw"), false);
    EXPECT_EQ(stored("g"), upper);

    // A legacy lock is removed with its password.
    sql("UPDATE folders SET password_hash = '" + folders::legacy_digest("pw") + "' WHERE id = 'g'");
    // Removal accepts a legacy digest directly. No unlock has to upgrade it first.
    EXPECT_TRUE(ok_value("remove_folder_lock", call("g", R"("pw")")).is_null());
    EXPECT_EQ(rows("SELECT is_locked, password_hash FROM folders WHERE id = 'g'"), Rows{"0|NULL"});
}

// The upgrade is a side task of unlocking. When its write fails, the caller still gets true, the
// old digest stays for a later try, and the failure goes to stderr.
TEST_F(FolderLockTest, AFailedUpgradeStillAnswersTheCheck) {
    const std::string digest = folders::legacy_digest("planted-legacy-secret");
    // The digest is planted before the trigger exists, and the trigger refuses only values that
    // start like an Argon2id string. Reading and checking the digest thus work, and just the
    // upgrade's write fails.
    sql("UPDATE folders SET is_locked = 1, password_hash = '" + digest +
        "' WHERE id = 'f';"
        "CREATE TRIGGER keep_hash BEFORE UPDATE OF password_hash ON folders WHEN new.password_hash LIKE '$argon2id$%' "
        "BEGIN SELECT RAISE(ABORT, 'busy elsewhere'); END;");
    // Capturing around the single unlock keeps other output out of the exact comparison below.
    testing::internal::CaptureStderr();
    const auto opened = unlock("f", "planted-legacy-secret");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, true);
    EXPECT_EQ(stored(), digest);
    // Code 1811 is SQLite's extended code for a constraint raised by a trigger. Comparing the
    // whole line also proves that neither the password nor the digest is logged.
    EXPECT_EQ(err,
              "[Folders] could not upgrade a folder's password hash: Database error: error returned from database: "
              "(code: 1811) busy elsewhere\n");
}

// The test calls the two halves of a removal itself, since another lock can't be slipped into the
// middle of a single remove_folder_lock call.
TEST_F(FolderLockTest, RemovalIsACompareAndSetOnTheCheckedValue) {
    ASSERT_TRUE(ok_value("lock_folder", call("f", R"("first")")).is_null());
    // The result has two layers: the outer one fails on a database error, the inner one is empty
    // when the password doesn't match. The value inside is the stored string that was checked.
    auto opened = folders::matching_lock(pool(), "f", "first");
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(opened->has_value());
    EXPECT_EQ(**opened, stored());
    // Another call locks the folder anew between the check and the clear.
    ASSERT_TRUE(ok_value("lock_folder", call("f", R"("second")")).is_null());
    const std::string replaced = stored();
    // The clear is tied to the string seen earlier. The row now holds the hash of "second", so the
    // condition misses and the answer is a plain false, not an error.
    auto cleared = folders::clear_folder_lock(pool(), "f", **opened);
    ASSERT_TRUE(cleared.ok());
    EXPECT_FALSE(*cleared);
    EXPECT_EQ(stored(), replaced);
    // The old password no longer matches at the check itself, so the command fails before it has
    // anything to clear.
    EXPECT_EQ(fails("remove_folder_lock", call("f", R"("first")")), kInvalid);
    EXPECT_EQ(unlock("f", "second"), true);
}

// The test gathers the answers, the log and the stored rows of many calls, good and bad, and then
// searches them all for two planted values.
TEST_F(FolderLockTest, APasswordShowsNowhere) {
    constexpr std::string_view kSecret = "planted-7f3a9c-secret";
    constexpr std::string_view kNumber = "987654321";
    const std::string q = text_arg(kSecret);
    testing::internal::CaptureStderr();
    std::vector<std::string> texts;
    // The answer is kept without checking for success, since many of these calls are meant to
    // fail.
    auto run = [&](const char* command, const std::string& args) { texts.push_back(invoke(command, args).json); };
    run("lock_folder", call("f", q));
    run("unlock_folder", call("f", q));
    run("unlock_folder", call("f", R"("wrong")"));
    run("remove_folder_lock", call("f", R"("wrong")"));
    run("remove_folder_lock", call("nope", q));
    run("lock_folder", call("g", q));
    run("remove_folder_lock", call("g", q));
    // Folder g ends up locked with the secret, after a lock and a removal. The last line of the
    // test relies on this to show that the calls had an effect.
    run("lock_folder", call("g", q));
    for (const char* command : {"lock_folder", "unlock_folder", "remove_folder_lock"}) {
        // Each command gets five values of the wrong type, which makes 15 calls on top of the 8
        // above. The array and the object carry the secret inside, where an error that printed its
        // input would expose it.
        for (const std::string& value :
             {std::string(kNumber), std::string("-") + std::string(kNumber), std::string(kNumber) + ".5",
              std::string("[") + q + "]", std::string(R"({"p":)") + q + "}"})
            run(command, call("f", value));
    }
    const std::string err = testing::internal::GetCapturedStderr();

    std::string stored_text;
    for (const auto& r : rows("SELECT * FROM folders")) stored_text += r + "\n";
    for (const auto& r : rows("SELECT * FROM global_search_index")) stored_text += r + "\n";
    for (const auto& r : rows("SELECT * FROM search_index_meta")) stored_text += r + "\n";
    // Searching for the bare digits also finds the negative and the fractional form, because both
    // contain them.
    for (const std::string_view planted : {kSecret, kNumber}) {
        EXPECT_EQ(err.find(planted), std::string::npos) << err;
        EXPECT_EQ(stored_text.find(planted), std::string::npos) << stored_text;
        for (const auto& t : texts) EXPECT_EQ(t.find(planted), std::string::npos) << t;
    }
    EXPECT_EQ(unlock("g", kSecret), true);  // the calls above did run
}

// The error names the type that came but puts a placeholder where the value would be, because a
// number sent as a password may be the password.
TEST_F(FolderLockTest, WrongTypedPasswordsKeepTheirErrorFormWithoutTheValue) {
    test::expect_errors(
        *this, {
                   {"lock_folder", R"({"id":"f","password":12345})",
                    "invalid args `password` for command `lock_folder`: invalid type: integer `<redacted>`, expected a "
                    "string"},
                   {"unlock_folder", R"({"id":"f","password":-3.5})",
                    "invalid args `password` for command `unlock_folder`: invalid type: floating point `<redacted>`, "
                    "expected a string"},
                   {"remove_folder_lock", R"({"id":"f","password":true})",
                    "invalid args `password` for command `remove_folder_lock`: invalid type: boolean `<redacted>`, "
                    "expected a string"},
                   {"lock_folder", R"({"id":"f","password":null})",
                    "invalid args `password` for command `lock_folder`: invalid type: null, expected a string"},
                   {"lock_folder", R"({"id":"f","password":["x"]})",
                    "invalid args `password` for command `lock_folder`: invalid type: sequence, expected a string"},
                   {"lock_folder", R"({"id":"f"})",
                    "invalid args `password` for command `lock_folder`: command lock_folder missing required key "
                    "password"},
                   // "id" is read first.
                   {"unlock_folder", R"({"password":5})",
                    "invalid args `id` for command `unlock_folder`: command unlock_folder missing required key id"},
               });
    // None of the failed calls reached the row: f is still unlocked, without a hash and at time 5.
    EXPECT_EQ(lock_row(), Rows{"0|1|5"});
}

}  // namespace
}  // namespace lumora
