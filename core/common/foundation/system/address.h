// Questions about IP addresses.
#pragma once

#include <optional>

#include "platform/asio.h"

namespace ulvo {

// `address` is as a receive call fills it in. Nothing unless it is IPv4 or IPv6.
std::optional<asio::ip::udp::endpoint> endpoint_from_sockaddr(const sockaddr_storage& address);

// Loopback, multicast and unspecified addresses, the ranges of RFC 1918 and 169.254/16 (also when
// IPv4-mapped), fd00::/8 and fe80::/16.
bool is_private_address(const asio::ip::address& address);

}  // namespace ulvo
