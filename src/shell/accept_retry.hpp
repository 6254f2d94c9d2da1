// The pause before a server accepts again after a failed accept, shared by the loopback
// bridge and the extension's upload server.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace lumora {

// Accepting again after a failed accept (out of descriptors, most likely): the connection
// that waits would fail the next accept at once, so the next try comes after a pause that
// doubles while the failure lasts, from 10 ms up to a second. A success resets the pause.
class AcceptRetry {
public:
    explicit AcceptRetry(boost::asio::io_context& ioc) : timer_(ioc) {}

    template <class F>
    void after_failure(F again) {
        pause_ = std::clamp(pause_ * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        timer_.expires_after(pause_);
        timer_.async_wait([again = std::move(again)](boost::beast::error_code ec) {
            if (!ec) again();
        });
    }
    void succeeded() { pause_ = {}; }
    void cancel() { timer_.cancel(); }

private:
    boost::asio::steady_timer timer_;
    std::chrono::milliseconds pause_{0};
};

}  // namespace lumora
