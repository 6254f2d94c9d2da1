// trash_folder, restore_folder, delete_folder_permanently and duplicate_folder.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Two roots; "a" has an active child and one trashed on its own earlier; lectures in each,
// one of them soft-deleted; "b" keeps its lecture throughout.
constexpr std::string_view kTrashLibrary = R"SQL(
INSERT INTO folders (id, name, parent_id, sort_order, updated_at, trashed_at) VALUES
  ('a', 'A', NULL, 0, 5, NULL), ('b', 'B', NULL, 1, 5, NULL),
  ('a1', 'A1', 'a', 0, 5, NULL), ('a2', 'A2', 'a', 1, 5, '2020-01-01T00:00:00+00:00'), ('b1', 'B1', 'b', 0, 5, NULL);
INSERT INTO lectures (id, title, folder_id, updated_at, duration_ms, deleted_at) VALUES
  ('L-a', 'a', 'a', 'u', 0, NULL), ('L-a-deleted', 'a', 'a', 'u', 0, 42), ('L-a1', 'a1', 'a1', 'u', 0, NULL),
  ('L-a2', 'a2', 'a2', 'u', 0, NULL), ('L-b', 'b', 'b', 'u', 0, NULL), ('L-b1', 'b1', 'b1', 'u', 0, NULL);
)SQL";

// The library covers the states that matter to the trash: a tree to act on, a child trashed
// earlier, a soft-deleted lecture, and a second tree that must stay untouched.
class FolderTrashTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        sql(kTrashLibrary);
    }
    // Every lecture starts with the marker 'u' as its updated_at, so a changed time shows up in
    // the row text, as in "L-a|a|u|NULL".
    Rows lectures() { return rows("SELECT id, folder_id, updated_at, deleted_at FROM lectures ORDER BY id"); }
    Rows folders() { return rows("SELECT id, trashed_at, updated_at FROM folders ORDER BY id"); }
    // This gives the raw answer text. Callers search it for an id with its quotes, so that "b1"
    // can't match inside a longer word.
    std::string id_list(std::string_view command) { return invoke(command).json; }
};

