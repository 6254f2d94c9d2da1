// Test helper: moves the storage root the way storage_change_location does, in the home that
// its environment names (HOME, XDG_*), and stops at one point of the move to be killed there.
//
//   lumora_move_helper NEW_ROOT STAGE [copy]
//
// STAGE is one of record-written, copying (after three files are copied), tree-moved,
// pointer-written, committed, recorded, old-removed: the helper prints "paused STAGE" and
// waits to be killed. With "none" it runs the move to its end and prints the answer.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/setup.hpp"
#include "database/init.hpp"
#include "json/codec.hpp"
#include "shell/headless/headless_shell.hpp"
#include "services/storage/layout.hpp"
#include "services/storage/relocation.hpp"

namespace {

const char* stage_name(lumora::storage::MoveStage s) {
    using S = lumora::storage::MoveStage;
    switch (s) {
        case S::RecordWritten: return "record-written";
        case S::TreeMoved: return "tree-moved";
        case S::PointerWritten: return "pointer-written";
        case S::Committed: return "committed";
        case S::Recorded: return "recorded";
        case S::OldRemoved: return "old-removed";
    }
    return "?";
}

[[noreturn]] void pause_here(const std::string& stage) {
    std::printf("paused %s\n", stage.c_str());
    std::fflush(stdout);
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumora;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s NEW_ROOT STAGE [copy]\n", argv[0]);
        return 2;
    }
    const std::string new_root = argv[1];
    const std::string stage = argv[2];

    const auto paths = app::resolve_storage_paths(platform::XdgEnv::from_process());
    (void)storage::ensure_storage_layout(paths.root);
    auto db = db::init_database(storage::database_path(paths.root));
    if (!db.ok()) {
        std::printf("%s\n", db.error().display().c_str());
        return 1;
    }
    auto ctx = std::make_shared<app::AppContext>(std::make_shared<platform::HeadlessShell>(), paths, 1);
    auto state = std::make_shared<DbState>(std::move(*db));
    ctx->manage_db(state);

    storage::MoveOptions options;
    options.force_copy = argc == 4 && std::string(argv[3]) == "copy";
    options.at_stage = [&](storage::MoveStage s) {
        if (stage == stage_name(s)) pause_here(stage);
    };
    int copied = 0;
    options.hooks.before_file = [&](const std::filesystem::path&) -> AppResult<void> {
        if (stage == "copying" && ++copied == 4) pause_here(stage);
        return {};
    };
    auto moved = storage::change_storage_root(*ctx, *state, new_root, options);
    if (!moved.ok()) {
        std::printf("%s\n", moved.error().display().c_str());
        return 1;
    }
    std::printf("%s\n", json::to_json(*moved).c_str());
    return 0;
}
