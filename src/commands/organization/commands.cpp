/*
 * Sets or clears one flag on a list of lectures. The three commands share one service call,
 * set_lectures_flag, and differ only in the LectureFlag they pass. The bool is the wanted state,
 * not a toggle: false with two ids asks for the flag to be cleared on both.
 */
#include "commands/organization/commands.hpp"

#include "services/organization/lecture_flags.hpp"

namespace lumora::commands {
namespace {

using Ids = std::vector<std::string>;
using organization::LectureFlag;

AppResult<void> set_pinned(DbState& state, const Ids& lecture_ids, bool pinned) {
    return organization::set_lectures_flag(*state.pool, LectureFlag::Pinned, lecture_ids, pinned);
}

AppResult<void> set_favorite(DbState& state, const Ids& lecture_ids, bool favorite) {
    return organization::set_lectures_flag(*state.pool, LectureFlag::Favorite, lecture_ids, favorite);
}

AppResult<void> set_archived(DbState& state, const Ids& lecture_ids, bool archived) {
    return organization::set_lectures_flag(*state.pool, LectureFlag::Archived, lecture_ids, archived);
}

// The three bodies have the same C++ type, so a body placed in the wrong row is not told apart by
// its type.
const app::Binding kOrganizationCommands[] = {
    app::bind<sig::set_pinned, &set_pinned>(),
    app::bind<sig::set_favorite, &set_favorite>(),
    app::bind<sig::set_archived, &set_archived>(),
};

}  // namespace

std::span<const app::Binding> organization_commands() { return kOrganizationCommands; }

}  // namespace lumora::commands
