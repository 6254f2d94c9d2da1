// Test helper: opens (creates, migrates) the database at argv[1] and prints the health answer.
// With "after-execute V" or "after-commit V" it stops at that point of applying migration V,
// prints "paused V" and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "database/health.hpp"
#include "database/init.hpp"

int main(int argc, char** argv) {
    using namespace lumora;
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s DB [after-execute|after-commit VERSION]\n", argv[0]);
        return 2;
    }
    db::InitOptions options;
    if (argc == 4) {
        const std::string stage = argv[2];
        const std::int64_t version = std::atoll(argv[3]);
        auto pause_at = [version](std::int64_t v) {
            if (v != version) return;
            std::printf("paused %lld\n", static_cast<long long>(v));
            std::fflush(stdout);
            for (;;) ::pause();
        };
        if (stage == "after-execute") {
            options.hooks.after_execute = pause_at;
        } else {
            options.hooks.after_commit = pause_at;
        }
    }
    auto state = db::init_database(argv[1], options);
    if (!state.ok()) {
        std::printf("%s\n", state.error().display().c_str());
        return 1;
    }
    std::printf("%s\n", db::to_json(db::db_health_check(&*state).value()).c_str());
    return 0;
}
