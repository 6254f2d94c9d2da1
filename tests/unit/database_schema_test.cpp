// The final shape of the schema after all migrations: every table's columns (order, types,
// constraints, defaults), unique constraints, foreign keys with their delete actions, the
// explicit indexes, and what a delete takes with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "database/init.hpp"
#include "database/migrate.hpp"
#include "support/database.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::exec;
using test::query_int;
using test::query_rows;

// One line per column: "name TYPE[ NN][ PKn][ =default]"; then "UNIQUE(cols)" lines and
// "FK col>table.col DELETE-ACTION" lines, sorted.
std::string describe(db::Connection& c, const std::string& table) {
    // Columns come first and in table order, so a column added in another place changes the text
    // too. The constraint lines follow, and each line ends with a newline, as in the expected
    // strings.
    std::string out;
    // table_xinfo also lists generated and hidden columns, which table_info leaves out. The pk
    // value is the column's place in the primary key, counted from 1 and 0 for none, so
    // lecture_tags gives "lecture_id TEXT PK" and "tag_id TEXT PK2". SQLite does not make a TEXT
    // primary key NOT NULL by itself, which is why NN is shown separately. Defaults appear as SQL
    // source text, quotes included, and a declared DEFAULT NULL shows as "=NULL", unlike a column
    // with no default.
    for (const auto& row : query_rows(c,
                                      "SELECT name || ' ' || type || iif(\"notnull\", ' NN', '') || "
                                      "iif(pk = 1, ' PK', iif(pk > 1, ' PK' || pk, '')) || "
                                      "iif(dflt_value IS NULL, '', ' =' || dflt_value) "
                                      "FROM pragma_table_xinfo('" +
                                          table + "') ORDER BY cid"))
        out += row + "\n";
    // Constraint lines are gathered apart from the columns because they get sorted, while the
    // column order must stay as it is.
    std::vector<std::string> extra;
    // Origin 'u' picks the indexes that back a UNIQUE constraint. Those behind a primary key have
    // origin 'pk' and those made by CREATE INDEX have 'c', and the latter are compared against
    // kIndexes instead. ai_cache has both kinds on request_hash, so that column shows up in both
    // places.
    for (const auto& row :
         query_rows(c,
                    "SELECT 'UNIQUE(' || (SELECT group_concat(name, ',') FROM pragma_index_info(il.name)) || ')' "
                    "FROM pragma_index_list('" +
                        table + "') il WHERE origin = 'u'"))
        extra.push_back(row);
    for (const auto& row :
         query_rows(c,
                    "SELECT 'FK ' || \"from\" || '>' || \"table\" || '.' || \"to\" || ' ' || on_delete "
                    "FROM pragma_foreign_key_list('" +
                        table + "')"))
        extra.push_back(row);
    std::sort(extra.begin(), extra.end());
    for (const auto& e : extra) out += e + "\n";
    return out;
}

