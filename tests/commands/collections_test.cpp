// create_collection, list_collections, delete_collection and the three membership commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// 787 is SQLite's extended result code for a foreign key failure: 19 (constraint) plus 3 * 256.
// The text names neither table nor row, so an unknown lecture and an unknown collection give the
// same string.
const std::string kForeignKey =
    "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed";

// `n` ids "L0", "L1", … as a JSON array.
std::string id_array(std::size_t n, std::string_view prefix = "L") {
    // id_array(2) gives ["L0","L1"] and n = 0 gives []. The prefix goes in unescaped, so it must
    // hold nothing that JSON would need escaped.
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += '"' + std::string(prefix) + std::to_string(i) + '"';
    }
    return out + "]";
}

// Gives each test two empty collections and four lectures in different states. Tests read results
// back through members() and counts(), whose order is fixed, so whole lists can be compared.
class CollectionsTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        // b has deleted_at set, c has trashed_at, a and d have neither. The creation dates lie a
        // day apart, so newest first means c2 before c1.
        sql(R"SQL(
            INSERT INTO lectures (id, title, duration_ms, deleted_at, trashed_at) VALUES
              ('a', 'A', 1, NULL, NULL), ('b', 'B', 1, 99, NULL), ('c', 'C', 1, NULL, 't'), ('d', 'D', 1, NULL, NULL);
            INSERT INTO collections (id, name, created_at, updated_at) VALUES
              ('c1', 'One', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'),
              ('c2', 'Two', '2024-01-02T00:00:00+00:00', '2024-01-02T00:00:00+00:00');
        )SQL");
    }
    // Both arguments are spliced into the payload as they stand, so ids must already be the text
    // of a JSON array. The return value is the answer's JSON text, "null" on success.
    std::string add(std::string_view collection, std::string_view ids) {
        return ok("add_lectures_to_collection",
                  R"({"collectionId":")" + std::string(collection) + R"(","lectureIds":)" + std::string(ids) + "}");
    }
    // Sorted by both columns, so expectations do not depend on insertion order. A row reads
    // "c1|a".
    Rows members() { return rows("SELECT collection_id, lecture_id FROM collection_lectures ORDER BY 1, 2"); }
    // id:lecture_count in list order.
    Rows counts() {
        Rows out;
        // at() throws on a missing key, so a list entry without lecture_count fails the test
        // instead of counting as 0.
        for (const auto& c : ok_value("list_collections"))
            out.push_back(c.at("id").get<std::string>() + ":" + std::to_string(c.at("lecture_count").get<int>()));
        return out;
    }
};

TEST_F(CollectionsTest, CreateStoresTheInputAsSentWithSnakeCaseKeys) {
    // The camelCase keys are unknown here and have no effect: isSmart is true, yet is_smart comes
    // back false. The rule text is stored without being parsed, and an empty name is accepted.
    const auto c = ok_value("create_collection",
                            R"({"input":{"name":"","color":"#abc","icon":"star","smart_rule_json":"not json",)"
                            R"("isSmart":true,"smartRuleJson":"ignored","extra":1}})");
    const std::string id = c.at("id").get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    // The test cannot know the time in advance, so it takes the answer's own stamp to build the
    // expected text.
    const std::string now = c.at("created_at").get<std::string>();
    EXPECT_EQ(c.at("updated_at"), now);
    // The answer was parsed and printed again, which puts the keys in alphabetical order. This
    // checks fields and values; the order actually sent is checked on raw text further down.
    EXPECT_EQ(json::to_compact(c), R"({"color":"#abc","created_at":")" + now + R"(","icon":"star","id":")" + id +
                                       R"(","is_smart":false,"name":"","smart_rule_json":"not json","sort_order":0,)"
                                       R"("updated_at":")" + now + "\"}");
    // Columns are joined with '|': the leading bar follows the empty name, and the last 1 is the
    // result of created_at = updated_at.
    EXPECT_EQ(rows("SELECT name, color, icon, is_smart, smart_rule_json, sort_order, created_at = updated_at "
                   "FROM collections WHERE id = '" + id + "'"),
              Rows{"|#abc|star|0|not json|0|1"});
    // The keys in the record's order; a smart flag given is stored; a missing name fails.
    const std::string smart = ok("create_collection", R"({"input":{"name":"S","is_smart":true,"color":null}})");
    // ok() keeps the raw text, where ok_value() would lose the key order. The seven characters
    // compared are everything before the id itself.
    EXPECT_EQ(smart.substr(0, 7), R"({"id":")");
    // The id and the stamps vary, so only the stretch between them is matched, from the id's
    // closing quote to the opening quote of created_at.
    EXPECT_NE(smart.find(R"(","name":"S","color":null,"icon":null,"is_smart":true,"smart_rule_json":null,)"
                         R"("sort_order":0,"created_at":")"),
              std::string::npos)
        << smart;
    test::expect_errors(*this, {
                                   {"create_collection", R"({"input":{"color":"red"}})",
                                    "invalid args `input` for command `create_collection`: missing field `name`"},
                               });
}

