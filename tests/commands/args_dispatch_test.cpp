// Commands whose bodies are still to come read their arguments exactly, so a bad argument
// is answered with its own text rather than "not implemented"; injected keys sit where the
// signatures put them, which shows when the database is missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/command_harness.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

// Covers the arguments of commands when a database state is present. A DbState is managed first,
// so commands that take the state before their record get past that step and the error seen comes
// from the argument itself. Compare `lectures_update` here, which complains about `input`, with
// the next test, where the same command without a state never reaches its record.
TEST(ArgsDispatchTest, BadArgumentsWinOverNotImplemented) {
    test::CommandHarness h;
    // A default-constructed DbState is enough, since the calls below are rejected while their
    // arguments are read. Without this line `lectures_update` would answer "state not managed"
    // instead of the text in the table.
    h.ctx().manage_db(std::make_shared<DbState>());
    // Columns are the command, its JSON arguments and the exact error text. Some rows hold two
    // faults to fix the reading order: `batch_export` with only `"format":1` reports the missing
    // `lectureIds`, not the wrong type of `format`. Others fix the spelling inside records:
    // `lectures_update` knows `isFavorite`, while `batch_assign_metadata` wants `lecture_ids` and
    // treats `lectureIds` as absent. A struct may also arrive as an array, read by position, so
    // `["openai",true]` fails on its length of 2 against 5 elements rather than on being an array.
    const test::ExpectedError calls[] = {
        {"lectures_update", R"({"input":{"id":"l1","isFavorite":"true"}})",
         R"(invalid args `input` for command `lectures_update`: invalid type: string "true", expected a boolean)"},
        {"batch_export", R"({"lectureIds":[],"format":"md","include":{"transcript":true}})",
         "invalid args `include` for command `batch_export`: missing field `summary`"},
        {"batch_export", R"({"format":1})",
         "invalid args `lectureIds` for command `batch_export`: command batch_export missing required key lectureIds"},
        {"batch_generate", R"({"lectureIds":["a"],"kind":"summary"})",
         "invalid args `kind` for command `batch_generate`: unknown variant `summary`, expected one of `Summary`, "
         "`Flashcards`, `Quiz`"},
        {"batch_assign_metadata", R"({"input":{"lectureIds":["a"]}})",
         "invalid args `input` for command `batch_assign_metadata`: missing field `lecture_ids`"},
        {"trim_video_by_timestamps", R"({"lectureId":"l","excludeSegments":[{"start_ms":1000.5,"end_ms":2}]})",
         "invalid args `excludeSegments` for command `trim_video_by_timestamps`: invalid type: floating point "
         "`1000.5`, expected i64"},
        {"timeline_add_bookmark", R"({"lectureId":"l","timestampMs":90000.5,"label":"x"})",
         "invalid args `timestampMs` for command `timeline_add_bookmark`: invalid type: floating point `90000.5`, "
         "expected i64"},
        {"lectures_list", R"({"filterJson":{"matchType":"all"}})",
         "invalid args `filterJson` for command `lectures_list`: invalid type: map, expected a string"},
        {"update_folder", R"({"input":{}})",
         "invalid args `id` for command `update_folder`: command update_folder missing required key id"},
        {"update_folder", R"({"id":"f","input":null})",
         "invalid args `input` for command `update_folder`: invalid type: null, expected struct UpdateFolderInput"},
        {"create_collection", R"({"input":{"name":"a","smart_rule_json":{}}})",
         "invalid args `input` for command `create_collection`: invalid type: map, expected a string"},
        {"update_workspace_note", R"({"id":"n","tags":"a"})",
         R"(invalid args `tags` for command `update_workspace_note`: invalid type: string "a", expected a sequence)"},
        {"reorder_folders", R"({"parentId":null})",
         "invalid args `orderedIds` for command `reorder_folders`: command reorder_folders missing required key "
         "orderedIds"},
        {"settings_set_provider_token", R"({"input":{"providerId":"p","token":"t"}})",
         "invalid args `input` for command `settings_set_provider_token`: missing field `provider_id`"},
        {"save_provider_config", R"({"payload":["openai",true]})",
         "invalid args `payload` for command `save_provider_config`: invalid length 2, expected struct "
         "SaveProviderConfigPayload with 5 elements"},
        {"fetch_custom", R"({"url":"http://127.0.0.1/","options":{"method":"GET"}})",
         "invalid args `options` for command `fetch_custom`: missing field `headers`"},
        {"fetch_custom", R"({"options":{"method":"GET","headers":{}}})",
         "invalid args `url` for command `fetch_custom`: command fetch_custom missing required key url"},
        {"start_native_recording", R"({"outputPath":5})",
         "invalid args `outputPath` for command `start_native_recording`: invalid type: integer `5`, expected a "
         "string"},
        {"save_keyframe", R"({"input":{"lectureId":"abc","timestampMs":-1,"imageBase64":""}})",
         "invalid args `input` for command `save_keyframe`: invalid value: integer `-1`, expected u64"},
    };
    // The rows share one harness, so a row added here should fail while its arguments are read; a
    // call that got further could change what later rows see.
    test::expect_errors(h, calls);
}

