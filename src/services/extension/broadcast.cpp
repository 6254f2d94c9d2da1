/*
 * Keeps the connected clients in one list behind one mutex, which every function here holds for
 * its whole run. Status events are emitted under that lock too, so they leave in the order of the
 * list changes. The mutex is not recursive: neither an event sink nor a client's `offer` or
 * `is_closed` may call back into these functions.
 */
#include "services/extension/broadcast.hpp"

#include <mutex>
#include <vector>

namespace lumora::extension {
namespace {

struct ClientList {
    std::mutex mu;
    std::vector<std::shared_ptr<ExtensionClient>> clients;
};

ClientList& client_list() {
    static auto* list = new ClientList();  // never destroyed: connections end after main returns
    return *list;
}

}  // namespace

void add_extension_client(std::shared_ptr<ExtensionClient> client, EventSink& events) {
    auto& list = client_list();
    std::lock_guard lock(list.mu);
    list.clients.push_back(std::move(client));
    events.emit("extension-status-changed", "true");
}

void remove_closed_extension_clients(EventSink& events) {
    auto& list = client_list();
    std::lock_guard lock(list.mu);
    std::erase_if(list.clients, [](const auto& c) { return c->is_closed(); });
    events.emit("extension-status-changed", list.clients.empty() ? "false" : "true");
}

bool extension_clients_connected() {
    auto& list = client_list();
    std::lock_guard lock(list.mu);
    return !list.clients.empty();
}

bool broadcast_to_extensions(std::string_view text) {
    auto& list = client_list();
    std::lock_guard lock(list.mu);
    std::size_t taken = 0;
    // The predicate both delivers and selects for removal. With three clients of which one
    // refuses, two stay listed and the result is true.
    std::erase_if(list.clients, [&](const auto& c) {
        if (!c->offer(std::string(text))) return true;
        ++taken;
        return false;
    });
    return taken > 0;
}

}  // namespace lumora::extension
