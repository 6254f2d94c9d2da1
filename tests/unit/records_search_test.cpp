// Results of the search, index, artifact, media and status commands.
#include <gtest/gtest.h>

#include <limits>

#include "types/records/search.hpp"

namespace lumora::records {
namespace {

// Result records are written with json::to_json as the table is filled, then compared with exact
// text. The search hit is used three times: alone, inside the per-type lists and in the
// best-overall list, so its expected text is kept once and spliced into the response's. Between
// them the rows cover defaults, absent values, number limits, nested lists and text that is itself
// JSON.
struct SearchCase {
    std::string written;
    std::string expected;
};

// The records share no common shape, so the table holds finished strings. That lets one loop check
// results of many types.
TEST(RecordsSearchTest, Writers) {
    // The score is a float. Widened to double before printing, 0.1f would read
    // 0.10000000149011612, so the expected 0.1 shows that it is formatted as a float.
    const UniversalSearchResult hit{"lecture", "L1", std::nullopt, "T", std::nullopt, 0.1f, "2024-05-01"};
    // This literal is written out by hand and not taken from the writer, so the response row that
    // reuses it still checks against independent text.
    const std::string hit_text =
        R"({"entityType":"lecture","entityId":"L1","parentLectureId":null,"title":"T","bodySnippet":null,"score":0.1,"updatedAt":"2024-05-01"})";
    UniversalSearchResponse response;
    // "note" is inserted before "lecture", yet the expected text has "lecture" first, so output
    // order does not follow insertion. A type with no hits keeps its key with an empty list.
    response.resultsByType["note"] = {};
    response.resultsByType["lecture"] = {hit};
    // 4294967295 is the largest unsigned 32-bit value. Read as a signed 32-bit number it would
    // print as -1.
    response.totalCounts = {{"note", 0}, {"lecture", 4294967295u}};
    // The same hit is listed again here, written in full a second time and not as a reference to
    // the first.
    response.bestOverall = {hit};
    // The imageCount 18446744073709551615 is the largest unsigned 64-bit value, which neither a
    // signed integer nor a double can hold exactly. Values such as a blockIndex of -1 and a link
    // value of -2 keep their sign. The snippet's ellipsis and bold tags are not escaped. An action
    // item with unset fields writes each of them as null, its id included. Flags in the context
    // and processing rows alternate or vary, so most swaps between neighbours would change the
    // text.
    const SearchCase cases[] = {
        // A 32-bit score prints the float's own shortest form; NaN is null.
        {json::to_json(hit), hit_text},
        {json::to_json(UniversalSearchResult{.score = std::numeric_limits<float>::quiet_NaN()}),
         R"({"entityType":"","entityId":"","parentLectureId":null,"title":null,"bodySnippet":null,"score":null,"updatedAt":""})"},
        {json::to_json(UniversalSearchResult{.score = 3.0f}),
         R"({"entityType":"","entityId":"","parentLectureId":null,"title":null,"bodySnippet":null,"score":3.0,"updatedAt":""})"},
        {json::to_json(UniversalSearchResponse{}),
         R"({"resultsByType":{},"totalCounts":{},"bestOverall":[],"nextCursor":null})"},
        {json::to_json(response), "{\"resultsByType\":{\"lecture\":[" + hit_text +
                                      R"(],"note":[]},"totalCounts":{"lecture":4294967295,"note":0},)" +
                                      "\"bestOverall\":[" + hit_text + "],\"nextCursor\":null}"},
        {json::to_json(SearchHit{"L1", "…the <b>term</b>…", "transcript"}),
         R"({"lectureId":"L1","snippet":"…the <b>term</b>…","sourceType":"transcript"})"},
        {json::to_json(SearchSuggestion{"fourier", "history"}), R"({"text":"fourier","suggestionType":"history"})"},
        {json::to_json(SearchIndexStatus{12, std::nullopt, true}),
         R"({"totalDocuments":12,"lastBackfillAt":null,"isHealthy":true})"},
        {json::to_json(IndexRebuildResult{3, 250}), R"({"entitiesProcessed":3,"durationMs":250})"},
        {json::to_json(ArtifactSummary{"summary", 3, 1714521600000, "done"}),
         R"({"artifactType":"summary","version":3,"generatedAt":1714521600000,"status":"done"})"},
        // The artifact's content travels as JSON text inside a string.
        {json::to_json(LectureArtifact{"a1", "L1", "summary", R"({"text":"a \"b\""})", 1, "gemini", 2, "done"}),
         R"({"id":"a1","lectureId":"L1","artifactType":"summary","contentJson":"{\"text\":\"a \\\"b\\\"\"}",)"
         R"("generatedAt":1,"modelUsed":"gemini","version":2,"status":"done"})"},
        {json::to_json(std::optional<LectureArtifact>{}), "null"},
        {json::to_json(Soundbite{"s1", "L1", "T", 1000, 2000, "ex", "#f00", "2024-05-01"}),
         R"({"id":"s1","lectureId":"L1","title":"T","startMs":1000,"endMs":2000,"transcriptExcerpt":"ex","color":"#f00","createdAt":"2024-05-01"})"},
        {json::to_json(TranscriptComment{"c1", "L1", 5, -1, "t", "Me", "2024-05-01"}),
         R"({"id":"c1","lectureId":"L1","timestampMs":5,"blockIndex":-1,"text":"t","author":"Me","createdAt":"2024-05-01"})"},
        {json::to_json(LectureActionItem{.lectureId = "L1",
                                         .lectureTitle = "T",
                                         .task = "Do",
                                         .owner = "Me",
                                         .priority = "medium",
                                         .category = "general",
                                         .status = "todo"}),
         R"({"id":null,"lectureId":"L1","lectureTitle":"T","task":"Do","owner":"Me","rawQuote":null,"context":null,)"
         R"("timestamp":null,"dueDate":null,"dueDateIso":null,"priority":"medium","category":"general","status":"todo"})"},
        {json::to_json(CrossLectureLink{"L1", "L2", "builds_on", "x"}),
         R"({"sourceLectureId":"L1","targetLectureId":"L2","linkType":"builds_on","explanation":"x"})"},
        {json::to_json(KnowledgeGraph{{{"f1", "Physics", "Folder"}}, {{"f1", "L1", -2}}}),
         R"({"nodes":[{"id":"f1","name":"Physics","group":"Folder"}],"links":[{"source":"f1","target":"L1","value":-2}]})"},
        {json::to_json(
             GroundedAnswer{"A", "high", {{"lecture", "L1", "ex", std::nullopt}, {"t", "v", "e", 5}}, "socratic"}),
         R"({"answer":"A","confidence":"high","citations":[{"refType":"lecture","value":"L1","excerpt":"ex","timestampMs":null},)"
         R"({"refType":"t","value":"v","excerpt":"e","timestampMs":5}],"persona":"socratic"})"},
        {json::to_json(std::vector<OcrFrameResult>{{"k1", "/d/k1.png", std::nullopt}}),
         R"([{"id":"k1","filePath":"/d/k1.png","ocrText":null}])"},
        {json::to_json(OcrStatus{2, 9}), R"({"pending":2,"total":9})"},
        {json::to_json(LectureContext{"ctx", 18446744073709551615u, true, false, true, false, true}),
         R"({"textPayload":"ctx","imageCount":18446744073709551615,"hasCode":true,"hasFormula":false,"hasDiagram":true,"hasTable":false,"hasGraph":true})"},
        {json::to_json(SceneAnalysis{10, 2}), R"({"totalFrames":10,"candidateSegments":2})"},
        {json::to_json(ProcessingStatus{true, false, false, true, false}),
         R"({"transcriptDone":true,"ocrDone":false,"visualAnalysisDone":false,"timelineDone":true,"aiSummaryDone":false})"},
        {json::to_json(TranslateResult{true}), R"({"success":true})"},
        {json::to_json(DbHealth{true, 25}), R"({"ok":true,"migrationVersion":25})"},
        {json::to_json(FetchResponse{404, "Not Found"}), R"({"status":404,"text":"Not Found"})"},
    };
    // A mismatch does not stop the loop, so one run lists each record whose text has changed.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace lumora::records
