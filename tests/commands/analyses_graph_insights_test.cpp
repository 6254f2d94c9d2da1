// generate_knowledge_graph over a small library, and get_cross_lecture_insights against the
// fake outside services.
#include "commands/analyses_fixture.hpp"
#include "services/analyses/analyses.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Turns the graph answer into short text rows so that a test can compare nodes and links,
// including their order, in one step. Each test fills folders and lectures directly and calls the
// command, which takes no arguments and covers the whole library.
class GraphTest : public test::AnalysesTest {
protected:
    // "id:name:group" per node and "source>target:value" per link, in order.
    std::pair<Rows, Rows> graph() {
        // Nodes and links are kept apart because their orders are independent: a node appears
        // once, where it is first needed, while links follow the lectures one by one.
        const auto g = ok_value("generate_knowledge_graph");
        Rows nodes, links;
        for (const auto& n : g["nodes"])
            nodes.push_back(n["id"].get<std::string>() + ":" + n["name"].get<std::string>() + ":" +
                            n["group"].get<std::string>());
        for (const auto& l : g["links"])
            links.push_back(l["source"].get<std::string>() + ">" + l["target"].get<std::string>() + ":" +
                            std::to_string(l["value"].get<int>()));
        return {nodes, links};
    }
};

TEST_F(GraphTest, AnEmptyLibraryHasNoNodes) {
    EXPECT_EQ(ok("generate_knowledge_graph"), R"({"nodes":[],"links":[]})");
}

TEST_F(GraphTest, FoldersLecturesSubjectsAndTagsInInsertionOrder) {
    // "fB" goes in before "fA", and L2 before L1 below, so sorting by id would give a different
    // result. The trashed folder is expected in the graph as well.
    sql(R"SQL(
        INSERT INTO folders (id, name) VALUES ('fB', 'Second inserted first');
        INSERT INTO folders (id, name, trashed_at) VALUES ('fA', 'Trashed', '2024-01-01T00:00:00+00:00');
    )SQL");
    lecture("L2", "Optics");
    lecture("L1", "Waves");
    lecture("L3", "Trashed");
    lecture("L4", "Loose");
    // The tag texts contain padding, empty pieces and repeats in other cases, while the subjects
    // differ in case or consist of blanks, since the two are treated differently.
    sql(R"SQL(
        UPDATE lectures SET folder_id = 'fA', subject = 'Physics', tags_flat = ' AI , ml,,AI' WHERE id = 'L2';
        UPDATE lectures SET folder_id = 'fB', subject = 'physics', tags_flat = 'ai,  ,Ml ' WHERE id = 'L1';
        UPDATE lectures SET subject = 'Physics', tags_flat = '' , deleted_at = 1 WHERE id = 'L3';
        UPDATE lectures SET subject = '  ', tags_flat = 'İstanbul' WHERE id = 'L4';
    )SQL");
    // Foreign keys are switched off for a moment because the schema would refuse a folder that
    // doesn't exist. L4 keeps its node but gets no folder link.
    sql("PRAGMA foreign_keys = OFF; UPDATE lectures SET folder_id = 'gone' WHERE id = 'L4'; PRAGMA foreign_keys = ON;");
    const auto [nodes, links] = graph();
    // Tags are trimmed, empty pieces dropped and the id lowercased, while the name keeps the first
    // spelling: " AI " gives "tag-ai:AI", and L1's "ai" reuses that node. Subjects are taken as
    // written, so "Physics" and "physics" are two nodes and two blanks still make one. Lowercasing
    // İ gives an i followed by a combining dot.
    EXPECT_EQ(nodes, (Rows{"fB:Second inserted first:Folder", "fA:Trashed:Folder", "L2:Optics:Lecture",
                           "subj-Physics:Physics:Subject", "tag-ai:AI:Tag", "tag-ml:ml:Tag", "L1:Waves:Lecture",
                           "subj-physics:physics:Subject", "L3:Trashed:Lecture", "L4:Loose:Lecture",
                           "subj-  :  :Subject", "tag-i\u0307stanbul:İstanbul:Tag"}));
    // The value tells the kind of link: 2 for a folder, 3 for a subject, 1 for a tag. L2 names AI
    // twice and gets two links to the one node, so links are not made unique.
    EXPECT_EQ(links, (Rows{"L2>fA:2", "L2>subj-Physics:3", "L2>tag-ai:1", "L2>tag-ml:1", "L2>tag-ai:1", "L1>fB:2",
                           "L1>subj-physics:3", "L1>tag-ai:1", "L1>tag-ml:1", "L3>subj-Physics:3", "L4>subj-  :3",
                           "L4>tag-i\u0307stanbul:1"}));
}

