// Opens one socket of a MulticastNetwork: bound, joined to its group and set up for sending to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "network/udp/udp_socket.h"

namespace ulvo {

struct multicast_config {
  // With a unicast address or none, the socket binds to `local_ip` and joins nothing.
  std::string group;
  // The one permitted sender, or "localhost"; empty for an any-source group.
  std::string source;
  // The interface for IPv4: an address literal, "localhost" or empty.
  std::string local_ip;
  std::uint16_t hops = 1;  // Above 255 the set-up fails.
  std::string nic;         // The interface for IPv6, by name.
  std::uint8_t tos = 0;
  // Above 0, each datagram gets a buffer of its own of this size in place of one from the pool.
  std::int32_t buffer_size = 0;
};

struct group_membership {
  asio::ip::address group;
  std::optional<asio::ip::address> source;
  asio::ip::address_v4 interface_address;  // IPv4 only.
  std::uint32_t interface_index = 0;       // IPv6 only.
};

class multicast_socket {
 public:
  // Null after a failure, which is logged. Without `receive_buffer_bytes` the socket only sends and joins nothing.
  static std::shared_ptr<multicast_socket> open(asio::io_context& io, const multicast_config& config,
                                                std::uint16_t port, std::optional<std::uint32_t> receive_buffer_bytes);

  multicast_socket(udp_socket::asio_socket socket, std::optional<group_membership> joined);

  const std::shared_ptr<udp_socket>& socket() const { return socket_; }

  void leave_and_close();

 private:
  std::shared_ptr<udp_socket> socket_;
  std::optional<group_membership> joined_;
};

}  // namespace ulvo
