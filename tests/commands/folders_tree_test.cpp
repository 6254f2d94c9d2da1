// folders_list and get_folder_tree: order, the row mapping, unreachable folders, read failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/folders/folder_row.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/folder_fixture.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Seeds the folders table, runs folders_list and get_folder_tree through the inherited command
// helpers, and compares the answers with the stored rows. Plain rows go in through sql; rows that
// break the parent foreign key go in through raw. For comparison the flat answer is reduced to its
// ids and the nested one to a compact string by shape. The list serves as the yardstick for the
// tree: siblings keep its order and records are the same, but a folder with no path down from a
// root shows up in the list alone.
class FolderTreeTest : public test::DbCommandTest {
protected:
    // Rows written with foreign keys off, so orphans and cycles can be stored.
    void raw(std::string_view text) {
        // foreign_keys is a setting of one SQLite connection, so the three statements must share
        // this one; on another connection from the pool the insert would still be checked.
        auto conn = pool().acquire();
        // A fatal assertion in a helper returns from the helper only, so the calling test runs on
        // with the failure recorded.
        ASSERT_TRUE(conn.ok());
        test::exec(**conn, "PRAGMA foreign_keys = OFF");
        test::exec(**conn, text);
        // The connection goes back to the pool, so checking is restored for its next user. SQLite
        // does not recheck stored rows when it is switched on, so the orphans and cycles stay.
        test::exec(**conn, "PRAGMA foreign_keys = ON");
    }
    // The tree as "id[child,child[grandchild]]" per root, roots joined by blanks.
    static std::string shape(const json::Value& nodes) {
        std::string out;
        for (const auto& n : nodes) {
            if (!out.empty()) out += ' ';
            out += n.at("folder").at("id").get<std::string>();
            std::string kids;
            for (const auto& c : n.at("children")) {
                if (!kids.empty()) kids += ',';
                // Wrapping the child in an array of one lets the same function render it with no
                // leading blank, while the commas are added here. A root with one child and one
                // grandchild gives "root[child[grand]]".
                kids += shape(json::Value::array({c}));
            }
            if (!kids.empty()) out += "[" + kids + "]";
        }
        return out;
    }
};

TEST_F(FolderTreeTest, EmptyOrAllTrashedAnswersEmptyArrays) {
    EXPECT_EQ(invoke("folders_list").json, "[]");
    EXPECT_EQ(invoke("get_folder_tree").json, "[]");
    // The table now holds a row, so the empty answers below come from leaving out trashed folders.
    sql("INSERT INTO folders (id, name, trashed_at) VALUES ('t', 'T', '2024-01-01T00:00:00+00:00')");
    EXPECT_EQ(invoke("folders_list").json, "[]");
    EXPECT_EQ(invoke("get_folder_tree").json, "[]");
}

TEST_F(FolderTreeTest, ListOrderIsSortOrderThenNameBytesAndTheTreeSortsEachLevelStably) {
    // Four roots and a child tied at 0 ("A" < "B" < "Zed" < "a" < "b" in byte order), a root at 2; children
    // interleave with the roots in the flat list; under r-A two children tie at 1.
    sql(R"SQL(
        INSERT INTO folders (id, name, sort_order) VALUES
          ('r-b', 'b', 0), ('r-A', 'A', 0), ('r-B', 'B', 0), ('r-a', 'a', 0), ('r-C', 'C', 2);
        INSERT INTO folders (id, name, parent_id, sort_order) VALUES
          ('c-z', 'z', 'r-A', 1), ('c-y', 'y', 'r-A', 1), ('c-0', 'Zed', 'r-A', 0), ('c-b', 'x', 'r-b', 3);
    )SQL");
    // The flat list takes no notice of nesting. At 0 the names run A, B, Zed, a, b, which puts the
    // child c-0 between two roots; then y and z at 1, C at 2 and x at 3. c-z is inserted before
    // c-y, so insertion order would fail here.
    EXPECT_EQ(test::ids_of(ok_value("folders_list")),
              (Rows{"r-A", "r-B", "c-0", "r-a", "r-b", "c-y", "c-z", "r-C", "c-b"}));
    const auto tree = ok_value("get_folder_tree");
    EXPECT_EQ(shape(tree), "r-A[c-0,c-y,c-z] r-B r-a r-b[c-b] r-C");
    // A leaf still carries an empty array.
    EXPECT_TRUE(tree.at(1).at("children").is_array());
    EXPECT_TRUE(tree.at(1).at("children").empty());
}

