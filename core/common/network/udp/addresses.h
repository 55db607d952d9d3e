// An IPv6 socket that also serves IPv4 shows its IPv4 senders as mapped addresses (RFC 4291). These comparisons see
// through that.
#pragma once

#include "platform/asio.h"

namespace ulvo {

inline asio::ip::address without_mapping(const asio::ip::address& address) {
  if (!address.is_v6() || !address.to_v6().is_v4_mapped()) return address;
  return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
}

inline bool same_host(const asio::ip::address& a, const asio::ip::address& b) {
  return a == b || without_mapping(a) == without_mapping(b);
}

inline bool same_peer(const asio::ip::udp::endpoint& a, const asio::ip::udp::endpoint& b) {
  return a.port() == b.port() && same_host(a.address(), b.address());
}

}  // namespace ulvo
