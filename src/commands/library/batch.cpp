// batch_export, batch_generate, batch_assign_metadata, undo_last_action, get_undoable_action:
// the front end may call them; they read their arguments and do nothing else. Nothing is
// recorded for undo.
#include "commands/library/bodies.hpp"

namespace lumora::commands::library {

namespace {
Result<void, TextError> not_implemented() { return Err{TextError{"not implemented"}}; }
}  // namespace

Result<void, TextError> batch_export(DbState&, std::vector<std::string>, std::string, args::ExportIncludeOptions) {
    return not_implemented();
}
Result<void, TextError> batch_generate(DbState&, std::vector<std::string>, args::GenerationKind) {
    return not_implemented();
}
Result<void, TextError> batch_assign_metadata(DbState&, args::BatchMetadataInput) { return not_implemented(); }
Result<void, TextError> undo_last_action(DbState&) { return not_implemented(); }
Result<void, TextError> get_undoable_action(DbState&) { return not_implemented(); }

}  // namespace lumora::commands::library
