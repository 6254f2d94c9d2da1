// The universal index's triggers as the "universal search" migration wrote them, which find
// the old entry by reading the whole index: what the rowid triggers are compared and
// measured against.
#pragma once

#include <string>

namespace lumora::test {

// Drops the 39 current index triggers and creates the scanning ones (one SQL batch).
std::string scanning_search_triggers_sql();

}  // namespace lumora::test