// Trashing a folder takes its children along and cuts all their lectures loose. Restoring brings
// back the folders only, since nothing records where a lecture was filed.
TEST_F(FolderTrashTest, TrashUnfilesTheLecturesAndStampsOneTime) {
    EXPECT_TRUE(ok_value("trash_folder", R"({"id":"a"})").is_null());
    // The soft-deleted lecture and the one in the child trashed earlier lose their folder too.
    // None of the lectures gets a new updated_at.
    EXPECT_EQ(lectures(), (Rows{"L-a|NULL|u|NULL", "L-a-deleted|NULL|u|42", "L-a1|NULL|u|NULL", "L-a2|NULL|u|NULL",
                                "L-b|b|u|NULL", "L-b1|b1|u|NULL"}));
    const auto times = rows("SELECT DISTINCT trashed_at FROM folders WHERE trashed_at IS NOT NULL");
    ASSERT_EQ(times.size(), 1u);  // the folder and both children, the earlier trashed one too
    // The fraction of a second may be absent or have exactly 3, 6 or 9 digits, and the offset is
    // written as +00:00 rather than Z.
    EXPECT_TRUE(
        std::regex_match(times[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
        << times[0];
    EXPECT_EQ(rows("SELECT id FROM folders WHERE trashed_at IS NOT NULL ORDER BY id"), (Rows{"a", "a1", "a2"}));
    // Neither the trashed folders nor the others have their updated_at moved, so all five rows
    // still hold 5.
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE updated_at = 5"), 5);
    // The list holds folders of both levels: b1 with sort_order 0 comes before its parent b with
    // 1.
    EXPECT_EQ(test::ids_of(ok_value("folders_list")), (Rows{"b1", "b"}));

    // Again: every time is replaced.
    sql("UPDATE folders SET trashed_at = 'old' WHERE id IN ('a', 'a1')");
    EXPECT_TRUE(ok_value("trash_folder", R"({"id":"a"})").is_null());
    // One distinct value over three rows shows that a2 was stamped again along with the two set to
    // 'old' above.
    EXPECT_EQ(count("SELECT count(DISTINCT trashed_at) FROM folders WHERE id IN ('a', 'a1', 'a2')"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE trashed_at = 'old'"), 0);

    // Restore: the folder and all its children; no lecture goes back.
    EXPECT_TRUE(ok_value("restore_folder", R"({"id":"a"})").is_null());
    // Child a2 comes back as well, although it had been trashed on its own before its parent. The
    // shared stamp has wiped out that difference.
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE trashed_at IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM lectures WHERE folder_id IN ('a', 'a1', 'a2')"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE updated_at = 5"), 5);
}

// Acting on a child leaves its parent alone in both directions, so a restored child can end up
// active under a trashed parent.
TEST_F(FolderTrashTest, AChildIsTrashedAndRestoredAlone) {
    EXPECT_TRUE(ok_value("trash_folder", R"({"id":"b1"})").is_null());
    // Folder a2 has been in the trash since SetUp, so b1 is the only new one here.
    EXPECT_EQ(rows("SELECT id FROM folders WHERE trashed_at IS NOT NULL ORDER BY id"), (Rows{"a2", "b1"}));
    EXPECT_EQ(rows("SELECT id FROM lectures WHERE folder_id IS NULL"), Rows{"L-b1"});

    // A child restored while its parent stays in the trash: listed, not in the tree.
    EXPECT_TRUE(ok_value("trash_folder", R"({"id":"b"})").is_null());
    EXPECT_TRUE(ok_value("restore_folder", R"({"id":"b1"})").is_null());
    EXPECT_EQ(rows("SELECT id FROM folders WHERE trashed_at IS NOT NULL ORDER BY id"), (Rows{"a2", "b"}));
    // The flat list looks only at the folder's own state, while the tree can't reach b1 because
    // its parent b is missing from it.
    EXPECT_NE(id_list("folders_list").find("\"b1\""), std::string::npos);
    EXPECT_EQ(id_list("get_folder_tree").find("\"b1\""), std::string::npos);
}

TEST_F(FolderTrashTest, UnknownIdsChangeNothing) {
    // These snapshots hold every time and folder link, so they reveal a change to any folder or
    // lecture, not just to the one named.
    const Rows before_l = lectures(), before_f = folders();
    for (const char* command : {"trash_folder", "restore_folder", "delete_folder_permanently"}) {
        // An id that matches nothing is a success with a null answer for these three commands,
        // unlike duplicate_folder, which fails on it.
        EXPECT_TRUE(ok_value(command, R"({"id":"nope"})").is_null()) << command;
        EXPECT_EQ(lectures(), before_l);
        EXPECT_EQ(folders(), before_f);
    }
    // The offending value 7 appears in the error here. Only passwords get the placeholder.
    test::expect_errors(*this,
                        {
                            {"trash_folder", R"({"id":7})",
                             "invalid args `id` for command `trash_folder`: invalid type: integer `7`, expected a "
                             "string"},
                            {"delete_folder_permanently", "{}",
                             "invalid args `id` for command `delete_folder_permanently`: command "
                             "delete_folder_permanently missing required key id"},
                        });
}

// Trashing touches lectures, children and the folder itself in several statements. They must share
// one transaction, or a failure would leave lectures unfiled under a folder that was never
// trashed.
TEST_F(FolderTrashTest, AFailingStatementRollsTheTrashBack) {
    // The trigger refuses only the row of a itself, so the statements for the lectures and the
    // children are free to succeed, and their work must be undone.
    sql("CREATE TRIGGER refuse_a BEFORE UPDATE OF trashed_at ON folders WHEN old.id = 'a' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const Rows before_l = lectures(), before_f = folders();
    EXPECT_EQ(fails("trash_folder", R"({"id":"a"})"),
              "Database error: error returned from database: (code: 1811) refused");
    EXPECT_EQ(lectures(), before_l);
    EXPECT_EQ(folders(), before_f);
}

// Deletion takes the children, tag links, notes, cached statistics and search entries with it, but
// never a lecture. Lectures block it until they are unfiled.
TEST_F(FolderTrashTest, DeleteRemovesTheChildrenAndWhatHangsOnThem) {
    // Rows hang on a and its children as well as on b, so the checks below can tell a deletion
    // that goes too far from one that stops short.
    sql(R"SQL(
        INSERT INTO tags (id, name) VALUES ('t1', 'Tag');
        INSERT INTO folder_tags (folder_id, tag_id) VALUES ('a', 't1'), ('a1', 't1'), ('b', 't1');
        INSERT INTO folder_notes (id, folder_id, body_md, created_at, updated_at) VALUES
          ('n-a', 'a', 'x', 't', 't'), ('n-a2', 'a2', 'x', 't', 't'), ('n-b', 'b', 'x', 't', 't');
        INSERT INTO folder_statistics_cache (folder_id, computed_at) VALUES ('a', 't'), ('a1', 't'), ('b', 't');
    )SQL");
    // Still filed lectures block the deletion; nothing goes, the children included.
    const std::string fk = "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed";
    // Code 787 is SQLite's extended code for a broken foreign key.
    EXPECT_EQ(fails("delete_folder_permanently", R"({"id":"a"})"), fk);
    // This frees both lectures of a, the soft-deleted one included. L-a1 and L-a2 still point at
    // the children, which is enough to block the next try.
    sql("UPDATE lectures SET folder_id = NULL WHERE folder_id = 'a'");
    EXPECT_EQ(fails("delete_folder_permanently", R"({"id":"a"})"), fk);  // a1 and a2 still hold lectures
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 5);

    // After a trash nothing names them; a folder need not be in the trash to be deleted.
    EXPECT_TRUE(ok_value("trash_folder", R"({"id":"a"})").is_null());
    // Taking a1 out of the trash shows that the children are picked by their parent and not by
    // being trashed.
    sql("UPDATE folders SET trashed_at = NULL WHERE id = 'a1'");
    EXPECT_TRUE(ok_value("delete_folder_permanently", R"({"id":"a"})").is_null());
    EXPECT_EQ(rows("SELECT id FROM folders ORDER BY id"), (Rows{"b", "b1"}));
    EXPECT_EQ(rows("SELECT folder_id FROM folder_tags"), Rows{"b"});
    EXPECT_EQ(rows("SELECT id FROM folder_notes"), Rows{"n-b"});
    EXPECT_EQ(rows("SELECT folder_id FROM folder_statistics_cache"), Rows{"b"});
    // The two entries left belong to b and b1, so the search index followed the deletion of the
    // other three folders.
    EXPECT_EQ(rows("SELECT count(*) FROM global_search_index WHERE entity_type = 'folder'"), Rows{"2"});
    // All six lectures from SetUp survive, the four from the deleted tree now without a folder.
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 6);
}

// --- duplicate_folder ------------------------------------------------------------------------------

class FolderDuplicateTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        // The source has a value in nearly every column, so a forgotten one shows up in the copy.
        // The sort orders have gaps, and the highest among the roots (6) and among src's children
        // (9) belong to trashed folders, which tests whether those count.
        sql(R"SQL(
            INSERT INTO folders (id, name, parent_id, color, icon, cover_image_path, description, subject, semester,
                                 sort_order, is_locked, is_favorite, is_pinned, is_archived, created_at, updated_at,
                                 trashed_at, password_hash, lock_passcode_hash, sharing_config_json) VALUES
              ('src', 'Source', NULL, '#abc', 'book', '/c.png', 'D', 'Math', '2024 S', 1, 0, 1, 0, 1, 10, 20,
               NULL, NULL, 'old', '{}'),
              ('other', 'Other', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2, 0, 0, 0, 0, 1, 1, NULL, NULL, NULL, NULL),
              ('gone', 'Gone', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 6, 0, 0, 0, 0, 1, 1, 'x', NULL, NULL, NULL),
              ('kid', 'Kid', 'src', NULL, NULL, NULL, NULL, NULL, NULL, 4, 0, 0, 1, 0, 1, 1, NULL, NULL, NULL, NULL),
              ('kid2', 'Kid 2', 'src', NULL, NULL, NULL, NULL, NULL, NULL, 9, 0, 0, 0, 0, 1, 1, 'x', NULL, NULL, NULL);
            INSERT INTO folder_notes (id, folder_id, title, body_md, kind, created_at, updated_at) VALUES
              ('n1', 'src', 'Plan', '# plan', 'study_plan', '2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00'),
              ('n2', 'src', NULL, 'body', 'note', 'c2', 'u2'), ('n3', 'other', NULL, 'x', 'note', 'c', 'u');
            INSERT INTO folder_statistics_cache (folder_id, computed_at) VALUES ('src', 't');
            INSERT INTO tags (id, name) VALUES ('t1', 'Tag');
            INSERT INTO folder_tags (folder_id, tag_id) VALUES ('src', 't1');
            INSERT INTO lectures (id, title, folder_id, duration_ms) VALUES ('L1', 'L', 'src', 0);
        )SQL");
    }
    // Everything of the copy's row but id and times, and the number of its dependents.
    Rows copy_row(const std::string& id) {
        // The last five fields are numbers: 1 if both times are equal, then the counts of
        // children, lectures, statistics and tag links. A fresh copy therefore ends in
        // "1|0|0|0|0".
        return rows(
            "SELECT name, parent_id, color, icon, cover_image_path, description, subject, semester, "
            "sort_order, is_locked, is_favorite, is_pinned, is_archived, trashed_at, password_hash, "
            "lock_passcode_hash, sharing_config_json, created_at = updated_at, "
            "(SELECT count(*) FROM folders c WHERE c.parent_id = f.id), "
            "(SELECT count(*) FROM lectures l WHERE l.folder_id = f.id), "
            "(SELECT count(*) FROM folder_statistics_cache s WHERE s.folder_id = f.id), "
            "(SELECT count(*) FROM folder_tags t WHERE t.folder_id = f.id) "
            "FROM folders f WHERE id = '" +
            id + "'");
    }
    std::string notes_of(const std::string& id) {
        std::string out;
        // The note ids are left out and the rows sorted by body, so a copy's notes give the same
        // text as the source's even though their ids differ.
        for (const auto& r : rows("SELECT title, body_md, kind, created_at, updated_at FROM folder_notes "
                                  "WHERE folder_id = '" +
                                  id + "' ORDER BY body_md"))
            out += r + ";";
        return out;
    }
};