TEST_F(CollectionsTest, TheListCountsEveryMemberNewestFirst) {
    // Collections without members are listed too, with a count of 0.
    EXPECT_EQ(counts(), (Rows{"c2:0", "c1:0"}));
    add("c1", R"(["a","b","c","a"])");  // soft-deleted and trashed lectures too; a repeat gives one row
    EXPECT_EQ(counts(), (Rows{"c2:0", "c1:3"}));
    const auto first = ok_value("list_collections").at(1);
    // Entry 1 is c1, since c2 leads the list. updated_at still has its seeded value: adding
    // members does not touch the collection's own stamp.
    EXPECT_EQ(json::to_compact(first),
              R"({"color":null,"created_at":"2024-01-01T00:00:00+00:00","icon":null,"id":"c1","is_smart":false,)"
              R"("lecture_count":3,"name":"One","smart_rule_json":null,"sort_order":0,)"
              R"("updated_at":"2024-01-01T00:00:00+00:00"})");
    // Hard-deleting a lecture lowers the count; trashing or archiving does not.
    sql("UPDATE lectures SET is_archived = 1, deleted_at = 5 WHERE id = 'a'");
    EXPECT_EQ(counts(), (Rows{"c2:0", "c1:3"}));
    sql("DELETE FROM lectures WHERE id = 'b'");
    EXPECT_EQ(counts(), (Rows{"c2:0", "c1:2"}));
    // Its stamp is the current time, later than the seeded 2024 dates, so it must move to the
    // front.
    const auto fresh = ok_value("create_collection", R"({"input":{"name":"Three"}})");
    EXPECT_EQ(counts().front(), fresh.at("id").get<std::string>() + ":0");
}

TEST_F(CollectionsTest, AddingKeepsTheFirstAddAndFailsWhole) {
    add("c1", R"(["a"])");
    const auto first_added = rows("SELECT added_at FROM collection_lectures");
    ASSERT_EQ(first_added.size(), 1u);
    // a is already a member and d is new, so one call has to skip the first and still insert the
    // second.
    add("c1", R"(["a","d"])");
    EXPECT_EQ(members(), (Rows{"c1|a", "c1|d"}));
    // Equal stamps show that the existing row was kept, not replaced by a new one.
    EXPECT_EQ(rows("SELECT added_at FROM collection_lectures WHERE lecture_id = 'a'"), first_added);
    // Two values: a still has the stamp of the first call, d that of the second.
    EXPECT_EQ(count("SELECT count(DISTINCT added_at) FROM collection_lectures"), 2);

    // One unknown lecture or an unknown collection: none of the list is added.
    const auto before = members();
    // a is valid and stands before the unknown id, so inserting one by one without a rollback
    // would leave c2|a behind.
    EXPECT_EQ(fails("add_lectures_to_collection", R"({"collectionId":"c2","lectureIds":["a","nope","d"]})"),
              kForeignKey);
    EXPECT_EQ(fails("add_lectures_to_collection", R"({"collectionId":"nope","lectureIds":["a"]})"), kForeignKey);
    EXPECT_EQ(members(), before);
}

TEST_F(CollectionsTest, EmptyListsAnswerNullWithoutTouchingTheDatabase) {
    // A write lock held elsewhere would make any transaction wait and fail; empty lists never ask.
    auto holder = pool().acquire();
    ASSERT_TRUE(holder.ok());
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first write,
    // and the test would prove nothing.
    ASSERT_TRUE((*holder)->exec("BEGIN IMMEDIATE").ok());
    // The collection does not exist either, yet no foreign key error comes back, because no insert
    // is tried.
    EXPECT_EQ(add("nope", "[]"), "null");
    EXPECT_EQ(ok("remove_lectures_from_collection", R"({"collectionId":"nope","lectureIds":[]})"), "null");
    EXPECT_EQ(ok("remove_lectures_from_all_collections", R"({"lectureIds":[]})"), "null");
    EXPECT_EQ(ok("set_pinned", R"({"lectureIds":[],"pinned":true})"), "null");
    // Ends the transaction while the test still holds the connection, so none is open when holder
    // goes out of scope.
    ASSERT_TRUE((*holder)->exec("ROLLBACK").ok());
}

