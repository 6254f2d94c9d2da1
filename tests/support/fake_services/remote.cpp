/*
 * Turns calls on a RemoteFakeServices into HTTP exchanges with a server process on the loopback
 * address. The object holds just a port, so scripts, gates and request records live in the server,
 * and two objects on one port share them. Commands and queries go through control(), which throws
 * unless it gets a 200 with parsable JSON; url() and env() are computed from the port without an
 * exchange. wait_for() polls by calling requests() again and again.
 */
#include "support/fake_services/remote.hpp"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "json/codec.hpp"
#include "support/fake_services/fake_services.hpp"
#include "support/fake_services/http_client.hpp"

namespace lumora::fake {

namespace {

json::Value control(std::uint16_t port, const std::string& method, const std::string& route,
                    std::optional<std::string> body = std::nullopt) {
    HttpRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/_fake/" + route;
    request.body = std::move(body);
    if (request.body) request.headers.emplace_back("Content-Type", "application/json");
    const HttpResponse response = http_fetch(request);
    if (response.code != CURLE_OK) throw std::runtime_error("fake services control " + route + ": " + response.error);
    auto parsed = json::parse(response.body);
    // Even a command whose result is ignored needs a JSON body in its reply, or it counts as
    // failed.
    if (response.status != 200 || !parsed.ok())
        throw std::runtime_error("fake services control " + route + ": " + std::to_string(response.status) + " " +
                                 response.body);
    return std::move(*parsed);
}

}  // namespace

std::optional<std::uint16_t> read_port_file(const std::filesystem::path& file, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The file is reopened each round and tried before the deadline is checked, so a zero limit
    // still gets one attempt.
    while (true) {
        std::ifstream in(file);
        unsigned port = 0;
        // Reading into an unsigned lets the range check reject 70000, which the cast alone would
        // turn into 4464.
        if (in >> port && port > 0 && port < 65536) return static_cast<std::uint16_t>(port);
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

RemoteFakeServices::RemoteFakeServices(std::uint16_t port) : port_(port) {}

std::unique_ptr<RemoteFakeServices> RemoteFakeServices::from_port_file(const std::filesystem::path& file,
                                                                       std::chrono::milliseconds limit) {
    auto port = read_port_file(file, limit);
    if (!port) throw std::runtime_error("fake services: no port in " + file.string());
    return std::make_unique<RemoteFakeServices>(*port);
}

std::string RemoteFakeServices::url(Service service) const { return service_url(port_, service); }

std::map<std::string, std::string> RemoteFakeServices::env() const { return endpoint_env(port_); }

void RemoteFakeServices::script(Route route, Reply reply, Match match) {
    add(Script{route, std::move(reply), std::move(match), 1});
}

void RemoteFakeServices::always(Route route, Reply reply, Match match) {
    add(Script{route, std::move(reply), std::move(match), 0});
}

void RemoteFakeServices::add(const Script& script) { control(port_, "POST", "scripts", script_to_json(script).dump()); }

// The empty string is still a body, so the Content-Type header is sent too. The name enters the
// path unescaped.
void RemoteFakeServices::open_gate(const std::string& name) { control(port_, "POST", "gates/" + name, ""); }

void RemoteFakeServices::require_pkce(const std::string& challenge) {
    control(port_, "POST", "pkce", json::Value{{"challenge", challenge}}.dump());
}

std::vector<Request> RemoteFakeServices::requests(std::optional<Route> route) const {
    const std::string query = route ? "?route=" + std::string(route_name(*route)) : "";
    const json::Value list = control(port_, "GET", "requests" + query);
    std::vector<Request> out;
    for (const auto& item : list) {
        auto r = request_from_json(item);
        if (!r) throw std::runtime_error("fake services: unreadable request record");
        out.push_back(std::move(*r));
    }
    return out;
}

bool RemoteFakeServices::wait_for(Route route, std::size_t count, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // More requests than count also satisfy the wait. An exchange that fails throws instead of
        // returning false, and a slow one can overrun the limit, which is checked only between
        // exchanges.
        if (requests(route).size() >= count) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void RemoteFakeServices::reset() { control(port_, "POST", "reset", ""); }

}  // namespace lumora::fake
