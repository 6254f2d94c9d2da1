// Argument types of the search commands: the universal search's filter and order, the
// library search's filter and order, and search hits handed back for an AI summary.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/codec.hpp"

namespace lumora::args {

// universal_search: every field optional, so {} keeps everything. Only entityTypes and
// favoritesOnly act on the search; the others are carried along.
struct SearchFilters {
    std::optional<std::vector<std::string>> entityTypes;  // none or empty: every type
    std::optional<std::string> subject;
    std::optional<std::string> folder;
    std::optional<std::pair<std::string, std::string>> dateRange;  // (start, end)
    std::optional<bool> favoritesOnly;
    bool operator==(const SearchFilters&) const = default;
};
constexpr auto describe(json::Tag<SearchFilters>) {
    using T = SearchFilters;
    return json::record<T>("SearchFilters", json::field("entityTypes", &T::entityTypes),
                           json::field("subject", &T::subject), json::field("folder", &T::folder),
                           json::field("dateRange", &T::dateRange), json::field("favoritesOnly", &T::favoritesOnly));
}

// universal_search: the order of the hits ("duration" orders like "relevance").
enum class SearchSort { Relevance, Newest, Oldest, Alphabetical, Duration, Popularity };
constexpr auto describe(json::Tag<SearchSort>) {
    using S = SearchSort;
    return json::enumeration<S>("SearchSort", json::variant("relevance", S::Relevance),
                                json::variant("newest", S::Newest), json::variant("oldest", S::Oldest),
                                json::variant("alphabetical", S::Alphabetical), json::variant("duration", S::Duration),
                                json::variant("popularity", S::Popularity));
}

// search_library: the filter of the library search.
struct LibraryFilters {
    std::optional<std::vector<std::string>> subjects;
    std::optional<std::vector<std::string>> teachers;
    std::optional<std::vector<std::string>> semesters;
    bool operator==(const LibraryFilters&) const = default;
};
constexpr auto describe(json::Tag<LibraryFilters>) {
    using T = LibraryFilters;
    return json::record<T>("LibraryFilters", json::field("subjects", &T::subjects),
                           json::field("teachers", &T::teachers), json::field("semesters", &T::semesters));
}

// search_library: the order of the library search.
struct SortSpec {
    std::string field;
    bool descending = false;
    bool operator==(const SortSpec&) const = default;
};
constexpr auto describe(json::Tag<SortSpec>) {
    using T = SortSpec;
    return json::record<T>("SortSpec", json::field("field", &T::field), json::field("descending", &T::descending));
}

// One hit of the universal search, in the shape universal_search answers it;
// summarize_search_results takes a list of them back.
struct UniversalSearchResult {
    std::string entityType;
    std::string entityId;
    std::optional<std::string> parentLectureId;
    std::optional<std::string> title;
    std::optional<std::string> bodySnippet;  // matches marked with <b> and </b>
    float score = 0;  // any JSON number, to the nearest 32-bit float (beyond its range: infinity)
    std::string updatedAt;
    bool operator==(const UniversalSearchResult&) const = default;
};
constexpr auto describe(json::Tag<UniversalSearchResult>) {
    using T = UniversalSearchResult;
    return json::record<T>("UniversalSearchResult", json::field("entityType", &T::entityType),
                           json::field("entityId", &T::entityId), json::field("parentLectureId", &T::parentLectureId),
                           json::field("title", &T::title), json::field("bodySnippet", &T::bodySnippet),
                           json::field("score", &T::score), json::field("updatedAt", &T::updatedAt));
}

}  // namespace lumora::args