// The schema as the library, AI/study and search tables are meant to be.
const std::map<std::string, std::string> kTables = {
    // --- library and organisation ------------------------------------------------------------
    {"settings", "key TEXT PK\nvalue TEXT NN\n"},
    {"lectures",
     "id TEXT PK\ntitle TEXT NN\ncourse_label TEXT\nfolder_id TEXT\ncreated_at DATETIME =CURRENT_TIMESTAMP\n"
     "updated_at DATETIME =CURRENT_TIMESTAMP\nduration_ms INTEGER NN\nsource TEXT ='extension'\n"
     "is_favorite BOOLEAN =0\nis_pinned BOOLEAN =0\nvideo_path TEXT\ndeleted_at INTEGER\ncolor_label TEXT\n"
     "course TEXT\nsemester TEXT\nteacher TEXT\nsubject TEXT\nis_archived BOOLEAN =0\ndescription TEXT\n"
     "trashed_at TEXT\ncustom_sort_order INTEGER\nlast_opened_at TEXT\nlast_studied_at TEXT\nnotes TEXT\n"
     "tags_flat TEXT\nworkspace_type TEXT ='lecture'\ntemplate_type TEXT ='general'\n"
     "FK folder_id>folders.id NO ACTION\n"},
    {"tags", "id TEXT PK\nname TEXT NN\nUNIQUE(name)\n"},
    {"lecture_tags",
     "lecture_id TEXT PK\ntag_id TEXT PK2\nFK lecture_id>lectures.id CASCADE\nFK tag_id>tags.id CASCADE\n"},
    {"transcripts",
     "id TEXT PK\nlecture_id TEXT\ncontent TEXT NN\ngenerated_at DATETIME =CURRENT_TIMESTAMP\nmodel_used TEXT\n"
     "FK lecture_id>lectures.id CASCADE\n"},
    {"summaries",
     "id TEXT PK\nlecture_id TEXT\ncontent TEXT NN\ngenerated_at DATETIME =CURRENT_TIMESTAMP\nmodel_used TEXT\n"
     "summary_level TEXT ='standard'\nFK lecture_id>lectures.id CASCADE\n"},
    {"screenshots",
     "id TEXT PK\nlecture_id TEXT\nfile_path TEXT NN\ncaptured_at INTEGER NN\nocr_status TEXT ='pending'\n"
     "ocr_text TEXT\nocr_structured_json TEXT\nis_key_frame INTEGER =0\nchange_reason TEXT\nphash TEXT\n"
     "FK lecture_id>lectures.id CASCADE\n"},
    {"notes",
     "id TEXT PK\nlecture_id TEXT\ncontent TEXT NN\nupdated_at DATETIME =CURRENT_TIMESTAMP\n"
     "FK lecture_id>lectures.id CASCADE\n"},
    {"note_versions", "id TEXT PK\nnote_id TEXT\ncontent TEXT NN\nsaved_at INTEGER NN\nFK note_id>notes.id CASCADE\n"},
    {"bookmarks",
     "id TEXT PK\nlecture_id TEXT\ntimestamp_ms INTEGER NN\nlabel TEXT\nnote TEXT\nFK lecture_id>lectures.id "
     "CASCADE\n"},
    {"timeline_events",
     "id TEXT PK\nlecture_id TEXT NN\nevent_type TEXT NN\ntimestamp_ms INTEGER NN\nlabel TEXT NN\n"
     "screenshot_id TEXT\nFK lecture_id>lectures.id CASCADE\nFK screenshot_id>screenshots.id NO ACTION\n"},
    {"lecture_artifacts",
     "id TEXT PK\nlecture_id TEXT NN\nartifact_type TEXT NN\ncontent_json TEXT NN\ngenerated_at INTEGER NN\n"
     "model_used TEXT NN\nversion INTEGER NN =1\nstatus TEXT NN ='done'\ncontent_hash TEXT\n"
     "FK lecture_id>lectures.id CASCADE\n"},
    {"lecture_skip_segments",
     "id TEXT PK\nlecture_id TEXT NN\nstart_ms INTEGER NN\nend_ms INTEGER NN\nsegment_type TEXT NN\n"
     "category TEXT NN\nsummary TEXT\ncreated_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
    {"auto_bookmarks",
     "id TEXT PK\nlecture_id TEXT NN\ntimestamp_ms INTEGER NN\ntitle TEXT NN\nreason TEXT NN\n"
     "screenshot_path TEXT\ncategory TEXT NN\ncreated_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
    {"soundbites",
     "id TEXT PK\nlecture_id TEXT NN\ntitle TEXT NN\nstart_ms INTEGER NN\nend_ms INTEGER NN\n"
     "transcript_excerpt TEXT =''\ncolor TEXT ='indigo'\ncreated_at TEXT =CURRENT_TIMESTAMP\n"
     "FK lecture_id>lectures.id CASCADE\n"},
    {"transcript_comments",
     "id TEXT PK\nlecture_id TEXT NN\ntimestamp_ms INTEGER NN\nblock_index INTEGER NN =0\ntext TEXT NN\n"
     "author TEXT NN ='You'\ncreated_at TEXT =CURRENT_TIMESTAMP\nFK lecture_id>lectures.id CASCADE\n"},
    {"folders",
     "id TEXT PK\nname TEXT NN\nparent_id TEXT\ncolor TEXT\n"
     "created_at INTEGER =CAST(strftime('%s', 'now') AS INTEGER) * 1000\n"
     "updated_at INTEGER =CAST(strftime('%s', 'now') AS INTEGER) * 1000\nicon TEXT\ndescription TEXT\n"
     "sort_order INTEGER NN =0\nis_locked BOOLEAN =0\nlock_passcode_hash TEXT\ncover_image_path TEXT\n"
     "subject TEXT\nsemester TEXT\nis_favorite INTEGER NN =0\nis_pinned INTEGER NN =0\nis_archived INTEGER NN =0\n"
     "trashed_at TEXT\npassword_hash TEXT\nsharing_config_json TEXT\nFK parent_id>folders.id NO ACTION\n"},
    {"folder_tags",
     "folder_id TEXT NN PK\ntag_id TEXT NN PK2\nFK folder_id>folders.id CASCADE\nFK tag_id>tags.id CASCADE\n"},
    {"folder_notes",
     "id TEXT PK\nfolder_id TEXT NN\ntitle TEXT\nbody_md TEXT NN\nkind TEXT NN ='note'\ncreated_at TEXT NN\n"
     "updated_at TEXT NN\nFK folder_id>folders.id CASCADE\n"},
    {"folder_statistics_cache",
     "folder_id TEXT PK\nlecture_count INTEGER NN =0\nstudy_hours REAL NN =0\nstorage_bytes INTEGER NN =0\n"
     "flashcard_count INTEGER NN =0\nquiz_count INTEGER NN =0\nnote_count INTEGER NN =0\n"
     "completion_pct REAL NN =0\ncomputed_at TEXT NN\nFK folder_id>folders.id CASCADE\n"},
    {"collections",
     "id TEXT PK\nname TEXT NN\ncolor TEXT\nicon TEXT\nis_smart INTEGER NN =0\nsmart_rule_json TEXT\n"
     "sort_order INTEGER NN =0\ncreated_at TEXT NN\nupdated_at TEXT NN\n"},
    {"collection_lectures",
     "collection_id TEXT NN PK\nlecture_id TEXT NN PK2\nadded_at TEXT NN\n"
     "FK collection_id>collections.id CASCADE\nFK lecture_id>lectures.id CASCADE\n"},
    {"workspace_notes",
     "id TEXT PK\ntitle TEXT NN\ncontent_html TEXT NN\nis_pinned BOOLEAN NN =0\ntags_json TEXT NN ='[]'\n"
     "created_at TEXT NN\nupdated_at TEXT NN\n"},
    {"smart_collections", "id TEXT PK\nname TEXT NN\nfilter_json TEXT NN\ncreated_at INTEGER NN\n"},
    {"action_history",
     "id TEXT PK\naction_type TEXT NN\npayload_json TEXT NN\ninverse_json TEXT NN\ncreated_at TEXT NN\n"
     "expires_at TEXT NN\nundone INTEGER NN =0\n"},
    // --- AI, chat and study ------------------------------------------------------------------
    {"ai_jobs",
     "id TEXT PK\nlecture_id TEXT NN\njob_type TEXT NN\nstatus TEXT NN\npayload_json TEXT NN\n"
     "attempt_count INTEGER =0\nmax_attempts INTEGER =5\nnext_retry_at DATETIME\nlast_error TEXT\n"
     "created_at DATETIME\nupdated_at DATETIME\ncompleted_at DATETIME\n"},
    {"ai_cache",
     "id TEXT PK\nrequest_hash TEXT NN\nresponse_json TEXT NN\ncreated_at DATETIME NN\nUNIQUE(request_hash)\n"},
    {"ai_provider_configs",
     "id TEXT PK\nprovider TEXT NN\nenabled INTEGER NN =0\nencrypted_api_key TEXT\ndefault_model TEXT\n"
     "config_json TEXT\nUNIQUE(provider)\n"},
    {"conversations",
     "id TEXT PK\ntitle TEXT NN\nscope_type TEXT NN\nscope_ref_json TEXT NN\nis_pinned INTEGER NN =0\n"
     "is_favorite INTEGER NN =0\nis_archived INTEGER NN =0\nprovider TEXT NN\nmodel TEXT NN\ncreated_at TEXT NN\n"
     "updated_at TEXT NN\n"},
    {"context_bundles",
     "id TEXT PK\nscope_hash TEXT NN\nquery_hash TEXT NN\nassembled_context TEXT NN\ntruncated INTEGER NN =0\n"
     "lecture_ids_json TEXT NN\ncreated_at TEXT NN\nexpires_at TEXT NN\n"},
    {"messages",
     "id TEXT PK\nconversation_id TEXT NN\nrole TEXT NN\ncontent TEXT NN\ncontext_bundle_id TEXT\n"
     "token_usage_json TEXT\ncreated_at TEXT NN\nFK context_bundle_id>context_bundles.id NO ACTION\n"
     "FK conversation_id>conversations.id CASCADE\n"},
    {"message_references",
     "id TEXT PK\nmessage_id TEXT NN\nlecture_id TEXT NN\ntimestamp_seconds INTEGER\nref_type TEXT NN\n"
     "excerpt TEXT\nsort_order INTEGER NN =0\nFK lecture_id>lectures.id CASCADE\nFK message_id>messages.id CASCADE\n"},
    {"chat_messages",
     "id TEXT PK\nlecture_id TEXT\nrole TEXT NN\ncontent TEXT NN\ncreated_at DATETIME =CURRENT_TIMESTAMP\n"
     "references_json TEXT\nFK lecture_id>lectures.id CASCADE\n"},
    {"flashcards",
     "id TEXT PK\nlecture_id TEXT\nquestion TEXT NN\nanswer TEXT NN\ncreated_at DATETIME =CURRENT_TIMESTAMP\n"
     "last_reviewed_at DATETIME\nease_factor REAL =2.5\ninterval_days INTEGER =1\nnext_review_at INTEGER\n"
     "difficulty TEXT ='medium'\nFK lecture_id>lectures.id CASCADE\n"},
    {"quizzes",
     "id TEXT PK\nlecture_id TEXT\ntype TEXT NN\ndifficulty TEXT NN\nquestion TEXT NN\nanswer_key TEXT NN\n"
     "options TEXT\nFK lecture_id>lectures.id CASCADE\n"},
    {"quiz_attempts",
     "id TEXT PK\nquiz_id TEXT\nsubmitted_answer TEXT NN\nis_correct BOOLEAN NN\n"
     "attempted_at DATETIME =CURRENT_TIMESTAMP\nFK quiz_id>quizzes.id CASCADE\n"},
    {"quiz_sessions",
     "id TEXT PK\nlecture_id TEXT\nmode TEXT NN\ntime_limit_seconds INTEGER\nstarted_at INTEGER NN\n"
     "completed_at INTEGER\nscore_pct REAL\nanswers_json TEXT\nFK lecture_id>lectures.id CASCADE\n"},
    {"saved_prompts",
     "id TEXT PK\nname TEXT NN\nbody TEXT NN\ncategory TEXT\nis_favorite INTEGER NN =0\nis_builtin INTEGER NN =0\n"
     "created_at TEXT NN\nupdated_at TEXT NN\n"},
    {"study_action_runs",
     "id TEXT PK\naction_type TEXT NN\nscope_type TEXT NN\nscope_ref_json TEXT NN\nresult_ref TEXT\n"
     "status TEXT NN\ncreated_at TEXT NN\n"},
    {"spaced_repetition_schedule",
     "id TEXT PK\nitem_type TEXT NN\nitem_id TEXT NN\nlecture_id TEXT\nnext_review_at INTEGER NN\n"
     "interval_days INTEGER NN =1\nease_factor REAL NN =2.5\nrepetition_count INTEGER NN =0\n"
     "last_reviewed_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
    {"study_sessions",
     "lecture_id TEXT PK\nvideo_timestamp_ms INTEGER NN =0\nactive_tab TEXT NN ='transcript'\n"
     "scroll_position INTEGER NN =0\nopen_note_id TEXT\nworkspace_layout_json TEXT\nupdated_at INTEGER NN\n"
     "FK lecture_id>lectures.id CASCADE\n"},
    {"learning_events",
     "id TEXT PK\nlecture_id TEXT\nevent_type TEXT NN\nduration_ms INTEGER =0\nmetadata_json TEXT\n"
     "created_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
    {"user_knowledge_profile",
     "topic_id TEXT PK\ntopic_name TEXT NN\nmastery_score REAL NN =0.5\ntotal_quizzes INTEGER NN =0\n"
     "correct_quizzes INTEGER NN =0\nlast_reviewed_at INTEGER NN\n"},
    {"study_streaks",
     "id TEXT PK\ndate_str TEXT NN\nduration_ms INTEGER NN =0\nactivities_count INTEGER NN =0\n"
     "created_at INTEGER NN\nUNIQUE(date_str)\n"},
    {"study_patterns",
     "id TEXT PK\nuser_id TEXT NN\npattern_type TEXT NN\nfrequency INTEGER =1\nsuccess_rate REAL =0.0\n"
     "last_detected DATETIME =CURRENT_TIMESTAMP\n"},
    {"ai_explanation_preferences",
     "id TEXT PK\npreferred_style TEXT NN ='general'\nconfidence_boost REAL NN =1.0\n"
     "adapted_count INTEGER NN =0\nupdated_at INTEGER NN\n"},
    {"knowledge_nodes",
     "id TEXT PK\nlecture_id TEXT NN\nnode_type TEXT NN\ntitle TEXT NN\nstart_ms INTEGER\nend_ms INTEGER\n"
     "ocr_text TEXT\ntranscript_excerpt TEXT\nscreenshot_id TEXT\nconfidence TEXT NN ='high'\n"
     "metadata_json TEXT\ncreated_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"
     "FK screenshot_id>screenshots.id NO ACTION\n"},
    {"knowledge_edges",
     "id TEXT PK\nlecture_id TEXT NN\nfrom_node_id TEXT NN\nto_node_id TEXT NN\nrelation TEXT NN\n"
     "weight REAL =1.0\nFK from_node_id>knowledge_nodes.id CASCADE\nFK lecture_id>lectures.id CASCADE\n"
     "FK to_node_id>knowledge_nodes.id CASCADE\n"},
    {"visual_analyses",
     "id TEXT PK\nscreenshot_id TEXT NN\nlecture_id TEXT NN\nvisual_type TEXT NN\ndomain TEXT\n"
     "description TEXT NN\npurpose TEXT\nimportance_score REAL NN =0.5\nstructured_details_json TEXT\n"
     "FK lecture_id>lectures.id CASCADE\nFK screenshot_id>screenshots.id CASCADE\n"},
    {"cross_lecture_links",
     "id TEXT PK\nsource_lecture_id TEXT NN\ntarget_lecture_id TEXT NN\nsource_node_id TEXT\ntarget_node_id TEXT\n"
     "link_type TEXT NN\nexplanation TEXT NN\nFK source_lecture_id>lectures.id CASCADE\n"
     "FK source_node_id>knowledge_nodes.id CASCADE\nFK target_lecture_id>lectures.id CASCADE\n"
     "FK target_node_id>knowledge_nodes.id CASCADE\n"},
    {"conversation_analytics",
     "id TEXT PK\nlecture_id TEXT NN\nspeaker_stats TEXT NN ='[]'\nsentiment_timeline TEXT NN ='[]'\n"
     "filler_words TEXT NN ='{}'\nengagement_score INTEGER =0\ntop_topics TEXT NN ='[]'\n"
     "meeting_effectiveness TEXT =NULL\ncreated_at TEXT =CURRENT_TIMESTAMP\nFK lecture_id>lectures.id CASCADE\n"
     "UNIQUE(lecture_id)\n"},
    {"lecture_chapters",
     "id TEXT PK\nlecture_id TEXT NN\ntitle TEXT NN\nsummary TEXT NN\nstart_timestamp INTEGER NN\n"
     "end_timestamp INTEGER\nimportance TEXT ='normal'\ndifficulty TEXT ='medium'\nconcepts_covered TEXT\n"
     "created_at DATETIME =CURRENT_TIMESTAMP\nFK lecture_id>lectures.id CASCADE\n"},
    {"extracted_concepts",
     "id TEXT PK\nlecture_id TEXT NN\nconcept_type TEXT NN\ntitle TEXT NN\ndescription TEXT NN\n"
     "structured_data TEXT\nsource_timestamp INTEGER\nsource_screenshot_id TEXT\n"
     "created_at DATETIME =CURRENT_TIMESTAMP\nFK lecture_id>lectures.id CASCADE\n"
     "FK source_screenshot_id>screenshots.id SET NULL\n"},
    {"analysis_modules",
     "id TEXT PK\nlecture_id TEXT NN\nvisual_done BOOLEAN =0\naudio_done BOOLEAN =0\ntranscript_done BOOLEAN =0\n"
     "ocr_done BOOLEAN =0\nconcept_extraction_done BOOLEAN =0\nscene_segmentation_done BOOLEAN =0\n"
     "updated_at DATETIME =CURRENT_TIMESTAMP\nFK lecture_id>lectures.id CASCADE\n"},
    {"exam_question_predictions",
     "id TEXT PK\nlecture_id TEXT NN\nquestion TEXT NN\nlikelihood TEXT NN\nexplanation TEXT NN\n"
     "references_json TEXT\ncreated_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
    {"professor_insights",
     "id TEXT PK\nlecture_id TEXT NN\ntimestamp_ms INTEGER\ninsight_type TEXT NN\ndescription TEXT NN\n"
     "created_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
    {"vector_chunks", "id TEXT PK\nlecture_id TEXT NN\nchunk_text TEXT NN\nembedding_json TEXT NN\n"},
    {"embeddings",
     "id TEXT PK\nsource_type TEXT NN\nsource_id TEXT NN\nlecture_id TEXT\nembedding_blob BLOB NN\nmodel TEXT NN\n"
     "created_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
    // --- search (the three full-text tables are checked by behaviour in search_index_test) ---
    {"search_index_meta",
     "entity_type TEXT NN PK\nentity_id TEXT NN PK2\nparent_lecture_id TEXT\nupdated_at TEXT NN\n"
     "last_opened_at TEXT\nis_favorite INTEGER NN =0\nis_pinned INTEGER NN =0\nis_archived INTEGER NN =0\n"
     "popularity_score REAL NN =0\n"},
    {"search_history",
     "id TEXT PK\nquery TEXT NN\nresult_count INTEGER NN\nis_pinned INTEGER NN =0\nis_favorite INTEGER NN =0\n"
     "created_at TEXT NN =CURRENT_TIMESTAMP\n"},
    {"search_synonyms", "term TEXT NN PK\nexpands_to TEXT NN\n"},
    {"global_search_rowids", "fts_rowid INTEGER NN\nentity_type TEXT\nentity_id TEXT\n"},
    {"recently_viewed", "lecture_id TEXT PK\nviewed_at INTEGER NN\nFK lecture_id>lectures.id CASCADE\n"},
};

// Index name to "table(columns)", with "UNIQUE " in front where the index enforces it. The test
// compares the whole map, so an index that is added, dropped or given another column order needs a
// change here. Indexes that SQLite builds by itself for primary keys and UNIQUE constraints do not
// belong in it.
const std::map<std::string, std::string> kIndexes = {
    {"idx_artifacts_lecture_type", "lecture_artifacts(lecture_id,artifact_type)"},
    {"idx_timeline_lecture", "timeline_events(lecture_id,timestamp_ms)"},
    {"idx_lectures_folder", "lectures(folder_id)"},
    {"idx_lectures_subject", "lectures(subject)"},
    {"idx_lectures_deleted", "lectures(deleted_at)"},
    {"idx_lectures_favorite", "lectures(is_favorite)"},
    {"idx_lectures_archived", "lectures(is_archived)"},
    {"idx_lectures_trashed", "lectures(trashed_at)"},
    {"idx_collection_lectures_lecture", "collection_lectures(lecture_id)"},
    {"idx_folders_parent", "folders(parent_id)"},
    {"idx_folders_trashed", "folders(trashed_at)"},
    {"idx_folder_notes_folder", "folder_notes(folder_id)"},
    {"idx_skip_segments_lecture", "lecture_skip_segments(lecture_id)"},
    {"idx_auto_bookmarks_lecture", "auto_bookmarks(lecture_id)"},
    {"idx_embeddings_source", "UNIQUE embeddings(source_type,source_id)"},
    {"idx_ai_jobs_status", "ai_jobs(status,next_retry_at)"},
    {"idx_ai_jobs_lecture_id", "ai_jobs(lecture_id)"},
    {"idx_ai_cache_hash", "ai_cache(request_hash)"},
    {"idx_knodes_lecture", "knowledge_nodes(lecture_id)"},
    {"idx_knodes_type", "knowledge_nodes(node_type)"},
    {"idx_kedges_lecture", "knowledge_edges(lecture_id)"},
    {"idx_vanalyses_screenshot", "visual_analyses(screenshot_id)"},
    {"idx_vanalyses_lecture", "visual_analyses(lecture_id)"},
    {"idx_clinks_source", "cross_lecture_links(source_lecture_id)"},
    {"idx_srs_next_review", "spaced_repetition_schedule(next_review_at)"},
    {"idx_srs_lecture", "spaced_repetition_schedule(lecture_id)"},
    {"idx_levents_created", "learning_events(created_at)"},
    {"idx_levents_lecture", "learning_events(lecture_id)"},
    {"idx_exam_predictions_lecture", "exam_question_predictions(lecture_id)"},
    {"idx_professor_insights_lecture", "professor_insights(lecture_id)"},
    {"idx_extracted_concepts_lecture", "extracted_concepts(lecture_id)"},
    {"idx_lecture_chapters_lecture", "lecture_chapters(lecture_id)"},
    {"idx_search_meta_parent", "search_index_meta(parent_lecture_id)"},
    {"idx_search_history_created_at", "search_history(created_at)"},
    {"idx_global_search_rowids_entity", "global_search_rowids(entity_type,entity_id)"},
};

// Gives each test its own database file with the migrations applied and one connection checked out
// for the whole test, so rows left by one test cannot reach another.
class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool_ = test::migrated_pool(dir_.path());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests never run with a
        // null pool.
        ASSERT_TRUE(pool_);
        conn_.emplace(*pool_->acquire());
    }
    // The first star opens the optional, the second goes from the pooled handle to the connection
    // itself.
    db::Connection& c() { return **conn_; }

    // The order of these members matters. They are destroyed from last to first, so the connection
    // returns to the pool, then the fixture lets go of the pool, and only then does the directory
    // object that the database lives in go away.
    test::TempDir dir_;
    std::shared_ptr<db::Pool> pool_;
    std::optional<db::PooledConnection> conn_;
};

// Compares in both directions: each table described in kTables must exist with exactly that shape,
// and each table found in the database must be described. A migration that adds a table or column
// thus fails here until kTables and the count are brought up to date.
TEST_F(SchemaTest, EveryTableHasItsColumnsKeysAndDefaults) {
    std::set<std::string> tables;
    // A full-text table keeps its data in several helper tables, which table_list reports as type
    // 'shadow'. Asking for 'table' and 'virtual' leaves them out along with views, so one
    // full-text index counts as one table. The name filter drops SQLite's own tables.
    for (const auto& t : query_rows(c(),
                                    "SELECT name FROM pragma_table_list WHERE schema = 'main' AND "
                                    "type IN ('table', 'virtual') AND name NOT LIKE 'sqlite_%'"))
        tables.insert(t);
    // Removed before counting, so it is neither part of the total nor expected in kTables. Erasing
    // a missing name does nothing, so this does not check that the table exists.
    tables.erase("schema_migrations");
    // The total is the 63 tables described in kTables plus the three full-text tables that are
    // taken out below.
    EXPECT_EQ(tables.size(), 66u);
    // An earlier migration step creates this table and a later one drops it. The folder flattening
    // test below sees it after migration 7 and no longer at the end.
    EXPECT_FALSE(tables.count("folder_closure"));
    for (const char* fts : {"search_index", "lectures_fts", "global_search_index"})
        EXPECT_TRUE(tables.erase(fts)) << fts;

    // EXPECT is used inside the loop so that a single run reports each table that differs, and the
    // trace puts the table's name beside the failure.
    for (const auto& [name, shape] : kTables) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(tables.count(name));
        EXPECT_EQ(describe(c(), name), shape);
    }
    // The reverse check. Names left in the set after the full-text tables were erased must have an
    // entry in kTables.
    for (const auto& t : tables) EXPECT_TRUE(kTables.count(t)) << "table not described: " << t;
}

TEST_F(SchemaTest, ExplicitIndexesAndTriggersAreAllThere) {
    std::map<std::string, std::string> actual;
    // SQLite stores no SQL text for the indexes it creates by itself, so this condition keeps just
    // those made by CREATE INDEX.
    for (const auto& name :
         query_rows(c(), "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")) {
        const auto table = query_rows(c(), "SELECT tbl_name FROM sqlite_master WHERE name = '" + name + "'").at(0);
        // index_xinfo also lists the rowid or key columns that SQLite appends to an index entry,
        // marked with key = 0, and those are filtered out. The inner query sorts by position
        // because column order decides which lookups an index can serve:
        // ai_jobs(status,next_retry_at) does not help a search by next_retry_at alone.
        const auto cols = query_rows(c(), "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_xinfo('" +
                                              name + "') WHERE key ORDER BY seqno)")
                              .at(0);
        // The unique flag is found only in the index list of the owning table, which is why the
        // table name was looked up first. For idx_embeddings_source the pieces join to "UNIQUE
        // embeddings(source_type,source_id)".
        const bool unique = query_int(c(), "SELECT \"unique\" FROM pragma_index_list('" + table + "') WHERE name = '" +
                                               name + "'") == 1;
        actual[name] = std::string(unique ? "UNIQUE " : "") + table + "(" + cols + ")";
        // Plain ascending columns, no WHERE clause.
        EXPECT_EQ(query_int(c(), "SELECT count(*) FROM pragma_index_xinfo('" + name + "') WHERE key AND desc"), 0)
            << name;
        // A partial index has the same name and columns as a full one but covers only some rows,
        // so the map comparison alone would not notice one.
        EXPECT_EQ(query_int(c(), "SELECT partial FROM pragma_index_list('" + table + "') WHERE name = '" + name + "'"),
                  0);
    }
    EXPECT_EQ(actual, kIndexes);

    auto triggers = query_rows(c(), "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    // Three triggers with the plain lectures prefix plus 13 words with four suffixes each: 3 + 13
    // * 4 = 55.
    EXPECT_EQ(triggers.size(), 55u);
    std::set<std::string> expected{"lectures_ai", "lectures_au", "lectures_ad"};
    for (const char* word : {"lectures", "folders", "collections", "transcripts", "screenshots", "artifacts", "notes",
                             "flashcards", "quizzes", "timeline", "bookmarks", "conversations", "messages"})
        for (const char* ev : {"_ai", "_au", "_au_meta", "_ad"}) expected.insert(std::string("search_") + word + ev);
    // The count above cannot tell a renamed trigger from the right one, so the names are compared
    // as well. They are compared as sets because the expected names are built in another order
    // than the query returns them. What the triggers do is not checked here.
    EXPECT_EQ(std::set<std::string>(triggers.begin(), triggers.end()), expected);
}

TEST_F(SchemaTest, DefaultsFillRowsThatLeaveColumnsOut) {
    // The inserts leave out the columns whose defaults are examined below. Parents come before
    // children because foreign keys are enforced on this connection: l1 before its artifact and
    // flashcard, q1 before its attempt.
    exec(c(),
         "INSERT INTO lectures (id, title, duration_ms) VALUES ('l1', 'T', 0);"
         "INSERT INTO folders (id, name) VALUES ('f1', 'F');"
         "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
         "VALUES ('a1', 'l1', 'summary', '{}', 0, 'm');"
         "INSERT INTO workspace_notes (id, title, content_html, created_at, updated_at) VALUES ('w1', 't', 'c', 'x', "
         "'x');"
         "INSERT INTO flashcards (id, lecture_id, question, answer) VALUES ('c1', 'l1', 'q', 'a');"
         "INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key) VALUES ('q1', 'l1', 'mcq', "
         "'medium', 'q', 'a');"
         "INSERT INTO quiz_attempts (id, quiz_id, submitted_answer, is_correct) VALUES ('qa1', 'q1', 'a', 1);"
         "INSERT INTO conversation_analytics (id, lecture_id) VALUES ('ca1', 'l1');"
         "INSERT INTO search_history (id, query, result_count) VALUES ('h1', 'q', 3);");
    // datetime('now') has a resolution of one second, so a row written just before the clock ticks
    // looks one second old when it is checked. Two neighbouring values are accepted, while a
    // constant or a local time with an offset from UTC would still fail.
    const std::string now_text = "(x = datetime('now') OR x = datetime('now', '-1 second'))";
    // Returns how many rows of the table carry a fresh time in that column. The tables it is used
    // on hold one row each at this point, so 1 means the default worked and 0 means it did not.
    auto is_now = [&](const std::string& table, const std::string& col) {
        return query_int(c(), "SELECT " + std::string("count(*) FROM (SELECT ") + col + " AS x FROM " + table +
                                  ") WHERE " + now_text);
    };
    // query_rows joins the columns of a row with a bar and writes NULL as the word NULL, so one
    // string checks several defaults together.
    EXPECT_EQ(
        query_rows(c(),
                   "SELECT source, is_favorite, is_pinned, is_archived, workspace_type, template_type FROM lectures"),
        std::vector<std::string>{"extension|0|0|0|lecture|general"});
    EXPECT_EQ(is_now("lectures", "created_at"), 1);
    EXPECT_EQ(is_now("lectures", "updated_at"), 1);
    // Folders store times as integers in milliseconds, unlike the text times of lectures. The
    // default multiplies whole seconds by 1000, so the value must divide evenly by 1000. Both
    // columns are equal because SQLite keeps 'now' fixed within one step of a statement. The
    // difference of up to one second again allows for a clock tick between insert and check.
    EXPECT_EQ(query_int(c(),
                        "SELECT created_at % 1000 = 0 AND updated_at = created_at AND "
                        "abs(created_at / 1000 - strftime('%s', 'now')) <= 1 FROM folders"),
              1);
    // content_hash has no default and stays NULL, which separates "not given" from a stored value.
    EXPECT_EQ(query_rows(c(), "SELECT version, status, content_hash FROM lecture_artifacts"),
              std::vector<std::string>{"1|done|NULL"});
    EXPECT_EQ(query_rows(c(), "SELECT tags_json FROM workspace_notes"), std::vector<std::string>{"[]"});
    EXPECT_EQ(query_rows(c(), "SELECT ease_factor, interval_days, difficulty, next_review_at FROM flashcards"),
              std::vector<std::string>{"2.5|1|medium|NULL"});
    EXPECT_EQ(is_now("flashcards", "created_at"), 1);
    EXPECT_EQ(is_now("quiz_attempts", "attempted_at"), 1);
    EXPECT_EQ(is_now("conversation_analytics", "created_at"), 1);
    EXPECT_EQ(is_now("search_history", "created_at"), 1);
    EXPECT_EQ(query_rows(c(), "SELECT is_pinned, is_favorite FROM search_history"), std::vector<std::string>{"0|0"});
    // Nothing in this test writes to search_synonyms, so the two rows come from the migrations
    // themselves. Descending order puts "sorting" before "search".
    EXPECT_EQ(query_rows(c(), "SELECT * FROM search_synonyms ORDER BY term DESC"),
              (std::vector<std::string>{"sorting|bubble sort, quick sort, merge sort, heap sort",
                                        "search|binary search, depth first, breadth first, DFS, BFS"}));

    // duration_ms is NOT NULL and has no default, so leaving it out must fail rather than store a
    // zero. message() is the text without the "Database error: " prefix that display() puts in
    // front.
    auto r = c().exec("INSERT INTO lectures (id, title) VALUES ('l2', 'T')");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "error returned from database: (code: 1299) NOT NULL constraint failed: lectures.duration_ms");
    // Without an open transaction each statement of the batch commits by itself. The first insert
    // therefore stays although the second fails, and the tag t1 is needed by the next step.
    r = c().exec("INSERT INTO tags VALUES ('t1', 'x'); INSERT INTO tags VALUES ('t2', 'x')");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name");
    // The primary key spans both columns, so the repeated pair is a duplicate and is skipped. OR
    // IGNORE covers uniqueness conflicts but not foreign keys, so l1 and t1 both have to exist for
    // this to succeed.
    exec(c(),
         "INSERT OR IGNORE INTO lecture_tags VALUES ('l1', 't1'); INSERT OR IGNORE INTO lecture_tags VALUES ('l1', "
         "'t1')");
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM lecture_tags"), 1);
}

// A lecture with a row in every table that hangs off it.
const char* kLectureWithEverything =
    "INSERT INTO folders (id, name) VALUES ('f1', 'F');"
    "INSERT INTO lectures (id, title, duration_ms, folder_id) VALUES ('L', 'T', 0, 'f1');"
    "INSERT INTO lectures (id, title, duration_ms) VALUES ('other', 'O', 0);"
    "INSERT INTO tags VALUES ('t1', 'tag');"
    "INSERT INTO lecture_tags VALUES ('L', 't1');"
    "INSERT INTO transcripts (id, lecture_id, content) VALUES ('tr', 'L', 'c');"
    "INSERT INTO summaries (id, lecture_id, content) VALUES ('su', 'L', 'c');"
    "INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('sc', 'L', 'p', 0);"
    "INSERT INTO notes (id, lecture_id, content) VALUES ('no', 'L', 'c');"
    "INSERT INTO note_versions VALUES ('nv', 'no', 'c', 0);"
    "INSERT INTO bookmarks (id, lecture_id, timestamp_ms) VALUES ('bm', 'L', 0);"
    "INSERT INTO timeline_events VALUES ('te', 'L', 'slide_change', 0, 'x', 'sc');"
    "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) VALUES "
    "('ar', 'L', 'summary', '{}', 0, 'm');"
    "INSERT INTO collections (id, name, created_at, updated_at) VALUES ('co', 'C', 'x', 'x');"
    "INSERT INTO collection_lectures VALUES ('co', 'L', 'x');"
    "INSERT INTO lecture_skip_segments VALUES ('ss', 'L', 0, 1, 'essential', 'concept', NULL, 0);"
    "INSERT INTO auto_bookmarks VALUES ('ab', 'L', 0, 't', 'r', NULL, 'code', 0);"
    "INSERT INTO soundbites (id, lecture_id, title, start_ms, end_ms) VALUES ('sb', 'L', 't', 0, 1);"
    "INSERT INTO transcript_comments (id, lecture_id, timestamp_ms, text) VALUES ('tc', 'L', 0, 't');"
    "INSERT INTO flashcards (id, lecture_id, question, answer) VALUES ('fc', 'L', 'q', 'a');"
    "INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key) VALUES ('qz', 'L', 'mcq', 'medium', "
    "'q', 'a');"
    "INSERT INTO quiz_attempts (id, quiz_id, submitted_answer, is_correct) VALUES ('qa', 'qz', 'a', 1);"
    "INSERT INTO quiz_sessions (id, lecture_id, mode, started_at) VALUES ('qs', 'L', 'exam', 0);"
    "INSERT INTO chat_messages (id, lecture_id, role, content) VALUES ('cm', 'L', 'user', 'c');"
    "INSERT INTO conversations VALUES ('cv', 't', 'lecture', '{\"lecture\":\"L\"}', 0, 0, 0, 'gemini', 'm', 'x', 'x');"
    "INSERT INTO context_bundles VALUES ('cb', 's', 'q', 'c', 0, '[]', 'x', 'x');"
    "INSERT INTO messages VALUES ('ms', 'cv', 'assistant', 'c', 'cb', NULL, 'x');"
    "INSERT INTO message_references (id, message_id, lecture_id, ref_type) VALUES ('mr', 'ms', 'L', 'note');"
    "INSERT INTO embeddings VALUES ('em', 'note', 'no', 'L', x'00', 'm', 0);"
    "INSERT INTO knowledge_nodes (id, lecture_id, node_type, title, created_at) VALUES ('k1', 'L', 'concept', 't', 0);"
    "INSERT INTO knowledge_nodes (id, lecture_id, node_type, title, created_at) VALUES ('k2', 'L', 'concept', 't', 0);"
    "INSERT INTO knowledge_edges VALUES ('ke', 'L', 'k1', 'k2', 'r', 1);"
    "INSERT INTO visual_analyses (id, screenshot_id, lecture_id, visual_type, description) VALUES ('va', 'sc', 'L', "
    "'code', 'd');"
    "INSERT INTO cross_lecture_links VALUES ('cl1', 'other', 'L', NULL, NULL, 'prerequisite', 'e');"
    "INSERT INTO cross_lecture_links VALUES ('cl2', 'L', 'other', NULL, NULL, 'prerequisite', 'e');"
    "INSERT INTO study_sessions (lecture_id, updated_at) VALUES ('L', 0);"
    "INSERT INTO spaced_repetition_schedule (id, item_type, item_id, lecture_id, next_review_at, last_reviewed_at) "
    "VALUES ('sr', 'lecture', 'L', 'L', 0, 0);"
    "INSERT INTO learning_events (id, lecture_id, event_type, created_at) VALUES ('le', 'L', 'lecture_open', 0);"
    "INSERT INTO exam_question_predictions VALUES ('ep', 'L', 'q', 'likely', 'e', NULL, 0);"
    "INSERT INTO professor_insights VALUES ('pi', 'L', 0, 'repeated_5x', 'd', 0);"
    "INSERT INTO analysis_modules (id, lecture_id) VALUES ('am', 'L');"
    "INSERT INTO extracted_concepts (id, lecture_id, concept_type, title, description, source_screenshot_id) VALUES "
    "('ec', 'L', 'formula', 't', 'd', 'sc');"
    "INSERT INTO lecture_chapters (id, lecture_id, title, summary, start_timestamp) VALUES ('ch', 'L', 't', 's', 0);"
    "INSERT INTO conversation_analytics (id, lecture_id) VALUES ('ca', 'L');"
    "INSERT INTO recently_viewed VALUES ('L', 0);"
    "INSERT INTO ai_jobs (id, lecture_id, job_type, status, payload_json) VALUES ('j', 'L', 'lecture_intelligence', "
    "'pending', '{}');"
    "INSERT INTO vector_chunks VALUES ('vc', 'L', 't', '[]');"
    "INSERT INTO search_index (lecture_id, content, source_type) VALUES ('L', 'ocr words', 'ocr');";

TEST_F(SchemaTest, DeletingALectureTakesEverythingThatHangsOffIt) {
    exec(c(), kLectureWithEverything);
    // Every table that references lectures, found from the schema itself, holds a row of L.
    auto tables = query_rows(c(),
                             "SELECT DISTINCT m.name FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                             "WHERE m.type = 'table' AND f.\"table\" = 'lectures' ORDER BY 1");
    // The list is read from the schema and not written out here, so a new table that references
    // lectures is picked up at once and changes this count.
    EXPECT_EQ(tables.size(), 33u);
    // Counts the rows of a table that point at L through any of its keys to lectures.
    // cross_lecture_links has two such columns, so both are joined with OR, which finds the link
    // from L as well as the link to it.
    auto rows_of_l = [&](const std::string& t) {
        const auto cols =
            query_rows(c(), "SELECT \"from\" FROM pragma_foreign_key_list('" + t + "') WHERE \"table\" = 'lectures'");
        std::string where;
        for (const auto& col : cols) where += (where.empty() ? "" : " OR ") + col + " = 'L'";
        return query_int(c(), "SELECT count(*) FROM " + t + " WHERE " + where);
    };
    // Without this check the zeros after the delete could come from tables that were empty all
    // along. It also forces a new referencing table to get a row in kLectureWithEverything.
    for (const auto& t : tables) EXPECT_GT(rows_of_l(t), 0) << t;

    // The timeline event points at a screenshot of the same lecture through a NO ACTION key, yet
    // the delete succeeds. SQLite checks such keys when the statement ends, and by then the
    // cascade from the lecture has removed the event as well. A RESTRICT key would fail as soon as
    // the screenshot went.
    exec(c(), "DELETE FROM lectures WHERE id = 'L'");
    for (const auto& t : tables) EXPECT_EQ(rows_of_l(t), 0) << t;
    // note_versions and quiz_attempts have no key to lectures. They are reached in two steps,
    // through notes and through quizzes, so their being empty shows that the cascades chain.
    for (const char* t : {"note_versions", "quiz_attempts", "knowledge_edges"})
        EXPECT_EQ(query_int(c(), std::string("SELECT count(*) FROM ") + t), 0) << t;
    // Rows without a reference stay, as do conversations whose scope names the lecture.
    for (const char* t : {"ai_jobs", "vector_chunks", "conversations", "messages", "search_index"})
        EXPECT_EQ(query_int(c(), std::string("SELECT count(*) FROM ") + t), 1) << t;
    // The lecture named other survives, although it was linked with L in both directions: a
    // cascade runs from parent to child and takes the link rows, not the lecture at their far end.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM lectures"), 1);
}

TEST_F(SchemaTest, RestrictingKeysRefuseDeletesUntilTheChildrenAreGone) {
    exec(c(), kLectureWithEverything);
    // Adds a subfolder and rows in three tables that cascade from folder f1. Together with the
    // lecture in f1, that gives the folder some children that block its delete and others that
    // merely go with it.
    exec(c(),
         "INSERT INTO folders (id, name, parent_id) VALUES ('f2', 'child', 'f1');"
         "INSERT INTO folder_tags VALUES ('f1', 't1');"
         "INSERT INTO folder_notes (id, folder_id, body_md, created_at, updated_at) VALUES ('fn', 'f1', 'b', 'x', 'x');"
         "INSERT INTO folder_statistics_cache (folder_id, computed_at) VALUES ('f1', 'x');");
    // The blockers are NO ACTION keys. Folder f1 is held by its subfolder f2 and by lecture L,
    // screenshot sc by the timeline event, and context bundle cb by the message that used it.
    // knowledge_nodes can hold a screenshot in the same way, so its rows are cleared too, although
    // the ones set up here name none.
    struct Case {
        const char* refused;  // fails with the foreign-key error and changes nothing
        const char* fix;      // after which the same delete goes through
    } cases[] = {
        {"DELETE FROM folders WHERE id = 'f1'",
         "DELETE FROM folders WHERE id = 'f2'; UPDATE lectures SET folder_id = NULL"},
        {"DELETE FROM screenshots WHERE id = 'sc'", "DELETE FROM timeline_events; DELETE FROM knowledge_nodes"},
        {"DELETE FROM context_bundles WHERE id = 'cb'", "DELETE FROM messages"},
    };
    // The cases share one database and build on each other, so the checks after the loop see the
    // effect of all three.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.refused);
        auto r = c().exec(k.refused);
        ASSERT_FALSE(r.ok());
        // SQLite undoes a failed statement as a whole, including rows its cascades had already
        // removed. The folder's tags, notes and statistics are therefore still there after the
        // refusal.
        EXPECT_EQ(r.error().message(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
        exec(c(), k.fix);
        // The very same delete is run again, so the children removed or detached by the fix are
        // the only difference between refusal and success. exec records a test failure if it does
        // not go through.
        exec(c(), k.refused);
    }
    // What went with them.
    for (const char* t :
         {"folder_tags", "folder_notes", "folder_statistics_cache", "visual_analyses", "message_references"})
        EXPECT_EQ(query_int(c(), std::string("SELECT count(*) FROM ") + t), 0) << t;
    // This key is SET NULL: the concept outlives its screenshot and merely loses the reference,
    // whereas the visual analysis of the same screenshot is deleted with it.
    EXPECT_EQ(query_rows(c(), "SELECT source_screenshot_id FROM extracted_concepts"), std::vector<std::string>{"NULL"});

    // Checks three cascades that do not start from a lecture: from tags to lecture_tags, from
    // collections to collection_lectures, and from notes to note_versions. Lecture L itself still
    // exists, so the rows can have gone only through these parents.
    exec(c(),
         "DELETE FROM knowledge_nodes WHERE 0;"  // (already gone above)
         "DELETE FROM tags; DELETE FROM collections; DELETE FROM notes");
    for (const char* t : {"lecture_tags", "collection_lectures", "note_versions"})
        EXPECT_EQ(query_int(c(), std::string("SELECT count(*) FROM ") + t), 0) << t;
}

TEST_F(SchemaTest, DeletingAKnowledgeNodeTakesItsEdgesAndLinks) {
    exec(c(), kLectureWithEverything);
    // Both links start with NULL node columns, which a foreign key ignores. Giving one of them a
    // node makes it depend on k1, while the other stays as the control.
    exec(c(), "UPDATE cross_lecture_links SET source_node_id = 'k1' WHERE id = 'cl2'");
    exec(c(), "DELETE FROM knowledge_nodes WHERE id = 'k1'");
    // The edge runs from k1 to k2, and losing one end is enough to remove it even though k2 is
    // still there.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM knowledge_edges"), 0);
    // Only cl2 named the deleted node. cl1 stays, since its lectures exist and its node columns
    // are NULL.
    EXPECT_EQ(query_rows(c(), "SELECT id FROM cross_lecture_links"), std::vector<std::string>{"cl1"});
}

// Migration 8 lifts every folder nested two or more levels deep to the top level.
TEST(SchemaMigrationTest, FoldersAreFlattenedToOneLevel) {
    test::TempDir dir;
    auto pool = db::Pool::open(dir / "x.sqlite");
    ASSERT_TRUE(pool.ok());
    // Stops after the first seven migrations, so that folders can be inserted in the state that
    // migration 8 will find.
    ASSERT_TRUE(db::run_migrations(**pool, db::migrations().subspan(0, 7)).ok());
    {
        // The inner block returns the connection to the pool before the pool is passed to
        // run_migrations again.
        auto c = *(*pool)->acquire();
        // Builds the chain A > B > C > D with E as a second child of A. That gives folders at
        // depth 0, 1, 2 and 3, so both sides of the limit are covered, and the one at depth 3
        // shows what happens below a folder that is itself moved.
        exec(*c,
             "INSERT INTO folders (id, name, parent_id) VALUES ('A', 'a', NULL), ('B', 'b', 'A'), ('C', 'c', 'B'), "
             "('D', 'd', 'C'), ('E', 'e', 'A')");
        EXPECT_EQ(query_int(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'folder_closure'"), 1);
    }
    // Called without a list, this brings the database from version 7 to the newest one. Migrations
    // already applied are not run again.
    auto r = db::run_migrations(**pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    auto c = *(*pool)->acquire();
    // B and E sit one level deep and keep A as parent. C was two levels deep and moves to the top.
    // D moves to the top too: it does not stay under C, although that would be one level deep
    // after C's move. The dash stands for no parent.
    EXPECT_EQ(query_rows(*c, "SELECT id, coalesce(parent_id, '-') FROM folders ORDER BY id"),
              (std::vector<std::string>{"A|-", "B|A", "C|-", "D|-", "E|A"}));
    EXPECT_EQ(query_int(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'folder_closure'"), 0);
    // Folders that predate the triggers are not indexed until the backfill or their next update.
    EXPECT_EQ(query_int(*c, "SELECT count(*) FROM search_index_meta WHERE entity_type = 'folder'"), 0);
}

// Migration 7 adds columns with an expression default, which SQLite allows only on an empty
// table: a database that already had folders before 7 cannot be upgraded (known and kept).
TEST(SchemaMigrationTest, LibraryV2NeedsAnEmptyFolderTable) {
    test::TempDir dir;
    auto pool = db::Pool::open(dir / "x.sqlite");
    ASSERT_TRUE(pool.ok());
    // With six migrations applied, migration 7 is the next to run and meets whatever rows folders
    // holds by then.
    ASSERT_TRUE(db::run_migrations(**pool, db::migrations().subspan(0, 6)).ok());
    // The connection is a temporary, so it goes back to the pool at the end of this statement and
    // is not held during the migration. A single folder row is enough to trigger the failure.
    exec(**(*pool)->acquire(), "INSERT INTO folders (id, name) VALUES ('A', 'a')");
    auto r = db::run_migrations(**pool);
    ASSERT_FALSE(r.ok());
    // The error names the migration that stopped and carries SQLite's own text behind it. The
    // fixture's databases pass the same migration because their folders table is still empty at
    // that point, so the row inserted above is what makes the difference.
    EXPECT_EQ(r.error().display(),
              "Migration error: while executing migration 7: error returned from database: "
              "(code: 1) Cannot add a column with non-constant default");
}

}  // namespace
}  // namespace lumora