TEST_F(GraphTest, RowsWithoutIdsAreLeftOutAndDatabaseErrorsFail) {
    // A TEXT primary key may hold NULL in SQLite; the search index's triggers would refuse it.
    for (const auto& trigger :
         rows("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name IN ('folders', 'lectures')"))
        sql("DROP TRIGGER \"" + trigger + "\"");
    // The ghost lecture also has a subject and a tag, so the expected result shows that neither of
    // them gets a node when the lecture is left out.
    sql(R"SQL(
        INSERT INTO folders (id, name) VALUES (NULL, 'Nameless');
        INSERT INTO folders (id, name) VALUES ('f', 'F');
        INSERT INTO lectures (id, title, duration_ms, subject, tags_flat) VALUES (NULL, 'Ghost', 0, 'S', 't');
    )SQL");
    lecture("L1", "Real");
    sql("UPDATE lectures SET tags_flat = 'x,X' WHERE id = 'L1'");
    // "x,X" is one node named after the first spelling, with a link for each mention.
    EXPECT_EQ(graph(), (std::pair<Rows, Rows>{{"f:F:Folder", "L1:Real:Lecture", "tag-x:x:Tag"}, {"L1>tag-x:1", "L1>tag-x:1"}}));
    sql("DROP TABLE folders");
    EXPECT_TRUE(fails("generate_knowledge_graph").starts_with("Database error: "));
    test::CommandHarness bare;
    EXPECT_TRUE(bare.invoke("generate_knowledge_graph").error_text().starts_with("state not managed"));
}

// --- cross-lecture insights ---------------------------------------------------------------------

constexpr std::string_view kLinks =
    R"([{"source_lecture_id":"L1","target_lecture_id":"L2","link_type":"prerequisite","explanation":"Waves first"},)"
    R"({"source_lecture_id":"L2","target_lecture_id":"nowhere","explanation":"Unknown target"},)"
    R"({"source_lecture_id":"L1","target_lecture_id":"L2","link_type":"contradiction","explanation":""}])";

// Sets up two lectures of one course and one near miss, then asks for links between them. The
// scripted replies decide what is answered and stored, and the recorded prompt shows which
// lectures and concepts were chosen.
class InsightsTest : public test::AnalysesTest {
protected:
    void SetUp() override {
        AnalysesTest::SetUp();
        lecture("L2", "Optics");
        lecture("L1", "Waves");
        lecture("L3", "Other course");
        // L2 belongs to the course through course_label and L1 through course, so both columns
        // have to be searched. L1 is inserted later but dated earlier, and is in the trash, yet it
        // is expected first. L3 differs just in the case of one letter.
        sql(R"SQL(
            UPDATE lectures SET course_label = 'Physics 101', created_at = '2024-01-02' WHERE id = 'L2';
            UPDATE lectures SET course = 'Physics 101', created_at = '2024-01-01', deleted_at = 1 WHERE id = 'L1';
            UPDATE lectures SET course_label = 'physics 101' WHERE id = 'L3';
        )SQL");
    }
    // All nodes share one created_at, so the date can't order them. The expected order is that of
    // insertion; by id, "L1-10" would come before "L1-2".
    void node(std::string_view lecture, int n, std::string_view type = "concept") {
        sql("INSERT INTO knowledge_nodes (id, lecture_id, node_type, title, created_at) VALUES ('" + std::string(lecture) + "-" +
            std::to_string(n) + "', '" + std::string(lecture) + "', '" + std::string(type) + "', 'C" +
            std::to_string(n) + "', 1)");
    }
    test::Answer insights(std::string_view course = "Physics 101") {
        return invoke("get_cross_lecture_insights", args("courseLabel", course));
    }
};

