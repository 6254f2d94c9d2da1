/*
 * Records events under a mutex, since pool threads may emit while a test reads; the reader gets a
 * copy.
 */
#include "support/memory_bridge_host.hpp"

namespace lumora::test {

std::vector<std::string> MemoryBridgeHost::events_seen() const {
    std::lock_guard lock(recorder_.mu);
    return recorder_.seen;
}

void MemoryBridgeHost::Recorder::emit(std::string_view name, const std::string& payload_json) {
    std::lock_guard lock(mu);
    seen.push_back(std::string(name) + " " + payload_json);
}

}  // namespace lumora::test