// Without a database, the commands that read their record before the state still report a
// bad record; those that take the state first report the missing state.
TEST(ArgsDispatchTest, InjectedStateSitsWhereTheSignatureSaysWithoutADatabase) {
    // No manage_db call here, on purpose: the missing state acts as a marker. Whichever error
    // comes back, bad record or missing state, tells which of the two the command reads first.
    test::CommandHarness h;
    // Rows with a record error show commands that read `input` before the state. `settings_update`
    // appears with both outcomes: eleven nulls are one element too many and fail on length, while
    // `{"input":{}}` is a valid record, so the command goes on and stops at the state.
    // `create_folder` with a null input and `lectures_update` with no input at all still report
    // the state, which shows that they take it first. Swapping the two reads in a command changes
    // its text here.
    const test::ExpectedError calls[] = {
        {"settings_update", "{\"input\":[null,null,null,null,null,null,null,null,null,null,null]}",
         "invalid args `input` for command `settings_update`: invalid length 11, expected fewer elements in array"},
        {"settings_set_api_key", R"({"input":[]})",
         "invalid args `input` for command `settings_set_api_key`: invalid length 0, expected struct ApiKeyInput with "
         "1 element"},
        {"settings_get_provider_token", R"({"input":{"providerId":"x"}})",
         "invalid args `input` for command `settings_get_provider_token`: missing field `provider_id`"},
        {"settings_remove_provider_token", "{}",
         "invalid args `input` for command `settings_remove_provider_token`: command settings_remove_provider_token "
         "missing required key input"},
        {"storage_backup_database", R"({"input":{}})",
         "invalid args `input` for command `storage_backup_database`: missing field `destinationPath`"},
        {"storage_change_location", R"({"input":{"newPath":1}})",
         "invalid args `input` for command `storage_change_location`: invalid type: integer `1`, expected a string"},
        {"save_keyframe", R"({"input":["abc",1.5,""]})",
         "invalid args `input` for command `save_keyframe`: invalid type: floating point `1.5`, expected u64"},
        {"settings_update", "{}",
         "invalid args `input` for command `settings_update`: command settings_update missing required key input"},
        {"settings_update", R"({"input":{}})",
         "state not managed for field `state` on command `settings_update`. You must call `.manage()` before using "
         "this command"},
        {"create_folder", R"({"input":null})",
         "state not managed for field `state` on command `create_folder`. You must call `.manage()` before using "
         "this command"},
        {"lectures_update", "{}",
         "state not managed for field `state` on command `lectures_update`. You must call `.manage()` before using "
         "this command"},
    };
    test::expect_errors(h, calls);
}

}  // namespace
}  // namespace lumora
