#include "support/search_fixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/search/stress_seed.hpp"

namespace lumora::test {
namespace {

constexpr std::string_view kVocabulary[] = {
    "algorithm", "matrix",   "vector",    "gradient", "entropy",  "protein",   "enzyme",   "photon",
    "quantum",   "lattice",  "theorem",   "proof",    "lemma",    "integral",  "derivative", "series",
    "market",    "demand",   "supply",    "inflation", "policy",  "contract",  "tort",     "statute",
    "neuron",    "synapse",  "cortex",    "memory",   "language", "grammar",   "syntax",   "semantics",
    "climate",   "carbon",   "ocean",     "glacier",  "river",    "erosion",   "sediment", "mineral",
    "history",   "empire",   "treaty",    "revolution", "culture", "ritual",   "myth",     "poetry",
    "compiler",  "parser",   "kernel",    "thread",   "socket",   "cache",     "index",    "query",
    "sorting",   "search",   "graph",     "tree",     "heap",     "stack",     "queue",    "hash",
};

std::string random_text(std::mt19937_64& rng, std::size_t words) {
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += kVocabulary[rng() % std::size(kVocabulary)];
    }
    return s;
}

void run(db::Connection& c, const std::string& sql) {
    auto r = c.exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().display();
}

}  // namespace

std::span<const std::string_view> search_vocabulary() { return kVocabulary; }

SearchCorpus fill_search_corpus(db::Pool& pool, const SearchCorpusOptions& options) {
    SearchCorpus corpus;
    for (int i = 0; i < options.seed_rounds; ++i) {
        auto r = search::seed_stress_data(pool);
        EXPECT_TRUE(r.ok()) << r.error().display();
        if (!r.ok()) return corpus;
        corpus.lectures += search::kStressBatches * search::kStressBatchRows;
    }

    auto conn = pool.acquire();
    EXPECT_TRUE(conn.ok());
    if (!conn.ok()) return corpus;
    db::Connection& c = **conn;
    auto tx = c.begin();
    EXPECT_TRUE(tx.ok());
    if (!tx.ok()) return corpus;

    std::vector<std::string> lectures;
    {
        auto ids = c.prepare("SELECT id FROM lectures WHERE rowid % 10 = 0 ORDER BY rowid").rows<std::string>();
        EXPECT_TRUE(ids.ok());
        if (!ids.ok()) return corpus;
        lectures = std::move(*ids);
    }
    std::mt19937_64 rng(options.rng_seed);
    auto transcript = c.prepare("INSERT INTO transcripts (id, lecture_id, content) VALUES (?1, ?2, ?3)");
    auto note = c.prepare("INSERT INTO notes (id, lecture_id, content, updated_at) VALUES (?1, ?2, ?3, ?4)");
    std::size_t n = 0;
    for (const auto& lecture : lectures) {
        const std::string k = std::to_string(n++);
        transcript.reset();
        auto t = transcript.bind(1, "t" + k).bind(2, lecture).bind(3, random_text(rng, options.words_per_text)).execute();
        EXPECT_TRUE(t.ok()) << t.error().display();
        note.reset();
        auto o = note.bind(1, "n" + k)
                     .bind(2, lecture)
                     .bind(3, random_text(rng, options.words_per_text / 2))
                     .bind(4, "2026-01-01 00:00:00")
                     .execute();
        EXPECT_TRUE(o.ok()) << o.error().display();
        if (!t.ok() || !o.ok()) return corpus;
    }
    corpus.transcripts = corpus.notes = lectures.size();

    // The markers: the first kMarkedPerKind of each kind in rowid order, the pair word in the
    // first kPairedPerKind of them.
    const std::string marker(kSearchMarker), pair(kSearchMarkerPair);
    const std::string marked = std::to_string(kMarkedPerKind), paired = std::to_string(kPairedPerKind);
    const struct {
        const char* table;
        const char* column;
    } kinds[] = {{"lectures", "title"}, {"transcripts", "content"}, {"notes", "content"}};
    for (const auto& k : kinds) {
        const std::string t = k.table, col = k.column;
        run(c, "UPDATE " + t + " SET " + col + " = " + col + " || ' " + marker + "' WHERE rowid IN (SELECT rowid FROM " +
                   t + " ORDER BY rowid LIMIT " + marked + ")");
        run(c, "UPDATE " + t + " SET " + col + " = " + col + " || ' " + pair + "' WHERE rowid IN (SELECT rowid FROM " +
                   t + " ORDER BY rowid LIMIT " + paired + ")");
    }
    auto committed = tx->commit();
    EXPECT_TRUE(committed.ok());
    return corpus;
}

}  // namespace lumora::test
