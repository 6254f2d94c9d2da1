// DbState: the managed state that holds the database pool; registered only when the
// database opened at start-up.
#pragma once

#include <memory>

namespace lumora::db {
class Pool;
}

namespace lumora {

struct DbState {
    std::shared_ptr<db::Pool> pool;
};

}  // namespace lumora
