// The signature of every command: its name and its arguments (keys in declaration order,
// with their types). This table is the one list of command names; the dispatcher binds a
// body to each entry. `State`, `App`/`AppHandle` and `Capture` mark arguments the shell
// injects (the database state, the application handle, the capture state); every other
// argument is read from the call's argument object under its key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/value.hpp"
#include "types/args/chat.hpp"
#include "types/args/export.hpp"
#include "types/args/folders.hpp"
#include "types/args/library.hpp"
#include "types/args/search.hpp"
#include "types/args/secret_text.hpp"
#include "types/args/settings.hpp"
#include "types/args/study.hpp"

namespace lumora::sig {

// Injected arguments.
struct State {};    // DbState
// An empty tag that marks where the handle goes in a type list; it holds no handle itself. Its key
// is not the same everywhere: dashboard_summary and native_messaging_status call it appHandle,
// other entries app. Whatever recognises an injected argument therefore has to go by this type and
// not by the key.
struct App {};      // the application handle
struct Capture {};  // CaptureState

// Types and keys pair by position: keys[i] names the argument whose type is element i of `args`.
// The struct is an aggregate, so an entry is a compile-time constant made with braces, and its
// argument types are part of its own type. Two commands with the same type list share one Sig type
// and differ in their values alone.
template <class... A>
struct Sig {
    // Written by hand beside the variable's identifier, and nothing in this table ties the two
    // together, so renaming a command means changing both. This is also the text that take_arg
    // puts into its errors when it is passed as `cmd`.
    std::string_view name;
    // The length comes from the type list, so one key too many does not compile. One key too few
    // does compile: the last element is then a default string_view, and the last argument is left
    // without a name.
    std::array<std::string_view, sizeof...(A)> keys;
    using args = std::tuple<A...>;
    // Injected arguments count too: settings_update has arity 2, although `input` is the one
    // argument read from the call.
    static constexpr std::size_t arity = sizeof...(A);
};

// --- Application core and shell (6) ------------------------------------------
inline constexpr Sig<App> db_health_check{"db_health_check", {"app"}};
// The handle comes second here and first in open_file_path. The place of injected arguments
// differs between commands, so take it from the entry and do not assume that they lead.
inline constexpr Sig<args::LogInput, App> logger_write{"logger_write", {"input", "app"}};
// A string argument has no default. A call without it fails with: invalid args `path` for command
// `open_file_path`: command open_file_path missing required key path. An empty text counts as
// given and passes the decoding.
inline constexpr Sig<App, std::string> open_file_path{"open_file_path", {"app", "path"}};
// With injected arguments alone there is no key to read, so what the call sends along has no part
// in reading the arguments of this entry or of the next two.
inline constexpr Sig<App> window_close{"window_close", {"app"}};
inline constexpr Sig<App> window_maximize{"window_maximize", {"app"}};
inline constexpr Sig<App> window_minimize{"window_minimize", {"app"}};

// --- Settings, provider configuration and storage (15) ------------------------
inline constexpr Sig<App> list_providers{"list_providers", {"app"}};
// The record marks apiKey as secret, and take_arg then treats the whole record with care: a
// failure in any field is described from a copy whose strings are blanked. If `enabled` arrives as
// the text "yes", the error therefore speaks of <redacted> and not of "yes", although that field
// is no secret.
inline constexpr Sig<App, args::SaveProviderConfigPayload> save_provider_config{"save_provider_config",
                                                                                {"app", "payload"}};
inline constexpr Sig<State> settings_get{"settings_get", {"state"}};
// The argument key is `input`, and the provider's id sits one level below it under the snake_case
// key provider_id, unlike the camelCase argument keys used elsewhere in this table.
inline constexpr Sig<args::ProviderIdInput, State> settings_get_provider_token{"settings_get_provider_token",
                                                                               {"input", "state"}};
inline constexpr Sig<args::ProviderIdInput, State> settings_remove_provider_token{"settings_remove_provider_token",
                                                                                  {"input", "state"}};
// A key sent as the number 12345 is not covered by the blanking of strings. The error first reads
// integer `12345`, and redact_scalars then turns it into integer `<redacted>`.
inline constexpr Sig<args::ApiKeyInput, State> settings_set_api_key{"settings_set_api_key", {"input", "state"}};
inline constexpr Sig<args::ProviderTokenInput, State> settings_set_provider_token{"settings_set_provider_token",
                                                                                  {"input", "state"}};
// The record has the same two keys as the one of settings_set_provider_token, but here the token
// is optional. An object with provider_id alone decodes for this command and fails for the other.
inline constexpr Sig<args::ProviderTestInput, State> settings_test_provider_token{"settings_test_provider_token",
                                                                                  {"input", "state"}};
// The record's fields are optional one by one, so an empty object under `input` decodes to a
// record with nothing set. That is different from leaving out `input` itself, which is a required
// argument.
inline constexpr Sig<args::UpdateSettingsInput, State> settings_update{"settings_update", {"input", "state"}};
// The path travels inside a record, so a wrong type for destinationPath is reported as invalid
// args for `input`; the key in the opening words of an error is the argument's, not the field's.
inline constexpr Sig<App, args::BackupDatabaseInput, State> storage_backup_database{"storage_backup_database",
                                                                                    {"app", "input", "state"}};
inline constexpr Sig<App, args::ChangeLocationInput, State> storage_change_location{"storage_change_location",
                                                                                    {"app", "input", "state"}};
// The id is a bare string beside the injected arguments, so the argument object is {"id": "..."}
// without an `input` record around it.
inline constexpr Sig<App, std::string, State> storage_delete_screenshot{"storage_delete_screenshot",
                                                                        {"app", "id", "state"}};
inline constexpr Sig<App, std::string, State> storage_delete_video{"storage_delete_video", {"app", "id", "state"}};
inline constexpr Sig<App, State> storage_get_breakdown{"storage_get_breakdown", {"app", "state"}};
inline constexpr Sig<App, State> storage_get_layout{"storage_get_layout", {"app", "state"}};

// --- Lecture library (33) -----------------------------------------------------
inline constexpr Sig<State, args::BatchMetadataInput> batch_assign_metadata{"batch_assign_metadata",
                                                                            {"state", "input"}};
// `format` is plain text, so decoding accepts any word and the choice of formats is left to the
// body. `include` is strict: its eight flags have to be present, and leaving out `timeline` is an
// error, not a false.
inline constexpr Sig<State, std::vector<std::string>, std::string, args::ExportIncludeOptions> batch_export{
    "batch_export", {"state", "lectureIds", "format", "include"}};
// The kinds are spelled Summary, Flashcards and Quiz here. run_study_action spells its kinds with
// a small first letter and has one more, so a text taken from one command does not fit the other.
inline constexpr Sig<State, std::vector<std::string>, args::GenerationKind> batch_generate{
    "batch_generate", {"state", "lectureIds", "kind"}};
inline constexpr Sig<State, App> dashboard_summary{"dashboard_summary", {"state", "appHandle"}};
// Takes the same three types as storage_delete_video, but with State before the id. The two
// entries therefore have different Sig types, and their argument tuples cannot stand in for each
// other.
inline constexpr Sig<App, State, std::string> delete_lecture_video{"delete_lecture_video", {"app", "state", "id"}};
inline constexpr Sig<State> get_undoable_action{"get_undoable_action", {"state"}};
inline constexpr Sig<State, std::string, std::string> lecture_add_tag{"lecture_add_tag",
                                                                      {"state", "lectureId", "tagName"}};
inline constexpr Sig<State, std::string, std::string> lecture_remove_tag{"lecture_remove_tag",
                                                                         {"state", "lectureId", "tagName"}};
// The ids come as a list even for a single lecture: {"ids": ["a"]}. An empty list decodes as well
// and reaches the body as a vector of length 0, and the same id given twice stays in it twice.
inline constexpr Sig<State, std::vector<std::string>> lectures_delete{"lectures_delete", {"state", "ids"}};
inline constexpr Sig<State, std::string> lectures_duplicate{"lectures_duplicate", {"state", "id"}};
inline constexpr Sig<State> lectures_empty_trash{"lectures_empty_trash", {"state"}};
inline constexpr Sig<State, std::string> lectures_get{"lectures_get", {"state", "id"}};
inline constexpr Sig<State, std::vector<std::string>> lectures_hard_delete{"lectures_hard_delete", {"state", "ids"}};
// The filter is JSON carried inside a JSON string, not an object. Reading the argument just checks
// that it is text or none; its content is parsed later, by lecture_filter, so a broken filter does
// not fail the call at this point.
inline constexpr Sig<State, std::optional<std::string>> lectures_list{"lectures_list", {"state", "filterJson"}};
inline constexpr Sig<State> lectures_list_trash{"lectures_list_trash", {"state"}};
// Both ids have the same type, so nothing but the order of the keys tells the primary from the
// secondary. Swapping the two names here would still compile and would silently exchange their
// roles. The same holds for the other entries with neighbouring strings.
inline constexpr Sig<State, std::string, std::string> lectures_merge{"lectures_merge",
                                                                     {"state", "primaryId", "secondaryId"}};
inline constexpr Sig<State, std::vector<std::string>> lectures_restore{"lectures_restore", {"state", "ids"}};
// The lecture's id is a field of the record, so it is sent inside `input`. An optional flag in
// there has three states, which the body must keep apart: not given, false and true.
inline constexpr Sig<State, args::UpdateLectureInput> lectures_update{"lectures_update", {"state", "input"}};
// A missing targetFolderId and a null one both arrive as none. An empty text does not: it is a
// given value of length 0. Mind the contrast with lectures_update, where the empty folderId is the
// way to say no folder.
inline constexpr Sig<State, std::vector<std::string>, std::optional<std::string>> move_lectures{
    "move_lectures", {"state", "lectureIds", "targetFolderId"}};
inline constexpr Sig<State, std::string> note_versions_list{"note_versions_list", {"state", "lectureId"}};
// versionId stands before lectureId, while notes_update puts the lecture first. The page may send
// its keys in any order, since they are looked up by name, but on the C++ side the position
// decides which string is which.
inline constexpr Sig<State, std::string, std::string> note_versions_restore{"note_versions_restore",
                                                                            {"state", "versionId", "lectureId"}};
inline constexpr Sig<State, std::string> notes_get{"notes_get", {"state", "lectureId"}};
inline constexpr Sig<State, std::string, std::string> notes_update{"notes_update", {"state", "lectureId", "content"}};
inline constexpr Sig<App, std::string> read_file_as_base64{"read_file_as_base64", {"app", "path"}};
inline constexpr Sig<State, std::string> screenshots_get{"screenshots_get", {"state", "lectureId"}};
inline constexpr Sig<State, std::string> summary_get{"summary_get", {"state", "lectureId"}};
inline constexpr Sig<State> tags_list{"tags_list", {"state"}};
// The time is in milliseconds, so 90000 stands for one minute and a half. The type is signed: a
// negative time decodes and reaches the body, as does one past the end of the lecture.
inline constexpr Sig<State, std::string, std::int64_t, std::string> timeline_add_bookmark{
    "timeline_add_bookmark", {"state", "lectureId", "timestampMs", "label"}};
inline constexpr Sig<State, std::string> timeline_get{"timeline_get", {"state", "lectureId"}};
inline constexpr Sig<State, std::string, std::string> transcript_append{"transcript_append",
                                                                        {"state", "lectureId", "text"}};
inline constexpr Sig<State, std::string> transcript_get{"transcript_get", {"state", "lectureId"}};
// The argument keys are camelCase, but each span inside excludeSegments uses start_ms and end_ms.
// The list says what to leave out, not what to keep: {"start_ms": 5000, "end_ms": 8000} names
// three seconds to remove. An empty list decodes too.
inline constexpr Sig<App, State, std::string, std::vector<args::TrimSegment>> trim_video_by_timestamps{
    "trim_video_by_timestamps", {"app", "state", "lectureId", "excludeSegments"}};
inline constexpr Sig<State> undo_last_action{"undo_last_action", {"state"}};

// --- Capture and browser-extension bridge (11) --------------------------------
inline constexpr Sig<std::string, args::FetchOptions> fetch_custom{"fetch_custom", {"url", "options"}};
// Neither State nor App is listed, so the signature hands the body nothing but the address.
inline constexpr Sig<std::string> fetch_ical_feed{"fetch_ical_feed", {"url"}};
// Without a token the argument is none, whether its key is absent or null. That leniency covers
// JSON calls alone: take_arg refuses a call that carries raw bytes before it looks at whether the
// argument is optional.
inline constexpr Sig<std::string, std::optional<std::string>> fetch_url_with_auth{"fetch_url_with_auth",
                                                                                  {"url", "token"}};
// The Google authorization address ("signin" or "calendar") with a fresh state and PKCE challenge.
inline constexpr Sig<std::string> google_auth_url{"google_auth_url", {"purpose"}};
// An empty type list gives a `keys` array of length 0, an `args` of std::tuple<> and arity 0. Code
// that walks the arguments of an entry has to cope with this case, which
// trigger_extension_recording shares.
inline constexpr Sig<> is_extension_connected{"is_extension_connected", {}};
inline constexpr Sig<App> native_messaging_status{"native_messaging_status", {"appHandle"}};
// The record's timestampMs is unsigned, unlike the signed one of timeline_add_bookmark. A value
// such as 9223372036854775808 fits here but not there, so it cannot simply be passed on as a
// signed time.
inline constexpr Sig<App, args::SaveKeyframeInput, State> save_keyframe{"save_keyframe", {"app", "input", "state"}};
// The record holds a lecture id and the data but no index or offset. The place of a piece in the
// recording can therefore be told just from the order in which the calls are handled.
inline constexpr Sig<App, args::SaveChunkInput> save_video_chunk{"save_video_chunk", {"app", "input"}};
// The output path may be absent or null, so an empty argument object is a complete call.
inline constexpr Sig<App, std::optional<std::string>> start_native_recording{"start_native_recording",
                                                                             {"app", "outputPath"}};
// Takes neither an id nor a path, so the call itself cannot say which recording is meant.
inline constexpr Sig<App> stop_native_recording{"stop_native_recording", {"app"}};
inline constexpr Sig<> trigger_extension_recording{"trigger_extension_recording", {}};

// --- Lecture intelligence pipeline and job queue (9) -------------------------
inline constexpr Sig<std::string, State> analyze_video_scenes{"analyze_video_scenes", {"lectureId", "state"}};
inline constexpr Sig<std::string, State> build_lecture_context{"build_lecture_context", {"lectureId", "state"}};
inline constexpr Sig<std::string, State> extract_keyframes{"extract_keyframes", {"lectureId", "state"}};
// `force` is required: a call without it fails and is not read as false. Do not confuse this entry
// with lecture_intelligence_generate, which has neither the flag nor State; both names are in the
// table.
inline constexpr Sig<std::string, bool, App, State> generate_lecture_intelligence{
    "generate_lecture_intelligence", {"lectureId", "force", "app", "state"}};
// The prompt and the system instruction are separate required texts. The body is given the
// application handle but no State, unlike that of summary_generate.
inline constexpr Sig<std::string, std::string, std::string, App> generate_multimodal_summary{
    "generate_multimodal_summary", {"lectureId", "prompt", "systemInstruction", "app"}};
inline constexpr Sig<std::string, State> get_lecture_intelligence{"get_lecture_intelligence", {"lectureId", "state"}};
inline constexpr Sig<std::string, State> get_processing_status{"get_processing_status", {"lectureId", "state"}};
inline constexpr Sig<std::string, State> run_ocr_on_keyframes{"run_ocr_on_keyframes", {"lectureId", "state"}};
// The transcript comes with the call and is not just implied by the lecture id. Decoding does not
// compare the two, so an empty text, or one that belongs to another lecture, reaches the body
// unremarked.
inline constexpr Sig<std::string, std::string, App, State> summary_generate{
    "summary_generate", {"lectureId", "transcript", "app", "state"}};

// --- AI chat, tutoring and live co-pilot (29) ---------------------------------
inline constexpr Sig<args::AiChatInput, App, State> ai_chat_send{"ai_chat_send", {"input", "app", "state"}};
inline constexpr Sig<args::AnalyzeInterviewInput, App> analyze_interview_live{"analyze_interview_live",
                                                                              {"input", "app"}};
// There is no flag, so a call cannot ask for the opposite direction as it can with archive_folder
// and its `archived`.
inline constexpr Sig<std::string, State> archive_conversation{"archive_conversation", {"id", "state"}};
inline constexpr Sig<std::string, args::ChatScope, State> change_conversation_scope{"change_conversation_scope",
                                                                                    {"id", "scope", "state"}};
// `persona` is plain text and not an enumeration, so a misspelled name passes the decoding, and
// just the body can notice it.
inline constexpr Sig<std::string, std::string, std::string, State> chat_teaching_mode{
    "chat_teaching_mode", {"lectureId", "prompt", "persona", "state"}};
inline constexpr Sig<args::ConfirmDecisionInput, State> confirm_live_decision{"confirm_live_decision",
                                                                              {"input", "state"}};
// The scope has to be given, the title need not be. rename_conversation, by contrast, requires its
// title, so none is possible at creation alone.
inline constexpr Sig<args::ChatScope, std::optional<std::string>, State> create_conversation{
    "create_conversation", {"scope", "title", "state"}};
inline constexpr Sig<std::string, State> delete_conversation{"delete_conversation", {"id", "state"}};
inline constexpr Sig<args::DetectDecisionInput, App> detect_decisions_live{"detect_decisions_live", {"input", "app"}};
inline constexpr Sig<args::EnhanceNotesInput, App> enhance_notes_live{"enhance_notes_live", {"input", "app"}};
inline constexpr Sig<std::string, std::string, App, State> execute_agentic_action{"execute_agentic_action",
                                                                                  {"task", "context", "app", "state"}};
inline constexpr Sig<args::FolderChatInput, App, State> folder_chat_send{"folder_chat_send", {"input", "app", "state"}};
inline constexpr Sig<std::string, State> get_conversation_history{"get_conversation_history",
                                                                  {"conversationId", "state"}};
inline constexpr Sig<std::string, State> get_or_create_lecture_conversation{"get_or_create_lecture_conversation",
                                                                            {"lectureId", "state"}};
inline constexpr Sig<std::string, App, State> global_ask_ai{"global_ask_ai", {"query", "app", "state"}};
inline constexpr Sig<args::GlobalMemoryChatInput, App, State> global_memory_chat_send{"global_memory_chat_send",
                                                                                      {"input", "app", "state"}};
// `history` is a list of typed messages: a single malformed one makes the whole argument fail
// before the body runs. The similar list of send_global_memory_chat is not checked in this way.
inline constexpr Sig<std::string, std::string, std::vector<args::ChatMessage>, App> grill_me_interaction{
    "grill_me_interaction", {"lectureId", "userMessage", "history", "app"}};
inline constexpr Sig<args::ConversationFilter, State> list_conversations{"list_conversations", {"filter", "state"}};
inline constexpr Sig<std::string, std::string, App> notes_ai_augment{"notes_ai_augment",
                                                                     {"lectureId", "userDraft", "app"}};
inline constexpr Sig<std::string, std::string, State> rename_conversation{"rename_conversation",
                                                                          {"id", "title", "state"}};
inline constexpr Sig<args::ChatScope, App> resolve_scope_lectures{"resolve_scope_lectures", {"scope", "app"}};
inline constexpr Sig<args::SaveLiveScratchpadInput, State> save_live_scratchpad{"save_live_scratchpad",
                                                                                {"input", "state"}};
// The items of `history` are raw JSON values, so any shape gets through and the body has to
// examine each one before using it. None and empty stay apart: null or a missing key gives no
// list, while [] gives a list of length 0.
inline constexpr Sig<std::string, std::optional<std::vector<json::Value>>, App, State> send_global_memory_chat{
    "send_global_memory_chat", {"prompt", "history", "app", "state"}};
inline constexpr Sig<std::string, std::string, App> send_message{"send_message", {"conversationId", "content", "app"}};
inline constexpr Sig<args::TutorActionInput, App> send_tutor_action{"send_tutor_action", {"input", "app"}};
inline constexpr Sig<App> simulate_live_meeting{"simulate_live_meeting", {"app"}};
// Here `scope` is a ChatScopeKind with the lectures listed beside it. In create_conversation and
// run_study_action the same key holds a ChatScope, so look at the type and not at the key when
// copying a call.
inline constexpr Sig<args::ChatScopeKind, std::vector<std::string>, App> start_scoped_chat{
    "start_scoped_chat", {"scope", "lectureIds", "app"}};
// Sends the id alone, so the wanted result is not part of the call. toggle_prompt_favorite has a
// similar name but is told the new value in `favorite`; the two cannot be called alike.
inline constexpr Sig<std::string, State> toggle_conversation_favorite{"toggle_conversation_favorite", {"id", "state"}};
inline constexpr Sig<args::TranscribeAudioChunkInput, App> transcribe_live_audio_chunk{"transcribe_live_audio_chunk",
                                                                                       {"input", "app"}};

// --- Study tools and learning progress (36) -----------------------------------
inline constexpr Sig<args::CreatePromptInput, State> create_prompt{"create_prompt", {"input", "state"}};
inline constexpr Sig<std::string, State> delete_prompt{"delete_prompt", {"id", "state"}};
// The difficulty is required and is plain text, so decoding sets no limit on its words. State
// comes last here, as in the neighbouring study commands, and not first as in the library section.
inline constexpr Sig<std::string, std::string, std::string, std::string, State> flashcards_create{
    "flashcards_create", {"lectureId", "question", "answer", "difficulty", "state"}};
inline constexpr Sig<std::string, State> flashcards_delete{"flashcards_delete", {"id", "state"}};
// The lecture is optional here, while flashcards_list requires it. A call without lectureId is
// thus valid for this command and an error for that one.
inline constexpr Sig<std::optional<std::string>, State> flashcards_due{"flashcards_due", {"lectureId", "state"}};
inline constexpr Sig<std::string, std::string, State> flashcards_generate{"flashcards_generate",
                                                                          {"lectureId", "transcript", "state"}};
inline constexpr Sig<std::string, State> flashcards_list{"flashcards_list", {"lectureId", "state"}};
// An std::uint8_t holds 0 to 255, which is wider than a usual grading scale. The type alone does
// not confine the rating, so 200 is as acceptable to it as 3.
inline constexpr Sig<std::string, std::uint8_t, State> flashcards_review{"flashcards_review",
                                                                         {"id", "rating", "state"}};
// Both texts are required, so a caller that changes the question must send the answer again as
// well. This differs from update_prompt, where a field left out keeps its value. The difficulty
// given at creation is not among the arguments.
inline constexpr Sig<std::string, std::string, std::string, State> flashcards_update{
    "flashcards_update", {"id", "question", "answer", "state"}};
// The window is counted in minutes, so a full day is 1440. The type is unsigned and cannot hold a
// negative window, but 0 is possible.
inline constexpr Sig<std::uint32_t> generate_night_before_plan{"generate_night_before_plan", {"windowMinutes"}};
inline constexpr Sig<std::string> generate_one_page_cheat_sheet{"generate_one_page_cheat_sheet", {"lectureId"}};
inline constexpr Sig<State> get_ai_study_coach_suggestions{"get_ai_study_coach_suggestions", {"state"}};
// The duration is supplied by the caller, in milliseconds: one hour is 3600000. With no State in
// the list, the signature offers the body no database to compare it with. The type is signed, so
// zero and negative lengths can arrive; get_lecture_skip_segments takes the same pair.
inline constexpr Sig<std::string, std::int64_t> get_auto_bookmarks{"get_auto_bookmarks", {"lectureId", "durationMs"}};
inline constexpr Sig<State> get_daily_learning_plan{"get_daily_learning_plan", {"state"}};
inline constexpr Sig<State> get_learning_analytics{"get_learning_analytics", {"state"}};
inline constexpr Sig<std::string, std::int64_t> get_lecture_skip_segments{"get_lecture_skip_segments",
                                                                          {"lectureId", "durationMs"}};
inline constexpr Sig<std::string, State> get_session_state{"get_session_state", {"lectureId", "state"}};
inline constexpr Sig<State> get_spaced_repetition_queue{"get_spaced_repetition_queue", {"state"}};
inline constexpr Sig<std::string, App> get_study_action_status{"get_study_action_status", {"runId", "app"}};
inline constexpr Sig<State> list_prompts{"list_prompts", {"state"}};
inline constexpr Sig<std::string> match_assignment_helper{"match_assignment_helper", {"assignmentText"}};
inline constexpr Sig<std::string, std::string, State> ocr_enqueue{"ocr_enqueue", {"lectureId", "imagePath", "state"}};
inline constexpr Sig<std::string, State> ocr_status{"ocr_status", {"lectureId", "state"}};
inline constexpr Sig<std::string> predict_exam_questions{"predict_exam_questions", {"lectureId"}};
inline constexpr Sig<std::string, std::string, State> quiz_generate{"quiz_generate",
                                                                    {"lectureId", "transcript", "state"}};
inline constexpr Sig<std::string, State> quiz_list{"quiz_list", {"lectureId", "state"}};
// Each answer names its quiz by quizId, so the order of the list need not match that of the
// questions. Decoding accepts an empty list and also two answers with the same quizId.
inline constexpr Sig<std::string, std::vector<args::QuizAnswer>, State> quiz_sessions_complete{
    "quiz_sessions_complete", {"sessionId", "answers", "state"}};
// The limit is in seconds, unlike the millisecond times elsewhere in the table: 600 is ten
// minutes. None and 0 are different values, and the body has to keep them apart.
inline constexpr Sig<std::string, std::string, std::optional<std::int64_t>, State> quiz_sessions_create{
    "quiz_sessions_create", {"lectureId", "mode", "timeLimitSeconds", "state"}};
inline constexpr Sig<std::string, State> quiz_sessions_list{"quiz_sessions_list", {"lectureId", "state"}};
// The attempt is tied to a topic by its name, not to a quiz or a lecture by id, so the spelling of
// topicName decides which topic is meant.
inline constexpr Sig<std::string, bool, State> record_quiz_attempt{"record_quiz_attempt",
                                                                   {"topicName", "isCorrect", "state"}};
inline constexpr Sig<State> reset_learning_history{"reset_learning_history", {"state"}};
// The optional lectureId stands between required arguments. That works because each argument is
// looked up by key: leaving it out does not shift `rating` into its place. The rating has the same
// type as in flashcards_review.
inline constexpr Sig<std::string, std::string, std::optional<std::string>, std::uint8_t, State>
    review_spaced_repetition_item{"review_spaced_repetition_item",
                                  {"itemType", "itemId", "lectureId", "rating", "state"}};
// The page sends cheatSheet, while the stored form of that kind is cheat_sheet, made by
// stored_action_type. A text read back from a stored run therefore cannot be passed as `action`
// unchanged.
inline constexpr Sig<args::StudyActionType, args::ChatScope, App> run_study_action{"run_study_action",
                                                                                   {"action", "scope", "app"}};
// The record lies under `session`, not under `input` as in update_prompt. A call that sends it as
// `input` fails with a missing required key session.
inline constexpr Sig<args::SessionState, State> save_session_state{"save_session_state", {"session", "state"}};
inline constexpr Sig<std::string, bool, State> toggle_prompt_favorite{"toggle_prompt_favorite",
                                                                      {"id", "favorite", "state"}};
inline constexpr Sig<args::UpdatePromptInput, State> update_prompt{"update_prompt", {"input", "state"}};

// --- Folders, collections and workspace notes (37) ----------------------------
inline constexpr Sig<State, std::string, std::vector<std::string>> add_lectures_to_collection{
    "add_lectures_to_collection", {"state", "collectionId", "lectureIds"}};
// The wanted state is part of the call, so one command serves both archiving and its reversal, and
// repeating a call asks for the same state again.
inline constexpr Sig<State, std::string, bool> archive_folder{"archive_folder", {"state", "id", "archived"}};
inline constexpr Sig<State, args::CreateCollectionInput> create_collection{"create_collection", {"state", "input"}};
inline constexpr Sig<State, args::CreateFolderInput> create_folder{"create_folder", {"state", "input"}};
inline constexpr Sig<State, std::string, std::string, std::string> create_folder_note{
    "create_folder_note", {"state", "folderId", "kind", "title"}};
inline constexpr Sig<State, std::string, std::string> create_workspace_note{"create_workspace_note",
                                                                            {"state", "title", "content"}};
inline constexpr Sig<State, std::string> delete_collection{"delete_collection", {"state", "id"}};
inline constexpr Sig<State, std::string> delete_folder_note{"delete_folder_note", {"state", "id"}};
// Has the same Sig type as trash_folder and restore_folder. The compiler would accept a body bound
// to the wrong one of them, so check the name with care when changing these entries.
inline constexpr Sig<State, std::string> delete_folder_permanently{"delete_folder_permanently", {"state", "id"}};
inline constexpr Sig<State, std::string> delete_workspace_note{"delete_workspace_note", {"state", "id"}};
// `deep` has to be sent even when it is false; a missing flag is an error.
inline constexpr Sig<State, std::string, bool> duplicate_folder{"duplicate_folder", {"state", "id", "deep"}};
inline constexpr Sig<State> folders_list{"folders_list", {"state"}};
inline constexpr Sig<State, std::string> get_folder_dashboard{"get_folder_dashboard", {"state", "id"}};
inline constexpr Sig<State, std::string> get_folder_notes{"get_folder_notes", {"state", "folderId"}};
inline constexpr Sig<State> get_folder_tree{"get_folder_tree", {"state"}};
inline constexpr Sig<State> get_workspace_notes{"get_workspace_notes", {"state"}};
inline constexpr Sig<State> list_collections{"list_collections", {"state"}};
// SecretText is not a record, so take_arg sees no secret field and takes its ordinary path; the
// hiding is done by the type's own codec. A password sent as 1234 is reported as integer
// `<redacted>`. Changing the type to std::string, here or in remove_folder_lock and unlock_folder,
// would put the number into the error.
inline constexpr Sig<State, std::string, args::SecretText> lock_folder{"lock_folder", {"state", "id", "password"}};
// newParentId is none when it is null or absent, so a caller that forgets the key cannot be told
// from one that sends null on purpose.
inline constexpr Sig<State, std::string, std::optional<std::string>> move_folder{"move_folder",
                                                                                 {"state", "id", "newParentId"}};
inline constexpr Sig<State, std::string> recompute_folder_statistics{"recompute_folder_statistics", {"state", "id"}};
inline constexpr Sig<State, std::string, args::SecretText> remove_folder_lock{"remove_folder_lock",
                                                                              {"state", "id", "password"}};
// No collection is named, which sets this entry apart from remove_lectures_from_collection. They
// are two commands, so a forgotten collectionId there is an error and does not widen the removal
// to every collection.
inline constexpr Sig<State, std::vector<std::string>> remove_lectures_from_all_collections{
    "remove_lectures_from_all_collections", {"state", "lectureIds"}};
inline constexpr Sig<State, std::string, std::vector<std::string>> remove_lectures_from_collection{
    "remove_lectures_from_collection", {"state", "collectionId", "lectureIds"}};
inline constexpr Sig<State, std::string, std::string> rename_folder{"rename_folder", {"state", "id", "name"}};
// The vector keeps the order of the JSON array, and that order is the information this command
// exists to receive: ["b", "a"] and ["a", "b"] are different requests. Sorting or deduplicating
// the list on the way would lose it.
inline constexpr Sig<State, std::optional<std::string>, std::vector<std::string>> reorder_folders{
    "reorder_folders", {"state", "parentId", "orderedIds"}};
inline constexpr Sig<State, std::string> restore_folder{"restore_folder", {"state", "id"}};
// One flag applies to the whole list, as in set_favorite and set_pinned. Giving some lectures true
// and others false takes two calls.
inline constexpr Sig<State, std::vector<std::string>, bool> set_archived{"set_archived",
                                                                         {"state", "lectureIds", "archived"}};
inline constexpr Sig<State, std::vector<std::string>, bool> set_favorite{"set_favorite",
                                                                         {"state", "lectureIds", "favorite"}};
// The folder commands take a single `id`, where the lecture ones take a list under lectureIds.
inline constexpr Sig<State, std::string, bool> set_folder_favorite{"set_folder_favorite", {"state", "id", "favorite"}};
inline constexpr Sig<State, std::string, bool> set_folder_pinned{"set_folder_pinned", {"state", "id", "pinned"}};
inline constexpr Sig<State, std::vector<std::string>, bool> set_pinned{"set_pinned", {"state", "lectureIds", "pinned"}};
inline constexpr Sig<State, std::string> suggest_folders_for_lecture{"suggest_folders_for_lecture",
                                                                     {"state", "lectureId"}};
inline constexpr Sig<State, std::string> trash_folder{"trash_folder", {"state", "id"}};
inline constexpr Sig<State, std::string, args::SecretText> unlock_folder{"unlock_folder", {"state", "id", "password"}};
// The folder's id is an argument of its own beside the record, whereas lectures_update expects the
// id inside `input`.
inline constexpr Sig<State, std::string, args::UpdateFolderInput> update_folder{"update_folder",
                                                                                {"state", "id", "input"}};
// Both texts may be left out, so a call with the id alone is valid and carries no change. The
// text's key is bodyMd here, but `content` in update_workspace_note.
inline constexpr Sig<State, std::string, std::optional<std::string>, std::optional<std::string>> update_folder_note{
    "update_folder_note", {"state", "id", "title", "bodyMd"}};
// Four changes, each of them optional. For the tags, none and an empty list are different: without
// the key, or with null, no list is given, while [] gives a list without entries. isPinned
// likewise separates not given from false.
inline constexpr Sig<State, std::string, std::optional<std::string>, std::optional<std::string>, std::optional<bool>,
                     std::optional<std::vector<std::string>>>
    update_workspace_note{"update_workspace_note", {"state", "id", "title", "content", "isPinned", "tags"}};

// --- Search and indexing (16) -------------------------------------------------
inline constexpr Sig<std::optional<std::string>, State> clear_search_history{"clear_search_history",
                                                                             {"entryId", "state"}};
inline constexpr Sig<std::string, std::string, State> folder_search{"folder_search", {"folderId", "query", "state"}};
inline constexpr Sig<State> get_index_status{"get_index_status", {"state"}};
// `limit` is required and has no default in the signature. The type excludes negative numbers but
// lets through 0 and values up to 4294967295.
inline constexpr Sig<std::uint32_t, State> list_search_history{"list_search_history", {"limit", "state"}};
inline constexpr Sig<std::string, State> get_search_suggestions{"get_search_suggestions", {"partialQuery", "state"}};
// The search is identified by its text, unlike in clear_search_history, which takes an entry's id.
// `pinned` gives the wanted state, so the same command also unpins.
inline constexpr Sig<std::string, bool, State> pin_search{"pin_search", {"query", "pinned", "state"}};
inline constexpr Sig<State, bool> rebuild_search_index{"rebuild_search_index", {"state", "full"}};
inline constexpr Sig<State, std::string> recently_viewed_add{"recently_viewed_add", {"state", "lectureId"}};
inline constexpr Sig<State> recently_viewed_list{"recently_viewed_list", {"state"}};
// The number of hits is reported by the caller and not counted here. A search that found nothing
// is recorded with 0, which is a value like any other and not a missing one.
inline constexpr Sig<std::string, std::uint32_t, State> record_search_history{"record_search_history",
                                                                              {"query", "resultCount", "state"}};
// `filters` and `sort` must both be sent. An empty object is enough for the filters, because their
// three lists are optional, but the sort needs its `field` and its `descending`. The cursor may be
// left out.
inline constexpr Sig<std::string, args::LibraryFilters, args::SortSpec, std::optional<std::string>, std::uint32_t,
                     State>
    search_library{"search_library", {"query", "filters", "sort", "cursor", "limit", "state"}};
// `mode` is optional plain text: none when absent or null, and otherwise any word, as no
// enumeration limits it.
inline constexpr Sig<std::string, std::optional<std::string>, State> search_query{"search_query",
                                                                                  {"query", "mode", "state"}};
inline constexpr Sig<State> seed_stress_data{"seed_stress_data", {"state"}};
inline constexpr Sig<std::string, App, State> semantic_search{"semantic_search", {"query", "app", "state"}};
// The hits are sent back whole and not as ids. Each needs entityType, entityId, score and
// updatedAt; parentLectureId, title and bodySnippet may be absent. One incomplete hit makes the
// whole list fail.
inline constexpr Sig<std::string, std::vector<args::UniversalSearchResult>, App> summarize_search_results{
    "summarize_search_results", {"query", "results", "app"}};
// Shares the key names `filters` and `sort` with search_library, but not their types. The filters
// are a SearchFilters, and the sort is one word such as "newest" instead of a record. The limit
// also has another key, limitPerType.
inline constexpr Sig<State, std::string, args::SearchFilters, args::SearchSort, std::uint32_t,
                     std::optional<std::string>>
    universal_search{"universal_search", {"state", "query", "filters", "sort", "limitPerType", "cursor"}};

// --- Study materials and meeting artifacts (21) -------------------------------
inline constexpr Sig<std::string, App> analyze_conversation{"analyze_conversation", {"lectureId", "app"}};
// The lecture and the type of artifact together say which one is meant. The type is free text, and
// artifacts_regenerate takes the same pair in the same order.
inline constexpr Sig<std::string, std::string, State> artifacts_get{"artifacts_get",
                                                                    {"lectureId", "artifactType", "state"}};
inline constexpr Sig<std::string, State> artifacts_list{"artifacts_list", {"lectureId", "state"}};
inline constexpr Sig<std::string, std::string, State> artifacts_regenerate{"artifacts_regenerate",
                                                                           {"lectureId", "artifactType", "state"}};
// A comparison needs several lectures, but the type does not say so: a list with one id, or with
// none, decodes and reaches the body.
inline constexpr Sig<std::vector<std::string>, App> compare_lectures{"compare_lectures", {"lectureIds", "app"}};
inline constexpr Sig<args::ChatScope, App> detect_patterns{"detect_patterns", {"scope", "app"}};
// Differs by a single letter from generate_highlights_reel in the export section. That one also
// takes a list of segments and a destination; this one gets just the lecture. A slip in the name
// picks the other command, not an unknown one.
inline constexpr Sig<std::string, State, App> generate_highlight_reel{"generate_highlight_reel",
                                                                      {"lectureId", "state", "app"}};
inline constexpr Sig<State> generate_knowledge_graph{"generate_knowledge_graph", {"state"}};
inline constexpr Sig<std::string, State> generate_podcast_script{"generate_podcast_script", {"lectureId", "state"}};
inline constexpr Sig<std::vector<std::string>, std::string, App> generate_pre_meeting_brief{
    "generate_pre_meeting_brief", {"attendees", "meetingTitle", "app"}};
inline constexpr Sig<App> get_all_action_items{"get_all_action_items", {"app"}};
// Selects by the course label, a text, and not by a lecture id as its neighbours do.
inline constexpr Sig<std::string, State> get_cross_lecture_insights{"get_cross_lecture_insights",
                                                                    {"courseLabel", "state"}};
inline constexpr Sig<std::string, App> lecture_intelligence_generate{"lecture_intelligence_generate",
                                                                     {"lectureId", "app"}};
// Start and end are signed milliseconds next to each other: 30000 and 45000 mark fifteen seconds.
// Decoding does not compare them, so an end before the start passes, and exchanging the two keys
// here would compile.
inline constexpr Sig<std::string, std::string, std::int64_t, std::int64_t, std::string, std::string, App>
    soundbites_create{"soundbites_create",
                      {"lectureId", "title", "startMs", "endMs", "transcriptExcerpt", "color", "app"}};
inline constexpr Sig<std::string, App> soundbites_delete{"soundbites_delete", {"id", "app"}};
inline constexpr Sig<std::string, App> soundbites_list{"soundbites_list", {"lectureId", "app"}};
// timestampMs and blockIndex are neighbours of the same type but of different units, a time and a
// position, so their order in `keys` matters. The index is signed and can arrive as -1.
inline constexpr Sig<std::string, std::int64_t, std::int64_t, std::string, std::string, App> transcript_comments_add{
    "transcript_comments_add", {"lectureId", "timestampMs", "blockIndex", "text", "author", "app"}};
inline constexpr Sig<std::string, App> transcript_comments_delete{"transcript_comments_delete", {"id", "app"}};
inline constexpr Sig<std::string, App> transcript_comments_list{"transcript_comments_list", {"lectureId", "app"}};
inline constexpr Sig<std::string, std::string, App> translate_transcript{"translate_transcript",
                                                                         {"lectureId", "targetLanguage", "app"}};
// There is no id for an action item: it is addressed by its lecture and the text of the task. A
// caller therefore has to send that text along with the new status, which is free text too.
inline constexpr Sig<std::string, std::string, std::string, App> update_action_item_status{
    "update_action_item_status", {"lectureId", "task", "status", "app"}};

// --- Export and integrations (12) ---------------------------------------------
inline constexpr Sig<args::ExecuteIntegrationInput> execute_integration{"execute_integration", {"input"}};
inline constexpr Sig<std::string, std::string, State, App> export_folder_cram_sheet{
    "export_folder_cram_sheet", {"folderId", "dest", "state", "app"}};
// The lecture, the format and the destination are all required strings, and the two injected
// arguments follow them. folder_export has them the other way round, with State and App in front.
inline constexpr Sig<std::string, std::string, std::string, State, App> export_lecture{
    "export_lecture", {"lectureId", "format", "dest", "state", "app"}};
inline constexpr Sig<State, App, std::string, std::string, args::ExportOptions> folder_export{
    "folder_export", {"state", "app", "id", "dest", "options"}};
inline constexpr Sig<std::string, State, App> folder_import{"folder_import", {"src", "state", "app"}};
inline constexpr Sig<std::string, std::vector<args::HighlightSegment>, std::string, State, App>
    generate_highlights_reel{"generate_highlights_reel", {"lectureId", "segments", "dest", "state", "app"}};
// The destination is optional here, while export_lecture and export_folder_cram_sheet require
// theirs.
inline constexpr Sig<std::string, std::optional<std::string>, State, App> generate_magic_link_html{
    "generate_magic_link_html", {"lectureId", "dest", "state", "app"}};
inline constexpr Sig<args::PushNotionInput> push_task_to_notion{"push_task_to_notion", {"input"}};
inline constexpr Sig<args::PushToComposioInput, State> push_to_composio{"push_to_composio", {"input", "state"}};
// The content's key is base64Content, not `content` as in save_text_file. To the JSON reader it is
// a string like any other, so damaged Base64 is not caught while the arguments are read.
inline constexpr Sig<App, std::string, std::string> save_pdf_base64{"save_pdf_base64",
                                                                    {"app", "path", "base64Content"}};
inline constexpr Sig<App, std::string, std::string> save_text_file{"save_text_file", {"app", "path", "content"}};
inline constexpr Sig<std::string, State, App> sync_meeting_to_markdown{"sync_meeting_to_markdown",
                                                                       {"lectureId", "state", "app"}};

// Every command, grouped by owner.
inline constexpr auto all = std::tie(
    db_health_check, logger_write, open_file_path, window_close, window_maximize, window_minimize, list_providers,
    save_provider_config, settings_get, settings_get_provider_token, settings_remove_provider_token,
    settings_set_api_key, settings_set_provider_token, settings_test_provider_token, settings_update,
    storage_backup_database,
    storage_change_location, storage_delete_screenshot, storage_delete_video, storage_get_breakdown, storage_get_layout,
    batch_assign_metadata, batch_export, batch_generate, dashboard_summary, delete_lecture_video, get_undoable_action,
    lecture_add_tag, lecture_remove_tag, lectures_delete, lectures_duplicate, lectures_empty_trash, lectures_get,
    lectures_hard_delete, lectures_list, lectures_list_trash, lectures_merge, lectures_restore, lectures_update,
    move_lectures, note_versions_list, note_versions_restore, notes_get, notes_update, read_file_as_base64,
    screenshots_get, summary_get, tags_list, timeline_add_bookmark, timeline_get, transcript_append, transcript_get,
    trim_video_by_timestamps, undo_last_action, fetch_custom, fetch_ical_feed, fetch_url_with_auth,
    google_auth_url, is_extension_connected, native_messaging_status, save_keyframe, save_video_chunk,
    start_native_recording, stop_native_recording, trigger_extension_recording, analyze_video_scenes, build_lecture_context, extract_keyframes,
    generate_lecture_intelligence, generate_multimodal_summary, get_lecture_intelligence, get_processing_status,
    run_ocr_on_keyframes, summary_generate, ai_chat_send, analyze_interview_live, archive_conversation,
    change_conversation_scope, chat_teaching_mode, confirm_live_decision, create_conversation, delete_conversation,
    detect_decisions_live, enhance_notes_live, execute_agentic_action, folder_chat_send, get_conversation_history,
    get_or_create_lecture_conversation, global_ask_ai, global_memory_chat_send, grill_me_interaction,
    list_conversations, notes_ai_augment, rename_conversation, resolve_scope_lectures, save_live_scratchpad,
    send_global_memory_chat, send_message, send_tutor_action, simulate_live_meeting, start_scoped_chat,
    toggle_conversation_favorite, transcribe_live_audio_chunk, create_prompt, delete_prompt, flashcards_create,
    flashcards_delete, flashcards_due, flashcards_generate, flashcards_list, flashcards_review, flashcards_update,
    generate_night_before_plan, generate_one_page_cheat_sheet, get_ai_study_coach_suggestions, get_auto_bookmarks,
    get_daily_learning_plan, get_learning_analytics, get_lecture_skip_segments, get_session_state,
    get_spaced_repetition_queue, get_study_action_status, list_prompts, match_assignment_helper, ocr_enqueue,
    ocr_status, predict_exam_questions, quiz_generate, quiz_list, quiz_sessions_complete, quiz_sessions_create,
    quiz_sessions_list, record_quiz_attempt, reset_learning_history, review_spaced_repetition_item, run_study_action,
    save_session_state, toggle_prompt_favorite, update_prompt, add_lectures_to_collection, archive_folder,
    create_collection, create_folder, create_folder_note, create_workspace_note, delete_collection, delete_folder_note,
    delete_folder_permanently, delete_workspace_note, duplicate_folder, folders_list, get_folder_dashboard,
    get_folder_notes, get_folder_tree, get_workspace_notes, list_collections, lock_folder, move_folder,
    recompute_folder_statistics, remove_folder_lock, remove_lectures_from_all_collections,
    remove_lectures_from_collection, rename_folder, reorder_folders, restore_folder, set_archived, set_favorite,
    set_folder_favorite, set_folder_pinned, set_pinned, suggest_folders_for_lecture, trash_folder, unlock_folder,
    update_folder, update_folder_note, update_workspace_note, clear_search_history, folder_search, get_index_status,
    get_search_suggestions, list_search_history, pin_search, rebuild_search_index, recently_viewed_add, recently_viewed_list,
    record_search_history, search_library, search_query, seed_stress_data, semantic_search, summarize_search_results,
    universal_search, analyze_conversation, artifacts_get, artifacts_list, artifacts_regenerate, compare_lectures,
    detect_patterns, generate_highlight_reel, generate_knowledge_graph, generate_podcast_script,
    generate_pre_meeting_brief, get_all_action_items, get_cross_lecture_insights, lecture_intelligence_generate,
    soundbites_create, soundbites_delete, soundbites_list, transcript_comments_add, transcript_comments_delete,
    transcript_comments_list, translate_transcript, update_action_item_status, execute_integration,
    export_folder_cram_sheet, export_lecture, folder_export, folder_import, generate_highlights_reel,
    generate_magic_link_html, push_task_to_notion, push_to_composio, save_pdf_base64, save_text_file,
    sync_meeting_to_markdown);

// The entries have different types, so they are held in a tuple and not in an array. std::tie
// keeps references to the constants above instead of copies, and the count is known while
// compiling.
inline constexpr std::size_t kCommandCount = std::tuple_size_v<decltype(all)>;
// The sections add up as 6 + 15 + 33 + 11 + 9 + 29 + 36 + 37 + 16 + 21 + 12 = 225. Adding an entry
// to `all` or dropping one breaks the build until this number is changed. A signature that is
// declared but not listed in `all` goes unnoticed, since the count stays the same.
static_assert(kCommandCount == 225);

}  // namespace lumora::sig
