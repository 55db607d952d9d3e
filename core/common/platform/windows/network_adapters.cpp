#include "platform/network_adapters.h"

#include <iphlpapi.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace ulvo::platform {
namespace {

constexpr std::size_t max_name_bytes = 1023;

// A name that does not convert is empty; a long one is cut.
std::string narrow(const wchar_t* name) {
  std::array<char, max_name_bytes> text{};
  const std::size_t size = std::wcstombs(text.data(), name, text.size());
  return size <= text.size() ? std::string(text.data(), size) : std::string();
}

void append_addresses(const IP_ADAPTER_ADDRESSES& adapter, std::vector<adapter_address>& found) {
  for (const auto* entry = adapter.FirstUnicastAddress; entry != nullptr; entry = entry->Next) {
    const sockaddr* address = entry->Address.lpSockaddr;
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6) continue;
    asio::ip::udp::endpoint endpoint;
    std::memcpy(endpoint.data(), address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    found.push_back({narrow(adapter.FriendlyName), endpoint.address()});
  }
}

}  // namespace

std::optional<std::vector<adapter_address>> list_adapter_addresses() {
  ULONG bytes = 0;
  if (::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &bytes) != ERROR_BUFFER_OVERFLOW) {
    return std::nullopt;
  }
  std::vector<IP_ADAPTER_ADDRESSES> table(bytes / sizeof(IP_ADAPTER_ADDRESSES) + 1);
  if (::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, table.data(), &bytes) != NO_ERROR) {
    return std::nullopt;
  }
  std::vector<adapter_address> found;
  for (const auto* adapter = table.data(); adapter != nullptr; adapter = adapter->Next) {
    append_addresses(*adapter, found);
  }
  return found;
}

std::uint32_t interface_index(const std::string& name) { return ::if_nametoindex(name.c_str()); }

}  // namespace ulvo::platform
