// The pipeline's own intermediate records that go into its prompts as indented JSON
// (json::to_json_pretty of a list of them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace lumora::records {

// One row of `visual_analyses`.
struct VisualAnalysis {
    std::string id;
    std::string screenshotId;
    std::string lectureId;
    std::string visualType;
    std::string domain;
    std::string description;
    std::optional<std::string> purpose;
    double importanceScore = 0;
    // A generic value rather than a string, so it goes into the prompt as nested JSON, {"rows":2};
    // as a string its quotes would be escaped, "{\"rows\":2}".
    json::Value structuredDetails;  // structured_details_json, parsed
};
// The quoted names are the keys the model reads in the prompt; the member pointers only say where
// the values come from. Renaming a member alone therefore leaves the prompt as it is.
constexpr auto describe(json::Tag<VisualAnalysis>) {
    using T = VisualAnalysis;
    return json::record<T>("VisualAnalysis", json::field("id", &T::id), json::field("screenshotId", &T::screenshotId),
                           json::field("lectureId", &T::lectureId), json::field("visualType", &T::visualType),
                           json::field("domain", &T::domain), json::field("description", &T::description),
                           json::field("purpose", &T::purpose), json::field("importanceScore", &T::importanceScore),
                           json::field("structuredDetails", &T::structuredDetails));
}

// One span of a lecture, its bounds held as milliseconds: startMs 90000 and endMs 150000 run from
// 1:30 to 2:30, one minute. The record stores both as given, so whoever fills it keeps them in
// order.
struct LectureChapter {
    std::string title;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string summary;
    std::string difficulty;
    double importance = 0;
};
constexpr auto describe(json::Tag<LectureChapter>) {
    using T = LectureChapter;
    return json::record<T>("LectureChapter", json::field("title", &T::title), json::field("startMs", &T::startMs),
                           json::field("endMs", &T::endMs), json::field("summary", &T::summary),
                           json::field("difficulty", &T::difficulty), json::field("importance", &T::importance));
}

struct KnowledgeNode {
    std::string id;
    std::string nodeType;
    std::string title;
    // Optional, unlike the bounds of LectureChapter, because 0 is a valid position: a node without
    // a time must stay distinct from one at the very start.
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    std::optional<std::string> ocrText;
    std::optional<std::string> transcriptExcerpt;
    std::optional<std::string> screenshotId;
    std::string confidence;  // as the model stated it
    json::Value metadata;
};
// Has to follow the struct, since pointers to members need the complete type.
constexpr auto describe(json::Tag<KnowledgeNode>) {
    using T = KnowledgeNode;
    return json::record<T>("KnowledgeNode", json::field("id", &T::id), json::field("nodeType", &T::nodeType),
                           json::field("title", &T::title), json::field("startMs", &T::startMs),
                           json::field("endMs", &T::endMs), json::field("ocrText", &T::ocrText),
                           json::field("transcriptExcerpt", &T::transcriptExcerpt),
                           json::field("screenshotId", &T::screenshotId), json::field("confidence", &T::confidence),
                           json::field("metadata", &T::metadata));
}

}  // namespace lumora::records