TEST_F(InsightsTest, TheCourseLecturesAndTheirFirstFifteenConceptsReachTheModel) {
    // Two more than the limit of 15, with one formula among them to show that the type is printed
    // for each concept.
    for (int i = 1; i <= 17; ++i) node("L1", i, i == 2 ? "formula" : "concept");
    // A fenced list is accepted here, unlike the fenced object in the conversation analysis.
    model_says(std::string("```json\n") + std::string(kLinks) + "\n```");
    // Of three links two are answered: the second lacks a link_type and gets "progression", the
    // third has an empty explanation and is dropped.
    EXPECT_EQ(insights().json,
              R"([{"sourceLectureId":"L1","targetLectureId":"L2","linkType":"prerequisite","explanation":"Waves first"},)"
              R"({"sourceLectureId":"L2","targetLectureId":"nowhere","linkType":"progression",)"
              R"("explanation":"Unknown target"}])");
    std::string concepts;
    for (int i = 1; i <= 15; ++i) concepts += (i > 1 ? ", C" : "C") + std::to_string(i) + (i == 2 ? " (formula)" : " (concept)");
    // Both lectures appear even though L2 has no concepts, and the oldest comes first.
    EXPECT_EQ(prompts(), Rows{"Course: Physics 101\nLectures:\nLecture ID: L1, Title: 'Waves', Concepts: [" + concepts +
                              "]\nLecture ID: L2, Title: 'Optics', Concepts: []"});
    EXPECT_EQ(systems().at(0), analyses::insights_system_prompt());
    EXPECT_TRUE(systems().at(0).ends_with("\n]\nRaw JSON array only."));
    // The link to an unknown lecture is refused by the foreign key but still answered; a
    // second call stores its links again.
    EXPECT_EQ(rows("SELECT source_lecture_id, target_lecture_id, link_type, explanation, source_node_id, "
                   "target_node_id FROM cross_lecture_links"),
              Rows{"L1|L2|prerequisite|Waves first|NULL|NULL"});
    model_says(kLinks);
    EXPECT_TRUE(insights().ok);
    // One row from each call: there is no stored answer to reuse, and an equal link is not
    // recognized as a duplicate.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cross_lecture_links"), 2);
}

TEST_F(InsightsTest, FewerThanTwoLecturesOrProseGiveNoLinks) {
    // The lowercase label finds L3 alone and "Chemistry" finds nothing. A link needs two lectures,
    // so both answer an empty list without asking the model.
    EXPECT_EQ(insights("physics 101").json, "[]");
    EXPECT_EQ(insights("Chemistry").json, "[]");
    EXPECT_TRUE(ai.fake.requests().empty());
    // Prose before a list, a single object and plain text are each read as no links, and the call
    // still succeeds.
    for (std::string_view reply : {"Here you go: []", R"({"source_lecture_id":"L1"})", "not json"}) {
        model_says(reply);
        EXPECT_EQ(insights().json, "[]") << reply;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM cross_lecture_links"), 0);
}

TEST_F(InsightsTest, FailuresOfTheModelAndOfTheDatabase) {
    // The lectures themselves can still be read, so the question is asked with an empty concept
    // list for each.
    sql("DROP TABLE knowledge_nodes");  // a failing concept read counts as no concepts
    model_says("[]");
    EXPECT_EQ(insights().json, "[]");
    EXPECT_TRUE(prompts().at(0).ends_with("Concepts: []\nLecture ID: L2, Title: 'Optics', Concepts: []"));
    model_fails();
    EXPECT_EQ(insights().error_text(), kAllFailed);
    // The providers are still failing at this point, so getting the database error shows that the
    // lectures are read before the model is asked.
    sql("ALTER TABLE lectures RENAME COLUMN course TO course_name");
    EXPECT_TRUE(insights().error_text().starts_with("Database error: "));
}

}  // namespace
}  // namespace lumora
