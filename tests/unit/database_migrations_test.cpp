// Opening the database, the migration runner with its bookkeeping and errors, and the health
// answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "database/health.hpp"
#include "database/init.hpp"
#include "database/migrate.hpp"
#include "support/database.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::exec;
using test::query_int;
using test::query_rows;

// Writes two lower-case digits per byte, high half first, so 0xcb gives "cb". The pinned digests
// further down use the same form.
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Takes a snapshot of the migration rows in version order, so two snapshots compare equal only if
// nothing was rewritten. Install time and execution time are included, which means a migration
// that ran again would show even if its checksum stayed the same.
std::vector<std::string> bookkeeping(db::Connection& c) {
    return query_rows(c,
                      "SELECT version, description, installed_on, success, hex(checksum), execution_time "
                      "FROM schema_migrations ORDER BY version");
}

// Runs init_database on `path` and returns its error's display text ("" on success).
std::string init_error(const std::filesystem::path& path) {
    // The result is local, so a database that did open is closed again before the text is
    // returned.
    auto r = db::init_database(path);
    return r.ok() ? "" : r.error().display();
}

// Returns only the permission bits, without the file type. If stat fails, the failure is recorded
// but the test goes on, and the zeroed struct gives mode 0.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST(MigrationsTest, AFreshInstallRecordsEveryMigrationAndReportsHealthy) {
    test::TempDir dir;
    // Neither "root" nor "Data" exists yet, so opening the database has to create both. The
    // folders it creates are open to the owner only, and so is the file.
    const auto path = dir / "root" / "Data" / "lumora.sqlite";
    auto state = db::init_database(path);
    ASSERT_TRUE(state.ok()) << state.error().display();
    EXPECT_EQ(mode_of(dir / "root"), 0700u);
    EXPECT_EQ(mode_of(dir / "root" / "Data"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);

    // Entry i describes version i + 1, so the order matters and a new migration adds its
    // description at the end.
    const char* descriptions[] = {"init",
                                  "domain",
                                  "video path",
                                  "v2 schema",
                                  "ai jobs",
                                  "ai cache",
                                  "library v2",
                                  "module5 folders",
                                  "library v3 collections",
                                  "ai workspace v2",
                                  "universal search",
                                  "search history",
                                  "seed commands",
                                  "fix fts triggers",
                                  "knowledge folders",
                                  "add content hash",
                                  "workspace notes",
                                  "multimodal engine v1",
                                  "personalized intelligence v2",
                                  "student productivity v3",
                                  "core ai summary v4",
                                  "workspace type",
                                  "conversation analytics",
                                  "soundbites comments",
                                  "template type",
                                  "universal index rowids",
                                  "lecture fulltext unchanged",
                                  "universal entry unchanged"};
    auto conn = *state->pool->acquire();
    // The install time differs on each run, so only its shape is tested: GLOB gives 1 for
    // "YYYY-MM-DD HH:MM:SS" and 0 otherwise.
    auto st = conn->prepare(
        "SELECT version, description, success, checksum, execution_time, "
        "installed_on GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' "
        "FROM schema_migrations ORDER BY version");
    const auto all = db::migrations();
    // The loop below indexes the list up to 27, so a wrong size has to stop the test here.
    ASSERT_EQ(all.size(), 28u);
    for (int i = 0; i < 28; ++i) {
        // A step that fails counts the same as a missing row. The test stops in both cases, as
        // there would be no row to read the columns from.
        ASSERT_TRUE(st.step().value_or(false)) << "row " << i + 1;
        EXPECT_EQ(st.get<std::int64_t>(0).value_or(0), i + 1);
        EXPECT_EQ(st.get<std::string>(1).value_or(""), descriptions[i]);
        EXPECT_EQ(st.get<bool>(2).value_or(false), true);
        const auto sum = st.get<std::vector<std::uint8_t>>(3).value_or(std::vector<std::uint8_t>{});
        // The recorded checksum is compared with a digest computed here from the migration's SQL
        // text, not with its checksum field, so a field that disagrees with its text cannot go
        // unnoticed.
        EXPECT_EQ(hex(sum), hex(db::sha384(all[i].sql)));
        // Zero is a valid execution time; the fallback of -1 makes an unreadable column fail.
        EXPECT_GE(st.get<std::int64_t>(4).value_or(-1), 0);
        EXPECT_EQ(st.get<int>(5).value_or(0), 1);
    }
    // The fallback is true here, so both a 29th row and a failing step are caught.
    EXPECT_FALSE(st.step().value_or(true));

    // Health takes a pointer to the state. A null pointer is not an error: the call succeeds and
    // reports ok as false with version 0.
    auto h = db::db_health_check(&*state);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(db::to_json(*h), R"({"ok":true,"migrationVersion":28})");
    EXPECT_EQ(db::to_json(db::db_health_check(nullptr).value()), R"({"ok":false,"migrationVersion":0})");
}

