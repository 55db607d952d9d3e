/*
 * Walks the linked list that getifaddrs returns and keeps its IPv4 and IPv6 entries, so an adapter
 * with several addresses appears several times.
 */
#include "platform/network_adapters.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>
#include <memory>

namespace ulvo::platform {

std::optional<std::vector<adapter_address>> list_adapter_addresses() {
  ifaddrs* first = nullptr;
  if (::getifaddrs(&first) != 0) return std::nullopt;
  // Frees the whole list on every way out, also if growing the vector throws.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> table(first, ::freeifaddrs);

  std::vector<adapter_address> found;
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before its family is read.
    const int family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
    if (family != AF_INET && family != AF_INET6) continue;
    asio::ip::udp::endpoint endpoint;
    // The size follows the family, since sockaddr_in is shorter than sockaddr_in6.
    std::memcpy(endpoint.data(), entry->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    found.push_back({entry->ifa_name, endpoint.address()});
  }
  return found;
}

std::uint32_t interface_index(const std::string& name) { return ::if_nametoindex(name.c_str()); }

}  // namespace ulvo::platform
