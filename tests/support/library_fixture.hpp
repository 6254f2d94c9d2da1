// Seeds a library of lectures with folders and tags, in one transaction with prepared
// statements (tests and benchmarks share it; it does not depend on the test framework).
//
//   auto seeded = test::seed_library(*pool, {.lectures = 10'000});
//
// What it writes, all of it deterministic:
// - `folders` folders "folder-000", ... named "Folder 0", ...;
// - `tags` tags "tag-000", ... named "Tag 0", ...;
// - lecture i (from 0) with the id "lecture-00000" (five digits) and the title
//   "Lecture i: <topic>", the topic cycling through kTopics; course label "C<i%7>", course
//   "Course <i%7>", semester "2024 S", teacher "Teacher <i%5>", subject kSubjects[i%4];
//   in folder i%(folders+1) (the last slot: no folder); favourite when i%3==0, pinned when
//   i%pinned_every==0 (when set), archived when i%archived_every==0 (when set), trashed when
//   i%trashed_every==0 (when set, deleted_at = 1700000000000 + i);
// - created_at and updated_at RFC 3339 UTC texts, one second apart per lecture, so every
//   lecture has its own updated_at and lecture 0 is the oldest;
// - the first tags_per_lecture tags of the sequence (i, i+7, i+14, ...) modulo `tags`.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::test {

inline constexpr std::array<std::string_view, 4> kSubjects = {"Mathematics", "Physics", "History", "Biology"};
inline constexpr std::array<std::string_view, 6> kTopics = {"Fourier series", "Quantum states", "The Hanseatic League",
                                                            "Cell division",  "Linear maps",    "Thermodynamics"};

struct LibrarySeed {
    std::size_t lectures = 100;
    std::size_t folders = 10;
    std::size_t tags = 40;
    std::size_t tags_per_lecture = 3;
    std::size_t pinned_every = 0;    // 0: none pinned
    std::size_t archived_every = 0;  // 0: none archived
    std::size_t trashed_every = 0;   // 0: none trashed
};

struct SeededLibrary {
    std::vector<std::string> folder_ids;
    std::vector<std::string> tag_names;
    std::vector<std::string> lecture_ids;  // in seeding order (oldest update first)
};

AppResult<SeededLibrary> seed_library(db::Pool& pool, const LibrarySeed& seed);

// "lecture-00042"
std::string seeded_lecture_id(std::size_t i);

}  // namespace lumora::test