TEST_F(FolderDuplicateTest, TheCopySitsLastBesideItsSource) {
    // The copy takes the highest sort order among its siblings plus one. The roots have 1, 2 and
    // 6, so it gets 7. The old passcode hash and the sharing settings are not carried over.
    const auto copy = ok_value("duplicate_folder", R"({"id":"src","deep":false})");
    const std::string id = copy.at("id").get<std::string>();
    EXPECT_NE(id, "src");
    // The new id is 36 characters long, the length of a UUID written with hyphens.
    EXPECT_EQ(id.size(), 36u);
    // After the trashed root's 6; flags carried over; no children, lectures, statistics, tags or notes.
    EXPECT_EQ(copy_row(id),
              Rows{"Source (Copy)|NULL|#abc|book|/c.png|D|Math|2024 S|7|0|1|0|1|NULL|NULL|NULL|NULL|1|0|0|0|0"});
    EXPECT_EQ(notes_of(id), "");
    EXPECT_EQ(copy.at("createdAt"), copy.at("updatedAt"));
    // By sort order the list is src (1), other (2), kid (4) and the copy (7), so index 3 is the
    // copy. The trashed gone and kid2 are left out.
    EXPECT_EQ(copy, ok_value("folders_list").at(3));  // the answer is the stored row (src 1, other 2, kid… not root)

    // A copy of the copy; a child beside its siblings (the trashed one counted); a trashed source.
    EXPECT_EQ(ok_value("duplicate_folder", R"({"id":")" + id + R"(","deep":true})").at("name"), "Source (Copy) (Copy)");
    const auto kid = ok_value("duplicate_folder", R"({"id":"kid","deep":false})");
    EXPECT_EQ(kid.at("parentId"), "src");
    // The siblings under src have 4 and 9, the 9 being the trashed kid2, so the copy gets 10.
    EXPECT_EQ(kid.at("sortOrder"), 10);
    EXPECT_EQ(kid.at("isPinned"), true);
    const auto revived = ok_value("duplicate_folder", R"({"id":"gone","deep":false})");
    EXPECT_TRUE(revived.at("trashedAt").is_null());
    // The roots now have 1, 2, 6, 7 and 8, so this copy gets 9. The child copied in between counts
    // among its own siblings only.
    EXPECT_EQ(revived.at("sortOrder"), 9);
    // The count helper reads the 0 or 1 of the comparison here. The copy is active, while its
    // source stays in the trash.
    EXPECT_EQ(count("SELECT trashed_at IS NOT NULL FROM folders WHERE id = 'gone'"), 1);
}