TEST(MigrationsTest, ASecondStartChangesNothingAndAnExistingFolderKeepsItsMode) {
    test::TempDir dir;
    // The explicit chmod that follows is needed because the mode of a newly created folder depends
    // on the umask. 0755 differs from the 0700 given to folders that init creates, so a changed
    // mode would be seen.
    std::filesystem::create_directories(dir / "Data");
    ::chmod((dir / "Data").c_str(), 0755);
    const auto path = dir / "Data" / "lumora.sqlite";
    std::vector<std::string> before;
    {
        // The inner scope ends the first state before the second open, as in a restart; the
        // snapshot outlives it.
        auto s = db::init_database(path);
        ASSERT_TRUE(s.ok());
        before = bookkeeping(**s->pool->acquire());
    }
    auto s = db::init_database(path);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(bookkeeping(**s->pool->acquire()), before);
    EXPECT_EQ(mode_of(dir / "Data"), 0755u);
}

TEST(MigrationsTest, HealthReadsTheHighestRecordedVersionOnly) {
    test::TempDir dir;
    auto pool = test::migrated_pool(dir.path());
    // The state is built straight from the pool. Going through init_database again would run the
    // migration checks on the rows altered below.
    DbState state{pool};
    auto c = *pool->acquire();
    exec(*c, "UPDATE schema_migrations SET success = 0 WHERE version = 28");  // success is not read
    EXPECT_EQ(db::to_json(db::db_health_check(&state).value()), R"({"ok":true,"migrationVersion":28})");
    exec(*c, "DELETE FROM schema_migrations WHERE version > 12");
    EXPECT_EQ(db::to_json(db::db_health_check(&state).value()), R"({"ok":true,"migrationVersion":12})");
    // An empty table still counts as healthy, with version 0, while the missing table further down
    // is an error.
    exec(*c, "DELETE FROM schema_migrations");
    EXPECT_EQ(db::to_json(db::db_health_check(&state).value()), R"({"ok":true,"migrationVersion":0})");
    exec(*c, "DROP TABLE schema_migrations");
    auto h = db::db_health_check(&state);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().display(),
              "Database error: error returned from database: (code: 1) no such table: schema_migrations");
}

// Each case damages a migrated database, then opens it again.
TEST(MigrationsTest, RunnerErrorsCarryTheirTexts) {
    // The row counts follow from the damage. Unknown version: 12 rows stay and one is added, so
    // 13. Partial: 28 plus the added row is 29, and that case holds three faults at once, yet the
    // error names version 5, the lower of the two unfinished ones, so unfinished rows are looked
    // for before changed checksums and unknown versions. Unreadable: the replacement table is
    // empty, so 0. Gap: 28 less the deleted row is 27.
    struct Case {
        const char* name;
        const char* damage;
        const char* error;
        std::int64_t rows_after;  // bookkeeping rows after the failed start
    } cases[] = {
        {"unknown version",
         "DELETE FROM schema_migrations WHERE version > 12;"
         "INSERT INTO schema_migrations VALUES (29, 'x', CURRENT_TIMESTAMP, 1, x'00', 0)",
         "Migration error: migration 29 was previously applied but is missing in the resolved migrations", 13},
        {"changed checksum", "UPDATE schema_migrations SET checksum = zeroblob(48) WHERE version = 3",
         "Migration error: migration 3 was previously applied but has been modified", 28},
        {"checksum of other length",
         "UPDATE schema_migrations SET checksum = substr(checksum, 1, 47) WHERE version = 3",
         "Migration error: migration 3 was previously applied but has been modified", 28},
        {"partial before anything else",
         "UPDATE schema_migrations SET success = 0 WHERE version IN (7, 5);"
         "UPDATE schema_migrations SET checksum = x'00' WHERE version = 3;"
         "INSERT INTO schema_migrations VALUES (29, 'x', CURRENT_TIMESTAMP, 1, x'00', 0)",
         "Migration error: migration 5 is partially applied; fix and remove row from `schema_migrations` table", 29},
        {"bookkeeping unreadable", "DROP TABLE schema_migrations; CREATE TABLE schema_migrations (version BIGINT)",
         "Migration error: while executing migrations: error returned from database: (code: 1) no such column: success",
         0},
        // Gaps are filled by running the text again; one that adds a column cannot run twice.
        {"gap at an ALTER migration", "DELETE FROM schema_migrations WHERE version = 25",
         "Migration error: while executing migration 25: error returned from database: (code: 1) duplicate column "
         "name: template_type",
         27},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDir dir;
        // This has to be the file that migrated_pool creates under the same directory, or the
        // damage would go to a different database from the one opened below.
        const auto path = dir / "Data" / "lumora.sqlite";
        {
            // The pool lives only in this block, so the damaged database is released before
            // init_database opens it.
            auto pool = test::migrated_pool(dir.path());
            ASSERT_TRUE(pool);
            exec(**pool->acquire(), k.damage);
        }
        auto r = db::init_database(path);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), AppError::Kind::Migration);
        EXPECT_EQ(r.error().display(), k.error);
        // Nothing was applied by the failed start.
        auto conn = db::Connection::open(path);
        // A bare connection is used for the count because init_database would stop at the same
        // damage again.
        ASSERT_TRUE(conn.ok());
        EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM schema_migrations"), k.rows_after);
    }
}

