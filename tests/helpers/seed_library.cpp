// Test helper: seeds a library into the database at DB (created and migrated when new) with
// test::seed_library, before a browser test or benchmark starts the program on it.
//
//   lumora_seed_library DB [lectures=N] [folders=N] [tags=N] [tags_per_lecture=N]
//                          [pinned_every=N] [archived_every=N] [trashed_every=N]
//
// Prints the number of lectures written.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "database/init.hpp"
#include "support/library_fixture.hpp"

int main(int argc, char** argv) {
    using namespace lumora;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DB [name=N]...\n", argv[0]);
        return 2;
    }
    test::LibrarySeed seed;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string_view::npos) {
            std::fprintf(stderr, "not name=N: %s\n", argv[i]);
            return 2;
        }
        const std::string name(arg.substr(0, eq));
        const std::size_t value = std::strtoull(std::string(arg.substr(eq + 1)).c_str(), nullptr, 10);
        if (name == "lectures") seed.lectures = value;
        else if (name == "folders") seed.folders = value;
        else if (name == "tags") seed.tags = value;
        else if (name == "tags_per_lecture") seed.tags_per_lecture = value;
        else if (name == "pinned_every") seed.pinned_every = value;
        else if (name == "archived_every") seed.archived_every = value;
        else if (name == "trashed_every") seed.trashed_every = value;
        else {
            std::fprintf(stderr, "unknown setting: %s\n", name.c_str());
            return 2;
        }
    }
    auto state = db::init_database(argv[1]);
    if (!state.ok()) {
        std::fprintf(stderr, "%s\n", state.error().display().c_str());
        return 1;
    }
    auto seeded = test::seed_library(*state->pool, seed);
    if (!seeded.ok()) {
        std::fprintf(stderr, "%s\n", seeded.error().display().c_str());
        return 1;
    }
    std::printf("%zu\n", seeded->lecture_ids.size());
    return 0;
}
