// Results of the search, index, artifact, knowledge-graph, soundbite, comment, action-item, OCR,
// lecture-context, teaching, fetch and health commands. Written only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "types/args/search.hpp"

namespace lumora::records {

// One hit of the universal full-text index: the same record that summarize_search_results takes
// back as its argument.
using UniversalSearchResult = args::UniversalSearchResult;

// One answer of the universal search, with its hits in two arrangements: grouped by entity type
// and as one list across the types. Both hold hits by value, so a hit present in both is stored
// twice. The hit type is an alias of the one in args, so argument-dependent lookup for its
// description goes to that namespace; none is declared here.
struct UniversalSearchResponse {
    // A std::map iterates in key order, so the groups come sorted by type name and not by
    // relevance.
    std::map<std::string, std::vector<UniversalSearchResult>> resultsByType;  // by entity type
    // Kept apart from the lists, so a count can exceed the number of hits under the same key, for
    // example 40 in total with 10 listed.
    std::map<std::string, std::uint32_t> totalCounts;                         // by entity type
    std::vector<UniversalSearchResult> bestOverall;
    // No value is distinct from an empty text, so test for presence and not for length.
    std::optional<std::string> nextCursor;
};
// The quoted names are the keys that readers of the answer depend on, so changing one means
// changing the readers too, while a member can be renamed freely. A new member stays out of the
// JSON until it gets a field here.
constexpr auto describe(json::Tag<UniversalSearchResponse>) {
    using T = UniversalSearchResponse;
    return json::record<T>("UniversalSearchResponse", json::field("resultsByType", &T::resultsByType),
                           json::field("totalCounts", &T::totalCounts), json::field("bestOverall", &T::bestOverall),
                           json::field("nextCursor", &T::nextCursor));
}

// One hit of the lecture full-text index.
struct SearchHit {
    std::string lectureId;
    std::string snippet;
    std::string sourceType;
};
constexpr auto describe(json::Tag<SearchHit>) {
    using T = SearchHit;
    return json::record<T>("SearchHit", json::field("lectureId", &T::lectureId), json::field("snippet", &T::snippet),
                           json::field("sourceType", &T::sourceType));
}

// The two sources of a suggestion are told apart by suggestionType alone, so no entity type may
// itself be called "history".
struct SearchSuggestion {
    std::string text;
    std::string suggestionType;  // "history", or the entity type of the matched title
};
constexpr auto describe(json::Tag<SearchSuggestion>) {
    using T = SearchSuggestion;
    return json::record<T>("SearchSuggestion", json::field("text", &T::text),
                           json::field("suggestionType", &T::suggestionType));
}

// One entry of the search palette's recent searches: the newest row of one query text.
struct SearchHistoryEntry {
    // Names the newest row only. Three rows with the query "limits" give one entry, and the ids of
    // the two older rows appear nowhere in it.
    std::string id;
    std::string query;
};
constexpr auto describe(json::Tag<SearchHistoryEntry>) {
    using T = SearchHistoryEntry;
    return json::record<T>("SearchHistoryEntry", json::field("id", &T::id), json::field("query", &T::query));
}

// A default-constructed status reads as an empty, unhealthy index without a backfill, so the code
// that fills it has to set isHealthy explicitly.
struct SearchIndexStatus {
    std::uint32_t totalDocuments = 0;
    // Text, unlike the millisecond numbers of the artifact records; it has no value when there is
    // no time to report.
    std::optional<std::string> lastBackfillAt;
    bool isHealthy = false;
};
constexpr auto describe(json::Tag<SearchIndexStatus>) {
    using T = SearchIndexStatus;
    return json::record<T>("SearchIndexStatus", json::field("totalDocuments", &T::totalDocuments),
                           json::field("lastBackfillAt", &T::lastBackfillAt), json::field("isHealthy", &T::isHealthy));
}

struct IndexRebuildResult {
    std::uint32_t entitiesProcessed = 0;
    // 32 bits hold at most 4294967295 ms, a little over 49 days. A 64-bit elapsed time has to be
    // narrowed explicitly if the record is filled with braces.
    std::uint32_t durationMs = 0;
};
constexpr auto describe(json::Tag<IndexRebuildResult>) {
    using T = IndexRebuildResult;
    return json::record<T>("IndexRebuildResult", json::field("entitiesProcessed", &T::entitiesProcessed),
                           json::field("durationMs", &T::durationMs));
}

// One artifact type of a lecture: its rows grouped.
struct ArtifactSummary {
    std::string artifactType;
    // Taken over the group independently of generatedAt, so the two can stem from different rows:
    // version 3 generated at 1000 and version 2 generated at 2000 give version 3 with generatedAt
    // 2000.
    std::int64_t version = 0;      // the highest of the group
    std::int64_t generatedAt = 0;  // the latest of the group, ms since the epoch
    std::string status;
};
constexpr auto describe(json::Tag<ArtifactSummary>) {
    using T = ArtifactSummary;
    return json::record<T>("ArtifactSummary", json::field("artifactType", &T::artifactType),
                           json::field("version", &T::version), json::field("generatedAt", &T::generatedAt),
                           json::field("status", &T::status));
}

// One row of `lecture_artifacts`.
struct LectureArtifact {
    std::string id;
    std::string lectureId;
    std::string artifactType;
    // Readers have to parse twice: the content {"a":1} travels as "{\"a\":1}", and only a second
    // parse of that string gives the object. VisualAnalysis::structuredDetails differs in being
    // nested directly.
    std::string contentJson;  // the content's JSON text, carried as a JSON string
    std::int64_t generatedAt = 0;
    std::string modelUsed;
    std::int64_t version = 0;
    std::string status;
};
constexpr auto describe(json::Tag<LectureArtifact>) {
    using T = LectureArtifact;
    return json::record<T>("LectureArtifact", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("artifactType", &T::artifactType), json::field("contentJson", &T::contentJson),
                           json::field("generatedAt", &T::generatedAt), json::field("modelUsed", &T::modelUsed),
                           json::field("version", &T::version), json::field("status", &T::status));
}

// One row of `soundbites`.
struct Soundbite {
    std::string id;
    std::string lectureId;
    std::string title;
    // Both bounds are signed 64-bit milliseconds, so the length is a plain subtraction: 95000 -
    // 80000 = 15000, or 15 seconds.
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string transcriptExcerpt;
    std::string color;
    // Text, whereas LectureArtifact::generatedAt is a number; the two cannot be compared or sorted
    // together without conversion.
    std::string createdAt;
};
constexpr auto describe(json::Tag<Soundbite>) {
    using T = Soundbite;
    return json::record<T>("Soundbite", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("title", &T::title), json::field("startMs", &T::startMs),
                           json::field("endMs", &T::endMs), json::field("transcriptExcerpt", &T::transcriptExcerpt),
                           json::field("color", &T::color), json::field("createdAt", &T::createdAt));
}

// One row of `transcript_comments`.
struct TranscriptComment {
    std::string id;
    std::string lectureId;
    std::int64_t timestampMs = 0;
    // Signed, so check the range before using it as a container index: -1 converted to std::size_t
    // becomes the largest value of that type.
    std::int64_t blockIndex = 0;
    std::string text;
    std::string author;
    std::string createdAt;
};
constexpr auto describe(json::Tag<TranscriptComment>) {
    using T = TranscriptComment;
    return json::record<T>("TranscriptComment", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("timestampMs", &T::timestampMs), json::field("blockIndex", &T::blockIndex),
                           json::field("text", &T::text), json::field("author", &T::author),
                           json::field("createdAt", &T::createdAt));
}

// One action item or decision collected from the lectures' artifacts.
struct LectureActionItem {
    // May be absent, so it cannot serve as a key for a list of items. lectureId is present in each
    // item, but several items of one lecture share it.
    std::optional<std::string> id;
    std::string lectureId;
    std::string lectureTitle;
    std::string task;
    std::string owner;
    std::optional<std::string> rawQuote;
    std::optional<std::string> context;
    std::optional<std::string> timestamp;  // position in the recording, as text
    // This and dueDateIso are optional separately, so the presence of one says nothing about the
    // other.
    std::optional<std::string> dueDate;
    std::optional<std::string> dueDateIso;
    std::string priority;
    std::string category;
    std::string status;
};
// All thirteen values are text or optional text, so a key paired with the wrong member would still
// compile. Check each pair by eye when adding or moving a field.
constexpr auto describe(json::Tag<LectureActionItem>) {
    using T = LectureActionItem;
    return json::record<T>("LectureActionItem", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("lectureTitle", &T::lectureTitle), json::field("task", &T::task),
                           json::field("owner", &T::owner), json::field("rawQuote", &T::rawQuote),
                           json::field("context", &T::context), json::field("timestamp", &T::timestamp),
                           json::field("dueDate", &T::dueDate), json::field("dueDateIso", &T::dueDateIso),
                           json::field("priority", &T::priority), json::field("category", &T::category),
                           json::field("status", &T::status));
}

// One row of `cross_lecture_links`.
struct CrossLectureLink {
    // The link has a direction: swapping source and target gives a different record, and since
    // both are plain strings the compiler does not notice a swap.
    std::string sourceLectureId;
    std::string targetLectureId;
    std::string linkType;
    std::string explanation;
};
constexpr auto describe(json::Tag<CrossLectureLink>) {
    using T = CrossLectureLink;
    return json::record<T>("CrossLectureLink", json::field("sourceLectureId", &T::sourceLectureId),
                           json::field("targetLectureId", &T::targetLectureId), json::field("linkType", &T::linkType),
                           json::field("explanation", &T::explanation));
}

// Nodes of all four groups share one list, and a link names a node by id without its group, so an
// id has to be unique across the groups and not just within its own.
struct KnowledgeGraphNode {
    std::string id;
    std::string name;
    std::string group;  // "Folder", "Lecture", "Subject" or "Tag"
};
constexpr auto describe(json::Tag<KnowledgeGraphNode>) {
    using T = KnowledgeGraphNode;
    return json::record<T>("KnowledgeGraphNode", json::field("id", &T::id), json::field("name", &T::name),
                           json::field("group", &T::group));
}

// An edge between two entries of KnowledgeGraph::nodes. It can be resolved only if both ids occur
// there, so a filter that drops a node has to drop its links as well.
struct KnowledgeGraphLink {
    std::string source;  // node id
    std::string target;  // node id
    std::int32_t value = 0;
};
constexpr auto describe(json::Tag<KnowledgeGraphLink>) {
    using T = KnowledgeGraphLink;
    return json::record<T>("KnowledgeGraphLink", json::field("source", &T::source), json::field("target", &T::target),
                           json::field("value", &T::value));
}

// Two flat lists joined by ids instead of nodes nested in nodes: JSON has no references, so this
// form can carry cycles and nodes with several neighbours.
struct KnowledgeGraph {
    std::vector<KnowledgeGraphNode> nodes;
    std::vector<KnowledgeGraphLink> links;
};
// The element types need descriptions of their own; they stand in this namespace, where
// argument-dependent lookup on their tags finds them.
constexpr auto describe(json::Tag<KnowledgeGraph>) {
    using T = KnowledgeGraph;
    return json::record<T>("KnowledgeGraph", json::field("nodes", &T::nodes), json::field("links", &T::links));
}

struct Citation {
    std::string refType;
    std::string value;
    std::string excerpt;
    // Has no value for a citation without a time; 0 would point to the start of the recording.
    std::optional<std::int64_t> timestampMs;
};
constexpr auto describe(json::Tag<Citation>) {
    using T = Citation;
    return json::record<T>("Citation", json::field("refType", &T::refType), json::field("value", &T::value),
                           json::field("excerpt", &T::excerpt), json::field("timestampMs", &T::timestampMs));
}

// The answer of the teaching mode.
struct GroundedAnswer {
    std::string answer;
    std::string confidence;
    // Not optional: an answer without citations carries an empty list.
    std::vector<Citation> citations;
    std::string persona;
};
constexpr auto describe(json::Tag<GroundedAnswer>) {
    using T = GroundedAnswer;
    return json::record<T>("GroundedAnswer", json::field("answer", &T::answer),
                           json::field("confidence", &T::confidence), json::field("citations", &T::citations),
                           json::field("persona", &T::persona));
}

// One key frame of a lecture with its recognised text.
struct OcrFrameResult {
    std::string id;        // the screenshot's id
    std::string filePath;  // its file_path, as text
    // No value and an empty string are different states: the first holds no text at all, the
    // second holds a text of length zero.
    std::optional<std::string> ocrText;
};
constexpr auto describe(json::Tag<OcrFrameResult>) {
    using T = OcrFrameResult;
    return json::record<T>("OcrFrameResult", json::field("id", &T::id), json::field("filePath", &T::filePath),
                           json::field("ocrText", &T::ocrText));
}

struct OcrStatus {
    // Covers two states, so a screenshot still counts while it is being processed and leaves the
    // number only when it is in neither state.
    std::int64_t pending = 0;  // screenshots pending or processing
    std::int64_t total = 0;
};
constexpr auto describe(json::Tag<OcrStatus>) {
    using T = OcrStatus;
    return json::record<T>("OcrStatus", json::field("pending", &T::pending), json::field("total", &T::total));
}

// Carries the text itself but only the number of images. The five flags are independent of each
// other, and several can be set for one lecture.
struct LectureContext {
    std::string textPayload;
    std::uint64_t imageCount = 0;
    bool hasCode = false;
    bool hasFormula = false;
    bool hasDiagram = false;
    bool hasTable = false;
    bool hasGraph = false;
};
constexpr auto describe(json::Tag<LectureContext>) {
    using T = LectureContext;
    return json::record<T>("LectureContext", json::field("textPayload", &T::textPayload),
                           json::field("imageCount", &T::imageCount), json::field("hasCode", &T::hasCode),
                           json::field("hasFormula", &T::hasFormula), json::field("hasDiagram", &T::hasDiagram),
                           json::field("hasTable", &T::hasTable), json::field("hasGraph", &T::hasGraph));
}

// Holds two counts only; the frames and segments themselves are not part of the answer.
struct SceneAnalysis {
    std::uint64_t totalFrames = 0;
    std::uint64_t candidateSegments = 0;
};
constexpr auto describe(json::Tag<SceneAnalysis>) {
    using T = SceneAnalysis;
    return json::record<T>("SceneAnalysis", json::field("totalFrames", &T::totalFrames),
                           json::field("candidateSegments", &T::candidateSegments));
}

// Five independent flags without an enforced order, so a later one can be true while an earlier
// one is false. A false flag does not tell a step that is waiting from one that failed. With only
// transcriptDone and ocrDone set, 2 of 5 are done.
struct ProcessingStatus {
    bool transcriptDone = false;
    bool ocrDone = false;
    bool visualAnalysisDone = false;
    bool timelineDone = false;
    bool aiSummaryDone = false;
};
constexpr auto describe(json::Tag<ProcessingStatus>) {
    using T = ProcessingStatus;
    return json::record<T>(
        "ProcessingStatus", json::field("transcriptDone", &T::transcriptDone), json::field("ocrDone", &T::ocrDone),
        json::field("visualAnalysisDone", &T::visualAnalysisDone), json::field("timelineDone", &T::timelineDone),
        json::field("aiSummaryDone", &T::aiSummaryDone));
}

// A record around a single flag keeps the answer a JSON object, {"success":true}, so another key
// can be added without changing its shape for readers.
struct TranslateResult {
    bool success = false;
};
constexpr auto describe(json::Tag<TranslateResult>) {
    return json::record<TranslateResult>("TranslateResult", json::field("success", &TranslateResult::success));
}

// Starts out as not ok at version 0, so a record that was never filled does not pass for a healthy
// database.
struct DbHealth {
    bool ok = false;
    std::int64_t migrationVersion = 0;  // the highest applied migration
};
constexpr auto describe(json::Tag<DbHealth>) {
    using T = DbHealth;
    return json::record<T>("DbHealth", json::field("ok", &T::ok),
                           json::field("migrationVersion", &T::migrationVersion));
}

// Status and body are separate, so one record can hold a 404 together with the text that came with
// it; a non-empty text alone does not mean success.
struct FetchResponse {
    std::uint16_t status = 0;  // HTTP status code
    std::string text;          // response body
};
// The body is written as a JSON string even when it is JSON itself, so the reader has to parse
// `text` separately.
constexpr auto describe(json::Tag<FetchResponse>) {
    using T = FetchResponse;
    return json::record<T>("FetchResponse", json::field("status", &T::status), json::field("text", &T::text));
}

}  // namespace lumora::records
