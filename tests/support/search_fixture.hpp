// A library at search scale for tests and benchmarks: the stress seed's lectures (10,000 per
// round), then a transcript and a note for every tenth lecture, written from a fixed
// vocabulary with std::mt19937_64's raw output (its sequence is fixed by the standard), so every
// run builds the same texts. Marker words sit in a fixed number of entities of each kind at
// every size, so a selective query has the same matches at 10,000 and at 100,000 lectures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::test {

// Planted in kMarkedPerKind lectures (their titles), transcripts and notes each.
inline constexpr std::string_view kSearchMarker = "quasarmark";
// Planted beside kSearchMarker in the first kPairedPerKind of those entities: a two-word query.
inline constexpr std::string_view kSearchMarkerPair = "nebulapair";
inline constexpr std::size_t kMarkedPerKind = 20;
inline constexpr std::size_t kPairedPerKind = 5;

// The words the transcripts and notes are made of (every one appears in many of them).
std::span<const std::string_view> search_vocabulary();

struct SearchCorpus {
    std::size_t lectures = 0;
    std::size_t transcripts = 0;
    std::size_t notes = 0;
    std::size_t entities() const { return lectures + transcripts + notes; }
};

struct SearchCorpusOptions {
    int seed_rounds = 1;            // calls of the stress seed: 10,000 lectures each
    std::size_t words_per_text = 40;
    std::uint64_t rng_seed = 20261217;
};

// Fills `pool` (a migrated database with no lectures) and answers what it added, or the first
// error (no test framework: benchmarks use it too). The transcripts and notes go in one
// transaction with prepared statements; the markers are set by updates, so the index follows
// through its triggers.
AppResult<SearchCorpus> fill_search_corpus(db::Pool& pool, const SearchCorpusOptions& options = {});

}  // namespace lumora::test