TEST_F(FolderDuplicateTest, DeepCopiesTheNotesWithNewIds) {
    const std::string before = notes_of("src");
    const auto copy = ok_value("duplicate_folder", R"({"id":"src","deep":true})");
    const std::string id = copy.at("id").get<std::string>();
    // The compared text includes both times of each note, so the copies keep the source's dates
    // instead of getting new ones.
    EXPECT_EQ(notes_of(id), before);
    EXPECT_EQ(notes_of("src"), before);
    EXPECT_EQ(notes_of("other"), "NULL|x|note|c|u;");
    EXPECT_EQ(count("SELECT count(*) FROM folder_notes WHERE id IN ('n1', 'n2', 'n3')"), 3);
    // Three notes from SetUp plus two copied from src make five ids. The note of the other folder
    // was not copied.
    EXPECT_EQ(count("SELECT count(DISTINCT id) FROM folder_notes"), 5);
    // The copy is searchable right away, and with one entry only.
    EXPECT_EQ(
        count("SELECT count(*) FROM global_search_index WHERE entity_type = 'folder' AND entity_id = '" + id + "'"), 1);
}

// The stored hash is copied as it is, salt included, so duplicating needs no password and the copy
// opens with the source's. From then on the two locks are independent.
TEST_F(FolderDuplicateTest, TheCopyOfALockedFolderOpensWithTheSamePassword) {
    ASSERT_TRUE(ok_value("lock_folder", R"({"id":"src","password":"pw"})").is_null());
    const auto copy = ok_value("duplicate_folder", R"({"id":"src","deep":false})");
    EXPECT_EQ(copy.at("isLocked"), true);
    const std::string id = copy.at("id").get<std::string>();
    // The join pairs the two rows and counts 1 only if their hashes are equal. Two missing hashes
    // would not pass, since NULL never equals NULL in SQL.
    EXPECT_EQ(count("SELECT count(*) FROM folders a, folders b WHERE a.id = 'src' AND b.id = '" + id +
                    "' AND a.password_hash = b.password_hash"),
              1);
    EXPECT_EQ(ok_value("unlock_folder", R"({"id":")" + id + R"(","password":"pw"})"), true);
    EXPECT_TRUE(ok_value("remove_folder_lock", R"({"id":")" + id + R"(","password":"pw"})").is_null());
    EXPECT_EQ(ok_value("unlock_folder", R"({"id":"src","password":"pw"})"), true);  // the source keeps its lock
}

