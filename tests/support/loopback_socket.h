// A UDP socket on a free loopback port that never blocks.
#pragma once

#include <cstddef>

#include "platform/asio.h"

namespace ulvo::testing {

struct loopback_socket {
  loopback_socket() { socket.non_blocking(true); }

  // 0 if none is waiting.
  std::size_t receive(asio::mutable_buffer room, asio::ip::udp::endpoint& sender) {
    boost::system::error_code nothing_waiting;
    return socket.receive_from(room, sender, 0, nothing_waiting);
  }

  asio::io_context io;
  asio::ip::udp::socket socket{io, {asio::ip::address_v4::loopback(), 0}};
};

}  // namespace ulvo::testing