TEST(MigrationsTest, AFailingStatementLeavesNothingOfItsMigration) {
    test::TempDir dir;
    const auto path = dir / "lumora.sqlite";
    // Two statements succeed before the third fails, so there is real work to undo when the
    // migration is abandoned.
    const std::string bad_sql =
        "CREATE TABLE first_table (x);\nCREATE TABLE second_table (y);\nINSERT INTO nowhere VALUES (1);\n";
    // The first two real migrations come before the broken one, which makes it possible to tell
    // what is kept from what is rolled back.
    std::vector<db::Migration> set(db::migrations().begin(), db::migrations().begin() + 2);
    set.push_back({3, "broken", bad_sql, db::sha384(bad_sql)});

    auto pool = db::Pool::open(path);
    ASSERT_TRUE(pool.ok());
    auto r = db::run_migrations(**pool, set);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(
        r.error().display(),
        "Migration error: while executing migration 3: error returned from database: (code: 1) no such table: nowhere");
    auto c = *(*pool)->acquire();
    // Versions 1 and 2 remain, so a migration is committed on its own and a later failure does not
    // undo the earlier ones. The failed one leaves no row, which means a later start would try it
    // again.
    EXPECT_EQ(query_rows(*c, "SELECT version FROM schema_migrations ORDER BY version"),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(query_int(*c, "SELECT count(*) FROM sqlite_master WHERE name IN ('first_table', 'second_table')"), 0);
    // The pool hands connections out again, so a transaction left open by the failure would leak
    // into the next user's work.
    EXPECT_FALSE(c->in_transaction());
}

TEST(MigrationsTest, MissingVersionsAreAppliedInOrder) {
    test::TempDir dir;
    const auto path = dir / "Data" / "lumora.sqlite";
    {
        // Three kinds of gap are made at once: version 17 loses both its row and its table, 23
        // loses only its row, and 26 loses its row while its lookup gains a lecture.
        auto pool = test::migrated_pool(dir.path());
        auto c = *pool->acquire();
        // A create-only migration whose row and table are gone, one whose table stayed, and the
        // index lookup's migration, which runs again over a filled lookup.
        exec(*c,
             "DELETE FROM schema_migrations WHERE version IN (17, 23, 26); DROP TABLE workspace_notes;"
             "INSERT INTO lectures (id, title, duration_ms) VALUES ('L', 'T', 0)");
    }
    {
        std::vector<std::int64_t> applied;
        db::InitOptions o;
        // The hook receives the version of a migration once it has committed, so the list holds
        // what was applied and in which order. It captures the list by reference, so the list has
        // to outlive the run.
        o.hooks.after_commit = [&](std::int64_t v) { applied.push_back(v); };
        auto s = db::init_database(path, o);
        ASSERT_TRUE(s.ok()) << s.error().display();
        // Versions that are already recorded are skipped, even those above a gap: 18 to 22 do not
        // run again after 17.
        EXPECT_EQ(applied, (std::vector<std::int64_t>{17, 23, 26}));
        auto c = *s->pool->acquire();
        EXPECT_EQ(query_int(*c, "SELECT count(*) FROM schema_migrations WHERE success"), 28);
        EXPECT_EQ(query_int(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'workspace_notes'"), 1);
        // Columns are joined with "|". The lecture was added before version 26 ran again, and its
        // count of 1 shows that the second run did not enter it twice.
        EXPECT_EQ(query_rows(*c, "SELECT entity_type, count(*) FROM global_search_rowids GROUP BY 1 ORDER BY 1"),
                  (std::vector<std::string>{"command|6", "lecture|1"}));
        // Changing the title afterwards shows that the triggers still reach the search index:
        // exactly one entry is found, with the new title.
        exec(*c, "UPDATE lectures SET title = 'U' WHERE id = 'L'");
        EXPECT_EQ(query_rows(*c, "SELECT title FROM global_search_index WHERE entity_id = 'L'"),
                  std::vector<std::string>{"U"});
    }

    // A database that stopped at 12 gets 13 to 28.
    test::TempDir dir2;
    auto pool = db::Pool::open(dir2 / "x.sqlite");
    ASSERT_TRUE(pool.ok());
    // Running only the first 12 entries leaves a database like one last opened when the list ended
    // there. The second run gets the full list and picks up from the recorded rows.
    ASSERT_TRUE(db::run_migrations(**pool, db::migrations().subspan(0, 12)).ok());
    std::vector<std::int64_t> applied;
    db::MigrationHooks hooks;
    hooks.after_commit = [&](std::int64_t v) { applied.push_back(v); };
    ASSERT_TRUE(db::run_migrations(**pool, db::migrations(), hooks).ok());
    EXPECT_EQ(applied, (std::vector<std::int64_t>{13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
}

TEST(MigrationsTest, OpenFailuresAreIoOrDatabaseErrors) {
    test::TempDir dir;
    // The temporary stream closes at the end of the statement, so the file is written before the
    // open. A plain file in the middle of the path makes creating the folder fail, so this comes
    // back as an IO error and SQLite is not reached.
    std::ofstream(dir / "plainfile") << "x";
    EXPECT_EQ(init_error(dir / "plainfile" / "Data" / "lumora.sqlite"), "IO error: Not a directory (os error 20)");

    // The parent folder exists here, so the failure comes from SQLite itself, which cannot open a
    // directory as a database file.
    std::filesystem::create_directories(dir / "Data" / "lumora.sqlite");  // a folder where the file should be
    EXPECT_EQ(init_error(dir / "Data" / "lumora.sqlite"),
              "Database error: error returned from database: (code: 14) unable to open database file");

    // The file opens, but its first bytes are not the SQLite header. SQLite finds this out when it
    // first reads the file, and reports code 26 instead of 14.
    std::ofstream(dir / "junk.sqlite") << std::string(4096, 'j');
    EXPECT_EQ(init_error(dir / "junk.sqlite"),
              "Database error: error returned from database: (code: 26) file is not a database");
}

// The released texts: a change to any of them makes every database written with the old
// text refuse to open ("has been modified"). A schema change is a new migration instead.
TEST(MigrationsTest, ReleasedTextsKeepTheirDigests) {
    // The published digest of "abc" checks the hash function first, so a mismatch further down can
    // be put down to a migration and not to the hashing.
    EXPECT_EQ(hex(db::sha384("abc")),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    // Entry i belongs to version i + 1. A new migration appends its digest and leaves the existing
    // entries as they are.
    const char* pinned[] = {
        "e9a30bbaa659c8bb5abcb6c5e701b9b66d1736e4f27e0a3d9dd13c66ee3fc0e98b51c341a5630f40db939f6e3fec123c",  // 0001
        "7d920fa17e0aa1642781e8f9098c4a11f82eb009aadec9b64c740a85eb5f41b5ba872c193b0d7c59218495c0a7ba5646",  // 0002
        "eb0ad069bb8682eef4637a3f6f5429666e5dee5bd21c2794812df42938771435a80868b93ad043e2fef46edabcbce9ef",  // 0003
        "a25a7357f0fa7886078f8630d024b6ca449d0fcaa169ec1ad48d1346edb39bdb5119ec1b6cfc53be317f4407f0687b0e",  // 0004
        "5300ff01c81d8e2c82460b9f2c30fb28c1e356fe8df700863a910ef32b2b1a7b5a3095cca24b3f82de0dac9e502b23db",  // 0005
        "ca0b063346340ec265b40bb5bb2a62e3cbc3bc6b05d22fbf4715ccc93518a82b7e1b2913891493646de936e42b1783d3",  // 0006
        "90990f474dfb62d385a58a23beaf6c18227b893714857f665fdc4d9529fd146996d6e1fb19dd01192cd52b3d578e931b",  // 0007
        "f67cc17cd428a1c371feb9110b9089fc531e78695627cde76ab4a7f7b82886762e93390474437618e5a306e12b93744b",  // 0008
        "d54068a188254d29bf61504627d413b99b1ba2f62a04237de464e4e6996fc22d94df99c608067287202332ef994ea66f",  // 0009
        "6ec74d8b2a8080c4b53bf91d7c7c31d2135b5ca1db8119a0949fba780ee088776e41aa1301492b47527f9d22642f3d4b",  // 0010
        "c19ffc1fffd2efd9c8e2962008ad5683704d7c52607eca2b271325807ab189878aadeb0d767e7ae3e1e141caa2027906",  // 0011
        "a026be4387ce29be20ee2eca2aab22d1386325f3033d56694befeea65b235f49f18859ff3fceb7ccd8bd25075bf50435",  // 0012
        "a1116c067680149df856277ab07f32c74339b2a70b046a46d154a6f1552faefbbad94fdff02b9f4e9d371b106d1ed417",  // 0013
        "0d47097a097102a602f827f8434b9e6f23b3983534bacf77023cba942b955bfb2b43562fb4e76b15ed5188e43f7e028a",  // 0014
        "f2152ede0ae19fe822ac98bf64915ac079642e7ee328a442f5b00b28fc50beeed0365fab27aa397b4436024484e572f6",  // 0015
        "84deb6bf8047ab73db08bcf6c7885b7f917d5fc5fa9840075df74e9a494aa93ac9f2feb90146086ae94fc6ac6fff7795",  // 0016
        "e44e922ecc7e0e91a36783742c333f3b5464fdc0ffd11f01bdffa4a646b328b2a47deb4674e8bb0c1c2ab69103b68f77",  // 0017
        "8d4d11d53023319999f03185a8739ad68404d3fed217b16973fd293f5f7755868dd10ad7726bdbe463695b1d781eed44",  // 0018
        "7043cfb23d1e7efae6314c2892d7c425623f8ac56ce23460d76436ca051fb22c230a16b34f68b45150534b4c38bbf79d",  // 0019
        "ccb66e1617eb84185766d5f85d9b8ec87d960f51ad68d51732b824e686a5daa6e4ada3931e10b019879dea0397143003",  // 0020
        "1e3f6c397d8dba4a0d697030e3f5f42264c2a90e91c1506da277750261abab0efab9ec9cf61c5befcefe8f555cd3e3c8",  // 0021
        "7c2710a110eae1ff3be001e85059f14a22772c1bfb27f8ace9a5d1a41335f6115b67c050c0417fb27a460d8c589530d5",  // 0022
        "c772fb9696ece3e794f4d1d904fb1fd697b6c7140ef983a9976426e498c20c6b29b959005413942b28910013944a4959",  // 0023
        "5dd5c04826df463fb4d8b3ba6f2f4fc25d43b5665b30c6a91d77314d71d1655a9e8a4a34d30e28e71b9678d0c5ff3478",  // 0024
        "b09a964c68eabb9f655bb855df18efefbf6e64f8acd7a24c060cca10d004ebe41d8c276fda11969780cacccb484b5d8d",  // 0025
        "807ad4bea1ea11ecfde7de350f7f3a776e3404b9a463b4f11f32e0ea33388aee69ca1e111e502a09a7bdf6ab035ddac2",  // 0026
        "73f5a32a788c7bebd1ad2f8b117a87e29fa6b301110d1979a61dba97781837a9b0a6fb6c758aa3029d20a34c2592d6d5",  // 0027
        "b9f5a3ad4ffa94a6a2353b95e8458bed03f4aecced7a0439558ae017de16dce21e24b27c36fcd2a28a04abb653dd8252",  // 0028
    };
    const auto all = db::migrations();
    // Sizes have to match before the loop indexes the pinned list; a migration added without its
    // digest stops here.
    ASSERT_EQ(all.size(), std::size(pinned));
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Versions have to run from 1 without gaps, which the other tests also rely on when they
        // take a version from a list position.
        EXPECT_EQ(all[i].version, static_cast<std::int64_t>(i + 1));
        // This checks the checksum field each migration carries, while the fresh install test
        // hashes the SQL text.
        EXPECT_EQ(hex(all[i].checksum), pinned[i]) << "migration " << all[i].version;
    }
}

}  // namespace
}  // namespace lumora
