/*
 * Builds the corpus in three stages that must keep their order: lectures from the stress seed,
 * then generated transcripts and notes for a tenth of them, then marker words appended to rows
 * that exist by then. The last two stages share one connection and one transaction. A single
 * generator feeds all the texts, so the order of its draws is part of the result.
 */
#include "support/search_fixture.hpp"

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

// Takes the generator's output modulo the 64 words instead of using a standard distribution, whose
// results differ between library implementations. Adding, removing or moving a word in the
// vocabulary therefore changes the generated texts.
std::string random_text(std::mt19937_64& rng, std::size_t words) {
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += kVocabulary[rng() % std::size(kVocabulary)];
    }
    return s;
}

}  // namespace

std::span<const std::string_view> search_vocabulary() { return kVocabulary; }

AppResult<SearchCorpus> fill_search_corpus(db::Pool& pool, const SearchCorpusOptions& options) {
    SearchCorpus corpus;
    for (int i = 0; i < options.seed_rounds; ++i) {
        LUMORA_CHECK(search::seed_stress_data(pool));
        corpus.lectures += search::kStressBatches * search::kStressBatchRows;
    }

    LUMORA_TRY(auto conn, pool.acquire());
    db::Connection& c = *conn;
    LUMORA_TRY(auto tx, c.begin());
    LUMORA_TRY(auto lectures, c.prepare("SELECT id FROM lectures WHERE rowid % 10 = 0 ORDER BY rowid").rows<std::string>());
    std::mt19937_64 rng(options.rng_seed);
    auto transcript = c.prepare("INSERT INTO transcripts (id, lecture_id, content) VALUES (?1, ?2, ?3)");
    auto note = c.prepare("INSERT INTO notes (id, lecture_id, content, updated_at) VALUES (?1, ?2, ?3, ?4)");
    std::size_t n = 0;
    for (const auto& lecture : lectures) {
        const std::string k = std::to_string(n++);
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
        // both statements are reset on each pass.
        transcript.reset();
        LUMORA_CHECK(transcript.bind(1, "t" + k).bind(2, lecture).bind(3, random_text(rng, options.words_per_text)).execute());
        note.reset();
        // Drawn after the transcript from the same generator, at half its length: 20 words for the
        // default 40. Swapping the two inserts would change both texts.
        LUMORA_CHECK(note.bind(1, "n" + k)
                         .bind(2, lecture)
                         .bind(3, random_text(rng, options.words_per_text / 2))
                         .bind(4, "2026-01-01 00:00:00")
                         .execute());
    }
    corpus.transcripts = corpus.notes = lectures.size();

    // The markers: the first kMarkedPerKind rows of each kind in rowid order, the pair word in
    // the first kPairedPerKind of them.
    const std::string marker(kSearchMarker), pair(kSearchMarkerPair);
    const struct {
        const char* table;
        const char* column;
    } kinds[] = {{"lectures", "title"}, {"transcripts", "content"}, {"notes", "content"}};
    // The two updates overlap on purpose. Both pick from the lowest rowids, so rows 1 to 5 end in
    // "quasarmark nebulapair" and rows 6 to 20 in "quasarmark" alone. Table and column names
    // cannot be bound as parameters, so they are joined into the SQL.
    for (const auto& k : kinds) {
        const std::string t = k.table, col = k.column;
        const std::string update = "UPDATE " + t + " SET " + col + " = " + col +
                                   " || ?1 WHERE rowid IN (SELECT rowid FROM " + t + " ORDER BY rowid LIMIT ?2)";
        LUMORA_CHECK(c.prepare(update).bind(1, " " + marker).bind(2, kMarkedPerKind).execute());
        LUMORA_CHECK(c.prepare(update).bind(1, " " + pair).bind(2, kPairedPerKind).execute());
    }
    LUMORA_CHECK(tx.commit());
    return corpus;
}

}  // namespace lumora::test
