/*
 * Converts socket addresses to asio endpoints and sorts addresses into private and public by
 * comparing their leading bits with fixed ranges.
 */
#include "foundation/system/address.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace ulvo {
namespace {

struct ipv4_range {
  std::array<std::uint8_t, 4> first;
  int prefix_bits;

  bool contains(const asio::ip::address_v4& address) const {
    const int host_bits = 32 - prefix_bits;
    return address.to_uint() >> host_bits == asio::ip::address_v4(first).to_uint() >> host_bits;
  }
};

constexpr std::array<ipv4_range, 5> private_ranges{{
    {{10, 0, 0, 0}, 8},
    {{127, 0, 0, 0}, 8},
    {{169, 254, 0, 0}, 16},
    {{172, 16, 0, 0}, 12},
    {{192, 168, 0, 0}, 16},
}};

bool in_private_range(const asio::ip::address_v4& address) {
  return std::ranges::any_of(private_ranges, [&](const ipv4_range& range) { return range.contains(address); });
}

bool in_private_range(const asio::ip::address_v6& address) {
  if (address.is_v4_mapped()) return in_private_range(asio::ip::make_address_v4(asio::ip::v4_mapped, address));
  const auto bytes = address.to_bytes();
  const bool is_unique_local = bytes[0] == 0xfd;
  const bool is_link_local = bytes[0] == 0xfe && bytes[1] == 0x80;
  return is_unique_local || is_link_local;
}

}  // namespace

std::optional<asio::ip::udp::endpoint> endpoint_from_sockaddr(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return std::nullopt;
  asio::ip::udp::endpoint endpoint;
  // The family decides how much to copy; the endpoint has room for either kind.
  std::memcpy(endpoint.data(), &address, address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  return endpoint;
}

bool is_private_address(const asio::ip::address& address) {
  if (address.is_loopback() || address.is_multicast() || address.is_unspecified()) return true;
  return address.is_v4() ? in_private_range(address.to_v4()) : in_private_range(address.to_v6());
}

}  // namespace ulvo
