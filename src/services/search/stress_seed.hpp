// Stress-test data: 10,000 generated lectures, so the library views and the search indexes can
// be tried at scale. Every row passes through the lecture triggers (lectures_fts and the
// universal index).
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::search {

inline constexpr int kStressBatches = 10;
inline constexpr int kStressBatchRows = 1000;
inline constexpr const char* kStressTeacher = "Dr. Jordan Avery";

// Inserts lectures "Stress Test Lecture 0" … "Stress Test Lecture 9999" (course_label "CS101",
// the fixed teacher, semester "Fall 2026", tags_flat "stress_test, performance", duration 0,
// created_at = updated_at = the row's build time as RFC 3339) in ten INSERT statements of 1,000
// rows, each in autocommit, with no transaction around them. Answers
// "Seeded 10,000 lectures in {ms} ms". A failing batch ends the call with the Internal error
// carrying the database's text; the batches before it stay.
AppResult<std::string> seed_stress_data(db::Pool& pool);

}  // namespace lumora::search
