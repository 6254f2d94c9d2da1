// The listening socket both extension servers open: 127.0.0.1 only, close-on-exec, the port
// asked for (0: a free one).
#pragma once

#include <fcntl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>

#include <cstdint>

namespace lumora::extension {

inline void set_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Opens, binds and listens; the first failure is answered.
inline boost::beast::error_code listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port) {
    namespace net = boost::asio;
    boost::beast::error_code ec;
    const net::ip::tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) set_cloexec(acceptor.native_handle());
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    return ec;
}

}  // namespace lumora::extension
