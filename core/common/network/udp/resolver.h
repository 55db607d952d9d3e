// Turns a host text and a port into an endpoint. It blocks while the system resolves a name; any thread may call it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/asio.h"

namespace ulvo {

// For asio::ip::udp and asio::ip::tcp.
template <typename Protocol>
struct resolver_impl {
  // "localhost" is 127.0.0.1; of a name's addresses the first is taken, whatever its family. On failure `out` is
  // 0.0.0.0 with the port.
  static bool resolve(const std::string& host, std::uint16_t port, typename Protocol::endpoint& out,
                      boost::system::error_code& error);
};

using udp_resolver = resolver_impl<asio::ip::udp>;
using tcp_resolver = resolver_impl<asio::ip::tcp>;

}  // namespace ulvo