TEST_F(FolderTreeTest, UnreachableFoldersAreListedButNotPlaced) {
    raw(R"SQL(
        INSERT INTO folders (id, name, sort_order) VALUES ('root', 'Root', 0);
        INSERT INTO folders (id, name, parent_id, sort_order) VALUES
          ('child', 'Child', 'root', 0), ('grand', 'Grand', 'child', 0),
          ('orphan', 'Orphan', 'gone', 1), ('self', 'Self', 'self', 2),
          ('cyc-1', 'C1', 'cyc-2', 3), ('cyc-2', 'C2', 'cyc-1', 4), ('under-trash', 'U', 'trashed', 5);
        INSERT INTO folders (id, name, sort_order, trashed_at) VALUES ('trashed', 'T', 0, '2024-01-01T00:00:00+00:00');
    )SQL");
    // Child, Grand and Root tie at 0 and fall into name order, so here children come before their
    // parent. The trashed folder itself is missing, but its child is listed.
    EXPECT_EQ(test::ids_of(ok_value("folders_list")),
              (Rows{"child", "grand", "root", "orphan", "self", "cyc-1", "cyc-2", "under-trash"}));
    // A folder whose parent is missing or trashed is not promoted to a root, and the self-parent
    // and the two-folder cycle cannot be entered from one.
    EXPECT_EQ(shape(ok_value("get_folder_tree")), "root[child[grand]]");
}

TEST_F(FolderTreeTest, RowsMapToRecordsWithTheirFlagRules) {
    sql(R"SQL(
        INSERT INTO folders (id, name, parent_id, color, icon, cover_image_path, description, subject, semester,
                             sort_order, is_locked, is_favorite, is_pinned, is_archived, created_at, updated_at,
                             password_hash, lock_passcode_hash, sharing_config_json)
        VALUES ('full', 'Full', NULL, '#fff', 'book', '/c.png', 'D', 'Math', '2024 S', 7, 1, 1, 1, 1, 10, 20,
                'hash-text', 'old-hash', '{"shared":true}');
        INSERT INTO folders (id, name, sort_order, is_locked, is_favorite, is_pinned, is_archived, created_at, updated_at)
        VALUES ('twos', 'Twos', 8, 2, 2, 2, 2, NULL, NULL),
               ('half', 'Half', 9, 0.5, 0, 0, 0, 1, 2),
               ('text', 'Text', 10, 'yes', 1, 0, 0, 1, 2);
        INSERT INTO folders (id, name, sort_order, is_locked) VALUES ('null-lock', 'N', 11, NULL);
    )SQL");
    const auto list = invoke("folders_list");
    ASSERT_TRUE(list.ok);
    // The records hold no nested objects, so the first "},{" lies between two of them; adding 1
    // keeps the closing brace of the first.
    EXPECT_EQ(list.json.substr(0, list.json.find("},{") + 1),
              R"([{"id":"full","name":"Full","parentId":null,"color":"#fff","icon":"book","coverImagePath":"/c.png",)"
              R"("description":"D","subject":"Math","semester":"2024 S","sortOrder":7,"isLocked":true,)"
              R"("isFavorite":true,"isPinned":true,"isArchived":true,"trashedAt":null,"createdAt":10,"updatedAt":20})");
    // Both stored hash values contain this word, and "shared" below comes from the sharing config,
    // so neither may leak into the answer.
    EXPECT_EQ(list.json.find("hash"), std::string::npos);
    EXPECT_EQ(list.json.find("shared"), std::string::npos);

    const auto v = ok_value("folders_list");
    struct Case {
        // Position in the list, which follows sort_order: 7 is index 0, 8 is index 1, up to 11 at
        // index 4.
        std::size_t index;
        const char* id;
        bool locked, favorite, pinned, archived;
    };
    // is_locked: any non-zero number; the other flags: exactly the integer 1.
    const Case cases[] = {
        {1, "twos", true, false, false, false},
        {2, "half", true, false, false, false},
        {3, "text", false, true, false, false},
        {4, "null-lock", false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto& f = v.at(c.index);
        EXPECT_EQ(f.at("id"), c.id);
        EXPECT_EQ(f.at("isLocked"), c.locked) << c.id;
        EXPECT_EQ(f.at("isFavorite"), c.favorite) << c.id;
        EXPECT_EQ(f.at("isPinned"), c.pinned) << c.id;
        EXPECT_EQ(f.at("isArchived"), c.archived) << c.id;
    }
    EXPECT_TRUE(v.at(1).at("createdAt").is_null());
    EXPECT_TRUE(v.at(1).at("updatedAt").is_null());
    // The tree carries the same records.
    EXPECT_EQ(ok_value("get_folder_tree").at(0).at("folder"), v.at(0));
}

TEST_F(FolderTreeTest, ANullIdReadsAsEmptyText) {
    // The search index refuses such a row; without its trigger the table takes it.
    sql("DROP TRIGGER search_folders_ai; INSERT INTO folders (id, name) VALUES (NULL, 'No id')");
    EXPECT_EQ(test::ids_of(ok_value("folders_list")), Rows{""});
    EXPECT_EQ(shape(ok_value("get_folder_tree")), "");  // a root whose id is ""
    // shape gives "" both for an empty tree and for one root with a blank id; the size tells them
    // apart.
    EXPECT_EQ(ok_value("get_folder_tree").size(), 1u);
}

TEST_F(FolderTreeTest, AReadFailureIsLoggedAndAnsweredAsADatabaseError) {
    struct Case {
        const char* setup;
        const char* message;
    };
    // The cases run in order on one database. The second resets sort_order to 0 so that decoding
    // gets as far as color, and the third takes the table away, so it has to come last.
    const Case cases[] = {
        {"INSERT INTO folders (id, name, sort_order) VALUES ('bad', 'Bad', 'x')",
         "error occurred while decoding column sort_order: mismatched types; expected INTEGER, found TEXT"},
        {"UPDATE folders SET sort_order = 0, color = X'00'",
         "error occurred while decoding column color: mismatched types; expected TEXT, found BLOB"},
        {"ALTER TABLE folders RENAME TO folders_gone",
         "error returned from database: (code: 1) no such table: folders"},
    };
    for (const auto& c : cases) {
        sql(c.setup);
        for (const char* command : {"folders_list", "get_folder_tree"}) {
            testing::internal::CaptureStderr();
            const auto a = invoke(command);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.error_text(), std::string("Database error: ") + c.message) << command;
            // The log line names folders_list for both commands, and equality means nothing else
            // was written to stderr during the call.
            EXPECT_EQ(err, std::string("folders_list error: ") + c.message + "\n") << command;
        }
    }
}

