// The standalone fake services, for process tests: `build/fake-services --port-file F` serves
// the same routes as FakeServices (fake_services.hpp) and writes its port to F (decimal and a
// line feed, written to a temporary name and renamed, so a reader never sees half of it).
// RemoteFakeServices drives a running one over its control API, with the same scripts:
//
//   test::Child server({test::build_binary("fake-services"), "--port-file", (dir / "port").string()}, {});
//   auto fake = fake::RemoteFakeServices::from_port_file(dir / "port", 10s);
//   fake->script(fake::Route::OllamaGenerate, fake::reply::ollama_generate("done"));
//   auto env = fake->env();      // LUMORA_<SERVICE>_BASE_URL for `lumora --headless`
//   ... run the program ...
//   ASSERT_TRUE(fake->wait_for(fake::Route::OllamaGenerate, 1, 10s));
//
// Every call is one blocking HTTP exchange (libcurl, no proxy); a failed exchange throws
// std::runtime_error naming the control route.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_services/replies.hpp"
#include "support/fake_services/request.hpp"
#include "support/fake_services/script.hpp"

namespace lumora::fake {

// The port a port file names, once the file exists (polled); nothing on time-out.
std::optional<std::uint16_t> read_port_file(const std::filesystem::path& file, std::chrono::milliseconds limit);

class RemoteFakeServices {
public:
    explicit RemoteFakeServices(std::uint16_t port);
    static std::unique_ptr<RemoteFakeServices> from_port_file(const std::filesystem::path& file,
                                                              std::chrono::milliseconds limit);

    std::uint16_t port() const { return port_; }
    std::string url(Service service) const;
    std::map<std::string, std::string> env() const;

    void script(Route route, Reply reply, Match match = {});
    void always(Route route, Reply reply, Match match = {});
    void add(const Script& script);
    void open_gate(const std::string& name);
    void require_pkce(const std::string& challenge);
    std::vector<Request> requests(std::optional<Route> route = std::nullopt) const;
    // Polls until `count` requests of the route were recorded.
    bool wait_for(Route route, std::size_t count, std::chrono::milliseconds limit) const;
    void reset();

private:
    std::uint16_t port_;
};

}  // namespace lumora::fake
