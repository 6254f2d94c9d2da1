/*
 * Checks the lookup that turns a command name into an index, and the answer a caller gets for a
 * name the lookup does not know. A hand-written table lists 225 names in groups, and all_names()
 * flattens it while comparing each group's stated count with the names it parsed. The first test
 * feeds that list to commands::command_index together with slightly altered spellings, and
 * collects the indexes to show that no two names share one. The second goes through a
 * CommandHarness and compares error texts. Adding or removing a command means changing the table,
 * its group's count and the literal totals together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "commands/dispatcher.hpp"
#include "support/command_harness.hpp"

namespace lumora {
namespace {

// The command names per owning subsystem, as the front end knows them.
struct Group {
    // Only labels the failure message in all_names(); no lookup result is compared with it.
    int subsystem;
    // Stated by hand, apart from the string, so that a name lost or fused by an edit shows up as a
    // mismatch in its own group.
    std::size_t count;
    // Names separated by blanks. The compiler joins neighbouring literals with nothing between
    // them, so each continued line must end in a blank: without the one after settings_update, the
    // next name would fuse into settings_updatestorage_backup_database and that group would count
    // 14 instead of 15.
    const char* names;
};
// The counts add up to the total the test expects: 6 + 15 + 33 + 11 + 9 + 29 + 36 + 37 + 16 + 21 +
// 12 = 225.
const Group kGroups[] = {
    {1, 6, "db_health_check logger_write open_file_path window_close window_maximize window_minimize"},
    {4, 15,
     "list_providers save_provider_config settings_get settings_get_provider_token settings_remove_provider_token "
     "settings_set_api_key settings_set_provider_token settings_test_provider_token settings_update "
     "storage_backup_database storage_change_location "
     "storage_delete_screenshot storage_delete_video storage_get_breakdown storage_get_layout"},
    {5, 33,
     "batch_assign_metadata batch_export batch_generate dashboard_summary delete_lecture_video get_undoable_action "
     "lecture_add_tag lecture_remove_tag lectures_delete lectures_duplicate lectures_empty_trash lectures_get "
     "lectures_hard_delete lectures_list lectures_list_trash lectures_merge lectures_restore lectures_update "
     "move_lectures note_versions_list note_versions_restore notes_get notes_update read_file_as_base64 "
     "screenshots_get summary_get tags_list timeline_add_bookmark timeline_get transcript_append transcript_get "
     "trim_video_by_timestamps undo_last_action"},
    {6, 11,
     "fetch_custom fetch_ical_feed fetch_url_with_auth google_auth_url is_extension_connected native_messaging_status save_keyframe "
     "save_video_chunk start_native_recording stop_native_recording trigger_extension_recording"},
    {9, 9,
     "analyze_video_scenes build_lecture_context extract_keyframes generate_lecture_intelligence "
     "generate_multimodal_summary get_lecture_intelligence get_processing_status run_ocr_on_keyframes "
     "summary_generate"},
    {10, 29,
     "ai_chat_send analyze_interview_live archive_conversation change_conversation_scope chat_teaching_mode "
     "confirm_live_decision create_conversation delete_conversation detect_decisions_live enhance_notes_live "
     "execute_agentic_action folder_chat_send get_conversation_history get_or_create_lecture_conversation "
     "global_ask_ai global_memory_chat_send grill_me_interaction list_conversations notes_ai_augment "
     "rename_conversation resolve_scope_lectures save_live_scratchpad send_global_memory_chat send_message "
     "send_tutor_action simulate_live_meeting start_scoped_chat toggle_conversation_favorite "
     "transcribe_live_audio_chunk"},
    {11, 36,
     "create_prompt delete_prompt flashcards_create flashcards_delete flashcards_due flashcards_generate "
     "flashcards_list flashcards_review flashcards_update generate_night_before_plan generate_one_page_cheat_sheet "
     "get_ai_study_coach_suggestions get_auto_bookmarks get_daily_learning_plan get_learning_analytics "
     "get_lecture_skip_segments get_session_state get_spaced_repetition_queue get_study_action_status list_prompts "
     "match_assignment_helper ocr_enqueue ocr_status predict_exam_questions quiz_generate quiz_list "
     "quiz_sessions_complete quiz_sessions_create quiz_sessions_list record_quiz_attempt reset_learning_history "
     "review_spaced_repetition_item run_study_action save_session_state toggle_prompt_favorite update_prompt"},
    {12, 37,
     "add_lectures_to_collection archive_folder create_collection create_folder create_folder_note "
     "create_workspace_note delete_collection delete_folder_note delete_folder_permanently delete_workspace_note "
     "duplicate_folder folders_list get_folder_dashboard get_folder_notes get_folder_tree get_workspace_notes "
     "list_collections lock_folder move_folder recompute_folder_statistics remove_folder_lock "
     "remove_lectures_from_all_collections remove_lectures_from_collection rename_folder reorder_folders "
     "restore_folder set_archived set_favorite set_folder_favorite set_folder_pinned set_pinned "
     "suggest_folders_for_lecture trash_folder unlock_folder update_folder update_folder_note update_workspace_note"},
    {13, 16,
     "clear_search_history folder_search get_index_status get_search_suggestions list_search_history pin_search "
     "rebuild_search_index "
     "recently_viewed_add recently_viewed_list record_search_history search_library search_query seed_stress_data "
     "semantic_search summarize_search_results universal_search"},
    {14, 21,
     "analyze_conversation artifacts_get artifacts_list artifacts_regenerate compare_lectures detect_patterns "
     "generate_highlight_reel generate_knowledge_graph generate_podcast_script generate_pre_meeting_brief "
     "get_all_action_items get_cross_lecture_insights lecture_intelligence_generate soundbites_create "
     "soundbites_delete soundbites_list transcript_comments_add transcript_comments_delete transcript_comments_list "
     "translate_transcript update_action_item_status"},
    {15, 12,
     "execute_integration export_folder_cram_sheet export_lecture folder_export folder_import generate_highlights_reel "
     "generate_magic_link_html push_task_to_notion push_to_composio save_pdf_base64 save_text_file "
     "sync_meeting_to_markdown"}};

// Keeps table order and does not drop duplicates; the caller finds those by comparing the list
// with a set.
std::vector<std::string> all_names() {
    std::vector<std::string> out;
    for (const auto& g : kGroups) {
        std::istringstream in(g.names);
        std::string n;
        std::size_t count = 0;
        // Extraction skips runs of blanks and never yields an empty string, so the test may take a
        // name's first character or cut off its last without a check.
        while (in >> n) {
            out.push_back(n);
            ++count;
        }
        // A fatal ASSERT cannot be used in a function that returns a value, so a wrong count is
        // reported here and the list is still returned.
        EXPECT_EQ(count, g.count) << "subsystem " << g.subsystem;
    }
    return out;
}

TEST(DispatcherTest, RecognisesExactlyTheCommandNames) {
    const auto names = all_names();
    ASSERT_EQ(names.size(), 225u);
    // A name listed twice could still pass the size check above if another were missing, but it
    // would shrink the set.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 225u);
    EXPECT_EQ(sig::kCommandCount, 225u);
    std::set<std::size_t> indexes;
    for (const auto& n : names) {
        auto idx = commands::command_index(n);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(idx.has_value()) << n;
        indexes.insert(*idx);
        // Near misses: case, blanks, prefixes and extensions.
        std::string upper = n;
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        EXPECT_FALSE(commands::command_index(upper)) << upper;
        EXPECT_FALSE(commands::command_index(n + " ")) << n;
        EXPECT_FALSE(commands::command_index(" " + n)) << n;
        // This check and the next limit future names: if both create_folder and create_folders
        // existed, cutting the last letter of one and adding "s" to the other would each find a
        // real command.
        EXPECT_FALSE(commands::command_index(n.substr(0, n.size() - 1))) << n;
        EXPECT_FALSE(commands::command_index(n + "s")) << n;
    }
    // Two names sharing an index would leave fewer than 225 entries here although every single
    // lookup had succeeded.
    EXPECT_EQ(indexes.size(), 225u);
    // Several lengths sit right beside real ones: 8 is one short of notes_get (9), 33 and 35
    // enclose get_or_create_lecture_conversation (34), and 35 and 37 enclose
    // remove_lectures_from_all_collections (36).
    for (std::size_t len : {0u, 1u, 8u, 32u, 33u, 35u, 37u, 100u})
        EXPECT_FALSE(commands::command_index(std::string(len, 'a'))) << len;
    EXPECT_TRUE(commands::command_index("remove_lectures_from_all_collections"));
    EXPECT_TRUE(commands::command_index("get_or_create_lecture_conversation"));
}

// The name goes into the message neither trimmed nor changed in case, so the trailing blank in the
// first case and the empty name in the last both give two blanks before "not found".
TEST(DispatcherTest, UnknownNamesAreAnsweredWithTheNameAsSent) {
    test::CommandHarness h;
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"settings_get ", "Command settings_get  not found"},
        {"Settings_get", "Command Settings_get not found"},
        {"", "Command  not found"},
    };
    for (const auto& c : cases) {
        auto a = h.invoke(c.name);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error_text(), c.text);
    }
}

}  // namespace
}  // namespace lumora