TEST_F(CollectionsTest, RemovalAndDeletion) {
    add("c1", R"(["a","b","c"])");
    add("c2", R"(["a","d"])");
    // d belongs only to c2 and nope to nothing; both are passed over without an error. a leaves c1
    // but stays in c2.
    EXPECT_EQ(ok("remove_lectures_from_collection", R"({"collectionId":"c1","lectureIds":["a","d","nope"]})"),
              "null");
    EXPECT_EQ(members(), (Rows{"c1|b", "c1|c", "c2|a", "c2|d"}));
    // One list reaches across collections: b leaves c1 and a leaves c2.
    EXPECT_EQ(ok("remove_lectures_from_all_collections", R"({"lectureIds":["b","a"]})"), "null");
    EXPECT_EQ(members(), (Rows{"c1|c", "c2|d"}));

    // c1 still has member c here, so the check below also shows that its membership row goes with
    // it. Deleting an unknown id counts as success.
    EXPECT_EQ(ok("delete_collection", R"({"id":"c1"})"), "null");
    EXPECT_EQ(ok("delete_collection", R"({"id":"nope"})"), "null");
    EXPECT_EQ(members(), Rows{"c2|d"});
    EXPECT_EQ(rows("SELECT id FROM collections"), Rows{"c2"});
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 4);  // the lectures stay
    // A missing collectionId is an error even with a valid list, and a bare string is not taken as
    // a list of one.
    test::expect_errors(*this,
                        {
                            {"remove_lectures_from_collection", R"({"lectureIds":["a"]})",
                             "invalid args `collectionId` for command `remove_lectures_from_collection`: command "
                             "remove_lectures_from_collection missing required key collectionId"},
                            {"remove_lectures_from_all_collections", R"({"lectureIds":"a"})",
                             "invalid args `lectureIds` for command `remove_lectures_from_all_collections`: invalid "
                             "type: string \"a\", expected a sequence"},
                        });
}

// Every id is one bound parameter (three for an add); the connection allows 32,766.
TEST_F(CollectionsTest, TheParameterLimitBoundsTheLists) {
    // Creates L0 to L32766, which is 32,767 lectures, so every id used below exists and a failed
    // add can only come from the parameter limit, not from a foreign key.
    sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 32766) "
        "INSERT INTO lectures (id, title, duration_ms) SELECT 'L' || i, 't', 1 FROM n");
    const std::string too_many = "Database error: error returned from database: (code: 1) too many SQL variables";
    // 10,923 * 3 = 32,769 parameters, three over the limit, while 10,922 * 3 = 32,766 fits
    // exactly. The list is not split into batches: the call fails and adds nothing.
    EXPECT_EQ(fails("add_lectures_to_collection", R"({"collectionId":"c1","lectureIds":)" + id_array(10'923) + "}"),
              too_many);
    EXPECT_EQ(count("SELECT count(*) FROM collection_lectures"), 0);
    add("c1", id_array(10'922));
    EXPECT_EQ(count("SELECT count(*) FROM collection_lectures WHERE collection_id = 'c1'"), 10'922);

    // The collection id takes a parameter of its own: 32,766 + 1 is one too many, 32,765 + 1 just
    // fits. Most of these ids are not members, which does not matter.
    EXPECT_EQ(fails("remove_lectures_from_collection",
                    R"({"collectionId":"c1","lectureIds":)" + id_array(32'766) + "}"),
              too_many);
    EXPECT_EQ(ok("remove_lectures_from_collection", R"({"collectionId":"c1","lectureIds":)" + id_array(32'765) + "}"),
              "null");
    EXPECT_EQ(count("SELECT count(*) FROM collection_lectures"), 0);
    // Gives the failing call below something to lose, so the count of 3 after it shows that
    // nothing was removed.
    add("c2", id_array(3));
    // No collection id is bound here, so the list alone may use the full 32,766.
    EXPECT_EQ(fails("remove_lectures_from_all_collections", R"({"lectureIds":)" + id_array(32'767) + "}"), too_many);
    EXPECT_EQ(count("SELECT count(*) FROM collection_lectures"), 3);
    EXPECT_EQ(ok("remove_lectures_from_all_collections", R"({"lectureIds":)" + id_array(32'766) + "}"), "null");
    EXPECT_EQ(count("SELECT count(*) FROM collection_lectures"), 0);
}

}  // namespace
}  // namespace lumora
