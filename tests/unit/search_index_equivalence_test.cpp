// The universal index's rowid triggers leave exactly the entries that the scanning triggers of
// the "universal search" migration leave: one random sequence of writes over every indexed
// table runs against a database with each trigger set, and after every write both answer the
// same and hold the same index. The sequence starts before the "universal index rowids"
// migration (so it finds an index with entries, duplicates among them, to take over) and goes
// on after it. The lecture full-text trigger that skips an unchanged row, and the update
// triggers that keep an unchanged universal entry, are held to the ones they replaced the same
// way.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/migrate.hpp"
#include "services/search/backfill.hpp"
#include "support/database.hpp"
#include "support/search_triggers.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::exec;
using test::query_int;
using test::query_rows;
using Rows = std::vector<std::string>;

// datetime('now') answers the step's own clock on both databases, so the time that a trigger
// stamps does not depend on when each side ran.
void fixed_now(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto* now = static_cast<const std::string*>(sqlite3_user_data(ctx));
    const auto* arg = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (argc == 1 && arg && std::string_view(arg) == "now") {
        sqlite3_result_text(ctx, now->c_str(), static_cast<int>(now->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_error(ctx, "datetime: only 'now' in this test", -1);
    }
}

std::string quote(const std::string& v) {
    std::string s = "'";
    for (char ch : v) s += ch == '\'' ? std::string("''") : std::string(1, ch);
    return s + "'";
}

// One side of the comparison: a database reached through a one-connection pool (the backfill
// takes the same connection, with the same clock).
struct Side {
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool;
    std::string now = "2024-01-01 00:00:00";

    explicit Side(std::span<const db::Migration> set) {
        db::PoolOptions o;
        o.max_connections = 1;
        auto p = db::Pool::open(dir / "lumora.sqlite", o);
        EXPECT_TRUE(p.ok());
        pool = *p;
        EXPECT_TRUE(db::run_migrations(*pool, set).ok());
        auto c = conn();
        sqlite3_create_function(c->handle(), "datetime", 1, SQLITE_UTF8, &now, fixed_now, nullptr, nullptr);
        exec(*c, "PRAGMA synchronous = OFF");  // thousands of small commits; durability is not under test
    }
    db::PooledConnection conn() { return std::move(*pool->acquire()); }

    // "ok" or the error; a transaction that a failed statement left open is rolled back.
    std::string run(const std::string& sql) {
        auto c = conn();
        auto r = c->exec(sql);
        std::string outcome = r.ok() ? "ok" : r.error().message();
        if (c->in_transaction()) {
            EXPECT_TRUE(c->exec("ROLLBACK").ok());
            outcome += " (rolled back)";
        }
        return outcome;
    }

    // Every entry, as a sorted list (the full-text rowids may differ between the two sides).
    Rows index() {
        auto c = conn();
        Rows all = query_rows(*c,
                              "SELECT 'fts', entity_type, entity_id, parent_lecture_id, title, body, metadata "
                              "FROM global_search_index ORDER BY 2, 3, 4, 5, 6, 7");
        for (auto& r : query_rows(*c, "SELECT 'meta', * FROM search_index_meta ORDER BY entity_type, entity_id"))
            all.push_back(r);
        for (auto& r : query_rows(*c, "SELECT 'lfts', rowid, * FROM lectures_fts ORDER BY rowid")) all.push_back(r);
        return all;
    }
};

// Each full-text row has exactly one lookup row with its own rowid, type and id.
void expect_lookup_complete(Side& s) {
    auto c = s.conn();
    EXPECT_EQ(query_int(*c,
                        "SELECT count(*) FROM global_search_index g WHERE (SELECT count(*) FROM global_search_rowids r "
                        "WHERE r.fts_rowid = g.rowid AND r.entity_type IS g.entity_type AND r.entity_id IS "
                        "g.entity_id) <> 1"),
              0);
    EXPECT_EQ(query_int(*c, "SELECT count(*) FROM global_search_rowids"),
              query_int(*c, "SELECT count(*) FROM global_search_index"));
    exec(*c, "INSERT INTO global_search_index(global_search_index) VALUES ('integrity-check')");
}

// The writes: every indexed table, plain inserts and the conflict forms, upserts, updates of one
// or several rows, deletes (a lecture's cascades to its content), transactions rolled back or
// committed. Ids come from one small shared set, so the same id lands in several tables and
// artifacts can take the type of another kind (a meta conflict).
class Writes {
public:
    explicit Writes(unsigned seed) : rng_(seed) {}

    std::string next(bool before_migration) {
        const int op = pick(100);
        if (op < 28) return insert("");
        if (op < 33) return insert("OR IGNORE ");
        if (op < 36) return insert("OR REPLACE ");
        if (op < 44) return upsert();
        if (op < 68) return update();
        if (op < 73) return update_many();
        if (op < 88) return del();
        if (op < 90) {
            std::string s = "BEGIN; ";
            for (int i = 0, n = 1 + pick(4); i < n; ++i) s += pick(2) ? insert("") + "; " : update() + "; ";
            return s + (pick(2) ? "ROLLBACK" : "COMMIT");
        }
        // A lecture's full-text row written beside the triggers (columns that only the update
        // trigger's delete clears, or the indexed ones), or removed.
        if (op < 93) {
            const std::string row = "(SELECT rowid FROM lectures WHERE id = " + id() + ")";
            switch (pick(3)) {
                case 0: return "UPDATE lectures_fts SET summary = " + value('t') + " WHERE rowid = " + row;
                case 1: return "UPDATE lectures_fts SET title = " + value('T') + " WHERE rowid = " + row;
                default: return "DELETE FROM lectures_fts WHERE rowid = " + row;
            }
        }
        // A full-text row written beside the triggers: before the migration as migration 13
        // wrote its command entries (always, also where the entity has one); after it, only as
        // the backfill writes, after an entry's meta row went missing.
        if (before_migration)
            return "INSERT INTO global_search_index (entity_type, entity_id, title) SELECT entity_type, entity_id, "
                   "'extra' FROM search_index_meta ORDER BY entity_id, entity_type LIMIT 1 OFFSET " +
                   std::to_string(pick(40));
        return "BACKFILL " + id();
    }

private:
    struct Table {
        const char* name;
        // column, generator: 't' text or NULL, 'T' text, 'i' 0/1/NULL, 'I' integer, 'l' lecture id,
        // 'c' conversation id, 'a' artifact type, 'd' time text or NULL, 'D' time text
        std::vector<std::pair<const char*, char>> cols;
    };

    const std::vector<Table> tables_ = {
        {"lectures",
         {{"title", 'T'},
          {"course_label", 't'},
          {"duration_ms", 'I'},
          {"updated_at", 'd'},
          {"teacher", 't'},
          {"semester", 't'},
          {"tags_flat", 't'},
          {"last_opened_at", 'd'},
          {"is_favorite", 'i'},
          {"is_pinned", 'i'},
          {"is_archived", 'i'},
          {"notes", 't'}}},
        {"folders", {{"name", 'T'}, {"description", 't'}, {"is_favorite", 'I'}}},
        {"collections", {{"name", 'T'}, {"created_at", 'D'}, {"updated_at", 'D'}}},
        {"transcripts", {{"lecture_id", 'l'}, {"content", 'T'}, {"generated_at", 'd'}}},
        {"screenshots", {{"lecture_id", 'l'}, {"file_path", 'T'}, {"captured_at", 'I'}, {"ocr_text", 't'}}},
        {"lecture_artifacts",
         {{"lecture_id", 'l'},
          {"artifact_type", 'a'},
          {"content_json", 'T'},
          {"generated_at", 'I'},
          {"model_used", 'T'}}},
        {"notes", {{"lecture_id", 'l'}, {"content", 'T'}, {"updated_at", 'd'}}},
        {"flashcards", {{"lecture_id", 'l'}, {"question", 'T'}, {"answer", 'T'}, {"created_at", 'd'}}},
        {"quizzes",
         {{"lecture_id", 'l'},
          {"type", 'T'},
          {"difficulty", 'T'},
          {"question", 'T'},
          {"answer_key", 'T'},
          {"options", 't'}}},
        {"timeline_events", {{"lecture_id", 'l'}, {"event_type", 'T'}, {"timestamp_ms", 'I'}, {"label", 'T'}}},
        {"bookmarks", {{"lecture_id", 'l'}, {"timestamp_ms", 'I'}, {"label", 't'}, {"note", 't'}}},
        {"conversations",
         {{"title", 'T'},
          {"scope_type", 'T'},
          {"scope_ref_json", 'T'},
          {"is_pinned", 'I'},
          {"is_favorite", 'I'},
          {"is_archived", 'I'},
          {"provider", 'T'},
          {"model", 'T'},
          {"created_at", 'D'},
          {"updated_at", 'D'}}},
        {"messages", {{"conversation_id", 'c'}, {"role", 'T'}, {"content", 'T'}, {"created_at", 'D'}}},
    };

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    const Table& table() { return tables_[static_cast<std::size_t>(pick(static_cast<int>(tables_.size())))]; }
    std::string id() { return quote("e" + std::to_string(pick(24))); }

    std::string value(char kind) {
        static const char* words[] = {"algebra", "brûlée", "graph", "it's", "Fourier", "", "entropy", "lemma"};
        auto word = [&] { return std::string(words[pick(8)]) + (pick(2) ? " " + std::string(words[pick(8)]) : ""); };
        switch (kind) {
            case 't': return pick(4) ? quote(word()) : "NULL";
            case 'T': return quote(word());
            case 'i': return pick(5) ? std::to_string(pick(2)) : "NULL";
            case 'I': return std::to_string(pick(3));
            case 'l': return pick(12) ? quote("e" + std::to_string(pick(6))) : "NULL";
            case 'c': return quote("e" + std::to_string(pick(24)));
            case 'a': {
                static const char* types[] = {"summary", "lecture_intelligence", "detailed_notes", "note", "flashcard"};
                return quote(types[pick(5)]);
            }
            case 'd': return pick(4) ? quote("2024-0" + std::to_string(1 + pick(9)) + "-01") : "NULL";
            default: return quote("2024-1" + std::to_string(pick(3)) + "-02");
        }
    }

    std::string columns(const Table& t, std::string& values) {
        std::string cols = "id";
        values = id();
        for (const auto& [c, kind] : t.cols) {
            cols += std::string(", ") + c;
            values += ", " + value(kind);
        }
        return cols;
    }

    std::string insert(const std::string& conflict) {
        const auto& t = table();
        std::string values;
        const std::string cols = columns(t, values);
        return "INSERT " + conflict + "INTO " + t.name + " (" + cols + ") VALUES (" + values + ")";
    }

    std::string assignments(const Table& t) {
        std::string s;
        for (int i = 0, n = 1 + pick(3); i < n; ++i) {
            const auto& [c, kind] = t.cols[static_cast<std::size_t>(pick(static_cast<int>(t.cols.size())))];
            s += (i ? ", " : "") + std::string(c) + " = " + value(kind);
        }
        return s;
    }

    std::string upsert() {
        const auto& t = table();
        std::string values;
        const std::string cols = columns(t, values);
        return "INSERT INTO " + std::string(t.name) + " (" + cols + ") VALUES (" + values +
               ") ON CONFLICT(id) DO UPDATE SET " + assignments(t);
    }

    std::string update() {
        const auto& t = table();
        return "UPDATE " + std::string(t.name) + " SET " + assignments(t) + " WHERE id = " + id();
    }

    std::string update_many() {
        const auto& t = table();
        const std::string where = t.cols[0].second == 'l' ? " WHERE lecture_id = " + value('l')
                                  : pick(2)               ? " WHERE id < " + id()
                                                          : "";
        return "UPDATE " + std::string(t.name) + " SET " + assignments(t) + where;
    }

    std::string del() { return "DELETE FROM " + std::string(table().name) + " WHERE id = " + id(); }

    std::mt19937 rng_;
};

TEST(SearchIndexEquivalenceTest, RowidTriggersLeaveTheEntriesOfTheScanningTriggers) {
    const auto all = db::migrations();
    ASSERT_EQ(all.back().version, 28);

    // The reference triggers: the schema up to migration 26, with the 39 triggers as migration 11
    // wrote them and the lecture full-text trigger as migration 14 wrote it.
    Side reference(all.first(26));
    EXPECT_EQ(reference.run(test::scanning_search_triggers_sql()), "ok");
    // Ours: up to migration 25 for the first half, then migrations 26 to 28.
    Side ours(all.first(25));
    for (Side* s : {&reference, &ours}) EXPECT_EQ(s->run("UPDATE search_index_meta SET updated_at = 'seeded'"), "ok");

    search::BackfillOptions quick;
    quick.pause = std::chrono::milliseconds(0);
    std::map<std::string, int> outcomes;
    Writes writes(20240601);
    int steps = 0;
    auto run_phase = [&](bool before_migration, int count) {
        for (int i = 0; i < count; ++i, ++steps) {
            const std::string sql = writes.next(before_migration);
            SCOPED_TRACE("step " + std::to_string(steps) + ": " + sql);
            char now[32];
            std::snprintf(now, sizeof now, "2024-02-%02d %02d:%02d:00", 1 + steps / 1440 % 28, steps / 60 % 24,
                          steps % 60);
            reference.now = ours.now = now;
            std::string a, b;
            if (sql.starts_with("BACKFILL ")) {
                const std::string drop = "DELETE FROM search_index_meta WHERE entity_id = " + sql.substr(9);
                EXPECT_EQ(reference.run(drop), "ok");
                EXPECT_EQ(ours.run(drop), "ok");
                auto x = search::backfill_search_index(*reference.pool, quick);
                auto y = search::backfill_search_index(*ours.pool, quick);
                a = x.ok() ? std::to_string(*x) : x.error().display();
                b = y.ok() ? std::to_string(*y) : y.error().display();
                ++outcomes["backfill"];
            } else {
                a = reference.run(sql);
                b = ours.run(sql);
                ++outcomes[a];
            }
            ASSERT_EQ(b, a);
            ASSERT_EQ(ours.index(), reference.index());
        }
    };

    run_phase(true, 700);
    {
        auto c = ours.conn();
        EXPECT_GT(query_int(*c, "SELECT count(*) FROM global_search_index"),
                  query_int(*c, "SELECT count(*) FROM search_index_meta"));  // duplicates to take over
    }
    ASSERT_TRUE(db::run_migrations(*ours.pool).ok());
    ASSERT_EQ(ours.index(), reference.index());
    expect_lookup_complete(ours);

    run_phase(false, 1300);
    expect_lookup_complete(ours);

    // The sequence reached the cases that matter: writes that succeed, conflicts on the meta
    // row and on the source's key, foreign-key refusals, and the backfill.
    EXPECT_GT(outcomes["ok"], 600);
    EXPECT_GT(outcomes["backfill"], 5);
    int meta_conflicts = 0, key_conflicts = 0, fk = 0;
    for (const auto& [outcome, n] : outcomes) {
        if (outcome.find("search_index_meta.entity_type") != std::string::npos) meta_conflicts += n;
        if (outcome.find(".id") != std::string::npos) key_conflicts += n;
        if (outcome.find("FOREIGN KEY") != std::string::npos) fk += n;
    }
    EXPECT_GT(meta_conflicts, 0);
    EXPECT_GT(key_conflicts, 0);
    EXPECT_GT(fk, 0);
    auto c = ours.conn();
    EXPECT_GT(query_int(*c, "SELECT count(*) FROM search_index_meta WHERE entity_type <> 'command'"), 20);
}

// A lecture update that leaves its full-text row as it is writes nothing to lectures_fts; one
// that changes it, or finds the row changed beside the trigger, rewrites it.
TEST(SearchIndexEquivalenceTest, AnUnchangedLectureFullTextRowIsNotRewritten) {
    test::TempDir dir;
    auto pool = test::migrated_pool(dir.path());
    ASSERT_TRUE(pool);
    auto c = *pool->acquire();
    exec(*c, "INSERT INTO lectures (id, title, duration_ms, notes, tags_flat) VALUES ('L', 'Waves', 0, 'n', 't')");
    auto data = [&] { return query_rows(*c, "SELECT rowid, hex(block) FROM lectures_fts_data ORDER BY rowid"); };
    auto row = [&] { return query_rows(*c, "SELECT rowid, * FROM lectures_fts"); };
    const auto before = data();
    exec(*c, "UPDATE lectures SET is_favorite = 1, last_opened_at = '2025-01-01 00:00:00' WHERE id = 'L'");
    exec(*c, "UPDATE lectures SET title = 'Waves' WHERE id = 'L'");
    EXPECT_EQ(data(), before);

    exec(*c, "UPDATE lectures_fts SET summary = 'About waves' WHERE rowid = (SELECT rowid FROM lectures)");
    exec(*c, "UPDATE lectures SET is_favorite = 0 WHERE id = 'L'");
    EXPECT_EQ(row(), (Rows{"1|Waves|NULL|NULL|NULL|n|t"}));  // the trigger's delete cleared the summary, as before
    exec(*c, "UPDATE lectures SET title = 'Optics' WHERE id = 'L'");
    EXPECT_EQ(row(), (Rows{"1|Optics|NULL|NULL|NULL|n|t"}));
    EXPECT_EQ(query_int(*c, "SELECT count(*) FROM lectures_fts WHERE lectures_fts MATCH 'optics'"), 1);
    EXPECT_EQ(query_int(*c, "SELECT count(*) FROM lectures_fts WHERE lectures_fts MATCH 'waves'"), 0);
}

// An update that leaves an entity's universal entry as it is writes nothing to the full-text
// index and keeps the entry's rowid, but still writes the meta row again; one that changes the
// entry, or finds it changed beside the trigger or doubled in the lookup, rewrites it.
TEST(SearchIndexEquivalenceTest, AnUnchangedUniversalEntryIsNotRewritten) {
    test::TempDir dir;
    auto pool = test::migrated_pool(dir.path());
    ASSERT_TRUE(pool);
    auto c = *pool->acquire();
    exec(*c,
         "INSERT INTO lectures (id, title, course_label, duration_ms, tags_flat) VALUES ('L', 'Waves', 'PHY', 0, 't');"
         "INSERT INTO flashcards (id, lecture_id, question, answer) VALUES ('F', 'L', 'What is a wave?', 'A motion')");
    auto data = [&] { return query_rows(*c, "SELECT rowid, hex(block) FROM global_search_index_data ORDER BY rowid"); };
    auto rowid = [&](const char* id) {
        return query_int(*c, std::string("SELECT rowid FROM global_search_index WHERE entity_id = '") + id + "'");
    };
    auto meta = [&](const char* id) {
        return query_rows(*c, std::string("SELECT * FROM search_index_meta WHERE entity_id = '") + id + "'");
    };
    const struct {
        const char* id;
        const char* unchanged;  // leaves the entry's values as they are
        const char* meta_after;
        const char* changed;
        const char* found;  // a word that only the changed entry holds
    } cases[] = {
        {"L", "UPDATE lectures SET is_favorite = 1, last_opened_at = '2025-01-01', duration_ms = 5 WHERE id = 'L'",
         "lecture|L|NULL|", "UPDATE lectures SET tags_flat = 'optics' WHERE id = 'L'", "optics"},
        {"F", "UPDATE flashcards SET next_review_at = 1738454400000, interval_days = 3 WHERE id = 'F'", "flashcard|F|L|",
         "UPDATE flashcards SET answer = 'A travelling disturbance' WHERE id = 'F'", "travelling"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        const auto before = data();
        const auto row = rowid(k.id);
        exec(*c, "UPDATE search_index_meta SET popularity_score = 7 WHERE entity_id = '" + std::string(k.id) + "'");
        exec(*c, k.unchanged);
        EXPECT_EQ(data(), before);
        EXPECT_EQ(rowid(k.id), row);
        const auto m = meta(k.id);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_TRUE(m[0].starts_with(k.meta_after)) << m[0];
        EXPECT_TRUE(m[0].ends_with("|0.0")) << m[0];  // written again: the popularity back at its default

        exec(*c, k.changed);
        EXPECT_NE(data(), before);
        EXPECT_GT(rowid(k.id), row);
        EXPECT_EQ(query_int(*c, std::string("SELECT count(*) FROM global_search_index WHERE global_search_index MATCH '") +
                                    k.found + "'"),
                  1);
        EXPECT_EQ(query_int(*c, std::string("SELECT count(*) FROM global_search_rowids WHERE entity_id = '") + k.id +
                                    "'"),
                  1);
    }

    // The entry changed beside the trigger, or a second lookup row: the update writes it again.
    const auto lecture = rowid("L");
    exec(*c, "UPDATE global_search_index SET title = 'stale' WHERE rowid = " + std::to_string(lecture));
    exec(*c, "UPDATE lectures SET is_favorite = 0 WHERE id = 'L'");
    EXPECT_EQ(query_rows(*c, "SELECT title FROM global_search_index WHERE entity_id = 'L'"), Rows{"Waves"});
    const auto rewritten = rowid("L");
    EXPECT_GT(rewritten, lecture);
    exec(*c, "INSERT INTO global_search_rowids VALUES (" + std::to_string(rewritten) + ", 'lecture', 'L')");
    const auto doubled = data();
    exec(*c, "UPDATE lectures SET is_favorite = 1 WHERE id = 'L'");
    EXPECT_NE(data(), doubled);
    EXPECT_EQ(query_int(*c, "SELECT count(*) FROM global_search_rowids WHERE entity_id = 'L'"), 1);
}

}  // namespace
}  // namespace lumora