// The deep flag has no default: leaving it out or sending null is an error, and no folder is
// created.
TEST_F(FolderDuplicateTest, UnknownIdsAndArgumentsFailWithoutACopy) {
    test::expect_errors(*this,
                        {
                            {"duplicate_folder", R"({"id":"nope","deep":true})",
                             "Database error: no rows returned by a query that expected to return at least one "
                             "row"},
                            {"duplicate_folder", "{}",
                             "invalid args `id` for command `duplicate_folder`: command duplicate_folder missing "
                             "required key id"},
                            {"duplicate_folder", R"({"id":"src"})",
                             "invalid args `deep` for command `duplicate_folder`: command duplicate_folder "
                             "missing required key deep"},
                            {"duplicate_folder", R"({"id":"src","deep":null})",
                             "invalid args `deep` for command `duplicate_folder`: invalid type: null, expected a "
                             "boolean"},
                        });
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 5);
    // A failing note copy takes the folder copy back with it.
    sql("CREATE TRIGGER refuse_note BEFORE INSERT ON folder_notes BEGIN SELECT RAISE(ABORT, 'no notes'); END;");
    // A deep copy writes the folder and its notes in one transaction. The trigger refuses the
    // first note, so the count below must still be 5, not 6.
    EXPECT_EQ(fails("duplicate_folder", R"({"id":"src","deep":true})"),
              "Database error: error returned from database: (code: 1811) no notes");
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 5);
}

}  // namespace
}  // namespace lumora
