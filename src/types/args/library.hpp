// Argument types of the lecture-library commands: lecture edits, batch operations, video
// trimming and the smart filter of the lecture list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::args {

// The changes to one lecture (lectures_update). A field that is not given leaves its column
// as it is; `folderId` given as the empty text takes the lecture out of its folder.
struct UpdateLectureInput {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> courseLabel;
    std::optional<std::string> folderId;
    std::optional<bool> isFavorite;
    std::optional<bool> isPinned;
    std::optional<std::string> colorLabel;
    std::optional<std::string> course;
    std::optional<std::string> semester;
    std::optional<std::string> teacher;
    std::optional<std::string> subject;
    std::optional<bool> isArchived;
    std::optional<std::string> description;
    std::optional<std::string> workspaceType;
    std::optional<std::string> videoPath;
};
constexpr auto describe(json::Tag<UpdateLectureInput>) {
    using T = UpdateLectureInput;
    return json::record<T>("UpdateLectureInput", json::field("id", &T::id), json::field("title", &T::title),
                           json::field("courseLabel", &T::courseLabel), json::field("folderId", &T::folderId),
                           json::field("isFavorite", &T::isFavorite), json::field("isPinned", &T::isPinned),
                           json::field("colorLabel", &T::colorLabel), json::field("course", &T::course),
                           json::field("semester", &T::semester), json::field("teacher", &T::teacher),
                           json::field("subject", &T::subject), json::field("isArchived", &T::isArchived),
                           json::field("description", &T::description), json::field("workspaceType", &T::workspaceType),
                           json::field("videoPath", &T::videoPath));
}

// Metadata for a set of lectures (batch_assign_metadata). Its keys are snake_case.
struct BatchMetadataInput {
    std::vector<std::string> lecture_ids;
    std::optional<std::string> subject;
    std::optional<std::string> semester;
    std::optional<std::string> teacher;
    std::optional<std::vector<std::string>> tags_to_add;
    std::optional<std::vector<std::string>> tags_to_remove;
    std::optional<std::vector<std::string>> collections_to_add;
    std::optional<std::vector<std::string>> collections_to_remove;
    std::optional<std::string> folder_id;
    std::optional<std::string> append_notes;
};
constexpr auto describe(json::Tag<BatchMetadataInput>) {
    using T = BatchMetadataInput;
    return json::record<T>("BatchMetadataInput", json::field("lecture_ids", &T::lecture_ids),
                           json::field("subject", &T::subject), json::field("semester", &T::semester),
                           json::field("teacher", &T::teacher), json::field("tags_to_add", &T::tags_to_add),
                           json::field("tags_to_remove", &T::tags_to_remove),
                           json::field("collections_to_add", &T::collections_to_add),
                           json::field("collections_to_remove", &T::collections_to_remove),
                           json::field("folder_id", &T::folder_id), json::field("append_notes", &T::append_notes));
}

// What a batch export holds of each lecture (batch_export): eight required flags.
struct ExportIncludeOptions {
    bool transcript = false;
    bool summary = false;
    bool flashcards = false;
    bool quiz = false;
    bool notes = false;
    bool screenshots = false;
    bool timeline = false;
    bool metadata = false;
};
constexpr auto describe(json::Tag<ExportIncludeOptions>) {
    using T = ExportIncludeOptions;
    return json::record<T>("ExportIncludeOptions", json::field("transcript", &T::transcript),
                           json::field("summary", &T::summary), json::field("flashcards", &T::flashcards),
                           json::field("quiz", &T::quiz), json::field("notes", &T::notes),
                           json::field("screenshots", &T::screenshots), json::field("timeline", &T::timeline),
                           json::field("metadata", &T::metadata));
}

// What a batch generation produces (batch_generate). The names are capitalised.
enum class GenerationKind { Summary, Flashcards, Quiz };
constexpr auto describe(json::Tag<GenerationKind>) {
    return json::enumeration<GenerationKind>("GenerationKind", json::variant("Summary", GenerationKind::Summary),
                                             json::variant("Flashcards", GenerationKind::Flashcards),
                                             json::variant("Quiz", GenerationKind::Quiz));
}

// One span to cut out of a lecture's video, in milliseconds (trim_video_by_timestamps).
// Negative or reversed spans decode; the trimming gives them their meaning.
struct TrimSegment {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
};
constexpr auto describe(json::Tag<TrimSegment>) {
    using T = TrimSegment;
    return json::record<T>("TrimSegment", json::field("start_ms", &T::start_ms), json::field("end_ms", &T::end_ms));
}

// --- The smart filter of the lecture list -------------------------------------------------------

enum class FilterMatchType { All, Any };
constexpr auto describe(json::Tag<FilterMatchType>) {
    return json::enumeration<FilterMatchType>("FilterMatchType", json::variant("all", FilterMatchType::All),
                                              json::variant("any", FilterMatchType::Any));
}

// One test on a lecture. `field` and `operator` stay plain text: the lecture query maps the
// pairs it understands to columns and leaves the others out. `value` is any JSON value
// (null included, since only an absent key is missing).
struct FilterCondition {
    std::string field;
    std::string op;
    json::Value value;
};
constexpr auto describe(json::Tag<FilterCondition>) {
    using T = FilterCondition;
    return json::record<T>("FilterCondition", json::field("field", &T::field), json::field("operator", &T::op),
                           json::field("value", &T::value));
}

struct FilterQuery {
    FilterMatchType matchType = FilterMatchType::All;
    std::vector<FilterCondition> conditions;
};
constexpr auto describe(json::Tag<FilterQuery>) {
    using T = FilterQuery;
    return json::record<T>("FilterQuery", json::field("matchType", &T::matchType),
                           json::field("conditions", &T::conditions));
}

// Reads the text of lectures_list's `filterJson` with the strict reader: keys in text order,
// a repeated known key refused, unknown keys skipped; failures end in " at line L column C".
Result<FilterQuery, std::string> parse_filter_query(std::string_view text);

// The filter that lectures_list applies: none when `filterJson` is absent or null, and none
// when its text does not parse; that failure is dropped without a word, as the list is then
// simply shown unfiltered.
std::optional<FilterQuery> lecture_filter(const std::optional<std::string>& filter_json);

}  // namespace lumora::args
