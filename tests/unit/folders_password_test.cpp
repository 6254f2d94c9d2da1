// Folder passwords (the stored forms and their checks), hex_encode, and the tree builder's
// answers for a given parent.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

#include "core/hex.hpp"
#include "services/folders/folder_row.hpp"
#include "services/folders/password.hpp"

namespace lumora::folders {
namespace {

TEST(HexTest, EncodesBytesInOrderAsLowerCase) {
    EXPECT_EQ(hex::hex_encode(std::string_view()), "");
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(hex::hex_encode(bytes), "000fa5ff10");
    // The length is given because the text starts with a NUL byte, which a plain C string would
    // end at. The two bytes 00 and 41 become "0041".
    EXPECT_EQ(hex::hex_encode(std::string_view("\0A", 2)), "0041");
    // The second argument is the exact length wanted: upper case, a missing digit and a letter
    // past f each fail.
    EXPECT_TRUE(hex::is_lower_hex("00af", 4));
    EXPECT_FALSE(hex::is_lower_hex("00AF", 4));
    EXPECT_FALSE(hex::is_lower_hex("00a", 4));
    EXPECT_FALSE(hex::is_lower_hex("00ag", 4));
}

// Fixed digests of known inputs. Stored legacy values were made this way without a salt, so any
// change here would stop them from matching.
TEST(FolderPasswordTest, TheLegacyDigestIsLowerHexSha256) {
    EXPECT_EQ(legacy_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(legacy_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(FolderPasswordTest, StoredFormsAndWhatOpensThem) {
    const std::string digest = legacy_digest("pw");
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Made at run time, as the salt is random and the string differs on each run.
    auto hashed = hash_folder_password("pw");
    ASSERT_TRUE(hashed.ok());
    std::string with_nul = *hashed;
    // C string functions would read only the 20 characters before the NUL; the check has to look
    // at the whole std::string.
    with_nul.insert(20, 1, '\0');

    struct Case {
        std::string stored;
        StoredForm form;
        bool opens_with_pw;
    };
    // The legacy form is exactly 64 lower-case hex digits, so 63, 65, upper case or a NUL inside
    // all fail. The last row shows that the Argon2id form is told by its prefix alone: garbage
    // behind it is classed as Argon2id and then opens with nothing.
    const Case cases[] = {
        {*hashed, StoredForm::Argon2id, true},
        {digest, StoredForm::LegacySha256, true},
        {upper, StoredForm::None, false},
        {digest.substr(1), StoredForm::None, false},
        {digest + "0", StoredForm::None, false},
        {std::string(digest).insert(10, 1, '\0').substr(0, 64), StoredForm::None, false},
        {with_nul, StoredForm::None, false},
        {"", StoredForm::None, false},
        {"pw", StoredForm::None, false},
        {"$argon2i$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaA", StoredForm::None, false},
        {"$argon2id$garbage", StoredForm::Argon2id, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stored_form(c.stored), c.form) << c.stored;
        EXPECT_EQ(stored_hash_matches(c.stored, "pw"), c.opens_with_pw) << c.stored;
        // A trailing space makes another password, so nothing is trimmed before the check.
        EXPECT_FALSE(stored_hash_matches(c.stored, "pw ")) << c.stored;
    }
    // Our own strings carry exactly our parameters.
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(hashed->c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                             crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
}

records::Folder folder(const char* id, std::optional<std::string> parent, std::int64_t sort_order) {
    records::Folder f;
    f.id = id;
    f.name = id;
    f.parentId = std::move(parent);
    f.sortOrder = sort_order;
    return f;
}

// Writes a tree as one line, with children in brackets after their parent and siblings in the
// order given, so order and nesting are checked by one comparison.
std::string shape(const std::vector<records::FolderTreeNode>& nodes) {
    std::string out;
    for (const auto& n : nodes) {
        if (!out.empty()) out += ' ';
        out += n.folder.id;
        if (!n.children.empty()) out += "[" + shape(n.children) + "]";
    }
    return out;
}

TEST(FolderTreeBuilderTest, BuildsFromAnyParentAndEndsOnCycles) {
    // c1 and c2 are each other's parent and s is its own, so none of the three can be reached from
    // the top level.
    const std::vector<records::Folder> flat = {
        folder("a", std::nullopt, 0), folder("a2", "a", 0),  folder("a1", "a", 0),  folder("a1x", "a1", 5),
        folder("b", std::nullopt, 0), folder("c1", "c2", 0), folder("c2", "c1", 0), folder("s", "s", 0),
    };
    // a2 stays before a1: their sort orders are equal, and the input order is kept rather than
    // sorted by id.
    EXPECT_EQ(shape(build_folder_tree(flat)), "a[a2 a1[a1x]] b");
    EXPECT_EQ(shape(build_folder_tree(flat, "a")), "a2 a1[a1x]");
    EXPECT_EQ(shape(build_folder_tree(flat, "a1")), "a1x");
    EXPECT_EQ(shape(build_folder_tree(flat, "nope")), "");
    // Started inside a cycle or at a self-parent, the walk never comes back to where it began.
    EXPECT_EQ(shape(build_folder_tree(flat, "c1")), "c2");
    EXPECT_EQ(shape(build_folder_tree(flat, "s")), "");
}

}  // namespace
}  // namespace lumora::folders
