/*
 * Adapts the front end's collection calls to the collections service. Each function receives its
 * decoded arguments and the database state, hands the state's pool to the service and returns the
 * service's result unchanged. The binding table at the end ties the functions to their signatures,
 * and the dispatcher takes its handlers from such tables. Nothing is checked or kept here, so a
 * change in behaviour belongs in the service.
 */
#include "commands/collections/commands.hpp"

#include "services/collections/collections.hpp"

namespace lumora::commands {
namespace {

using Ids = std::vector<std::string>;

AppResult<records::Collection> create_collection(DbState& state, const args::CreateCollectionInput& input) {
    return collections::create_collection(*state.pool, input);
}

AppResult<std::vector<records::CollectionWithCount>> list_collections(DbState& state) {
    return collections::list_collections(*state.pool);
}

AppResult<void> delete_collection(DbState& state, const std::string& id) {
    return collections::delete_collection(*state.pool, id);
}

AppResult<void> add_lectures_to_collection(DbState& state, const std::string& collection_id, const Ids& lecture_ids) {
    return collections::add_lectures(*state.pool, collection_id, lecture_ids);
}

AppResult<void> remove_lectures_from_collection(DbState& state, const std::string& collection_id,
                                                const Ids& lecture_ids) {
    return collections::remove_lectures(*state.pool, collection_id, lecture_ids);
}

// No collection id is passed here, so the service works from the lecture ids alone.
AppResult<void> remove_lectures_from_all_collections(DbState& state, const Ids& lecture_ids) {
    return collections::remove_lectures_from_all(*state.pool, lecture_ids);
}

// A command left out of this table keeps its name but answers as not implemented; one listed twice
// aborts the process when the dispatcher builds its table.
const app::Binding kCollectionsCommands[] = {
    app::bind<sig::create_collection, &create_collection>(),
    app::bind<sig::list_collections, &list_collections>(),
    app::bind<sig::delete_collection, &delete_collection>(),
    app::bind<sig::add_lectures_to_collection, &add_lectures_to_collection>(),
    app::bind<sig::remove_lectures_from_collection, &remove_lectures_from_collection>(),
    app::bind<sig::remove_lectures_from_all_collections, &remove_lectures_from_all_collections>(),
};

}  // namespace

std::span<const app::Binding> collections_commands() { return kCollectionsCommands; }

}  // namespace lumora::commands