TEST_F(FolderTreeTest, TheTreeAnswerIsTheBuiltTreeWrittenAsJson) {
    auto seeded = test::seed_folders(
        pool(), {.roots = 40, .children_per_root = 4, .orphans = 3, .self_parents = 2, .trashed_every = 7});
    ASSERT_TRUE(seeded.ok()) << seeded.error().display();
    auto flat = folders::list_active_folders(pool());
    ASSERT_TRUE(flat.ok());
    const auto answer = invoke("get_folder_tree");
    ASSERT_TRUE(answer.ok);
    // Compared as text, so key order and formatting count too.
    EXPECT_EQ(answer.json, json::to_json(folders::build_folder_tree(*flat)));
    // 40 roots less the 5 trashed ones; the children of trashed roots, orphans and self-parents stay out.
    EXPECT_EQ(ok_value("get_folder_tree").size(), 35u);
}

TEST_F(FolderTreeTest, ADeepStoredChainIsAnsweredWhole) {
    constexpr int kDepth = 20'000;
    std::string insert = "INSERT INTO folders (id, name, parent_id) VALUES ('f0', 'f', NULL)";
    for (int i = 1; i < kDepth; ++i)
        insert += ", ('f" + std::to_string(i) + "', 'f', 'f" + std::to_string(i - 1) + "')";
    raw(insert);
    const auto a = invoke("get_folder_tree");
    ASSERT_TRUE(a.ok) << a.json.substr(0, 200);
    std::size_t levels = 0;
    // Each folder writes this key once and the name 'f' cannot contain it, so the hits count the
    // folders. Working on the text also avoids shape, which would recurse 20,000 levels.
    for (auto at = a.json.find("\"children\":["); at != std::string::npos; at = a.json.find("\"children\":[", at + 1))
        ++levels;
    EXPECT_EQ(levels, static_cast<std::size_t>(kDepth));
    // The leaf closes with an empty array, each of its ancestors adds "]}" and the outer array
    // adds "]". A depth of 3 would end in "children":[]}]}]}].
    std::string tail = "\"children\":[]}";
    for (int i = 1; i < kDepth; ++i) tail += "]}";
    EXPECT_TRUE(a.json.ends_with(tail + "]"));
}

}  // namespace
}  // namespace lumora
