// A command harness over a fresh, migrated database held to one pooled connection, so the
// commands invoked through the dispatcher and a benchmark's hand-written floor share it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "database/init.hpp"
#include "database/state.hpp"
#include "support/command_harness.hpp"

namespace lumora::bench {

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

struct DispatchFixture {
    test::CommandHarness h;
    std::shared_ptr<db::Pool> pool;

    DispatchFixture() {
        db::InitOptions opts;
        opts.pool.max_connections = 1;
        auto state = db::init_database(h.dir() / "db" / "Data" / "lumora.sqlite", opts);
        if (!state.ok()) die(state.error().display());
        pool = state->pool;
        h.ctx().manage_db(std::make_shared<DbState>(*state));
    }
};

}  // namespace lumora::bench
