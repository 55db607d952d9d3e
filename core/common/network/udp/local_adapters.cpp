/*
 * Reduces the platform's list of adapter addresses to those worth telling other machines. The
 * first IPv4 and the first IPv6 address of an adapter are picked, then filtered, then grouped by
 * name or flattened into one list. A failed platform query is passed up as an empty optional,
 * which callers can tell from a list without entries.
 */
#include "network/udp/local_adapters.h"

namespace ulvo {
namespace {

bool is_usable(const asio::ip::address_v4& address) {
  const auto bytes = address.to_bytes();
  const bool link_local = bytes[0] == 169 && bytes[1] == 254;
  return !address.is_loopback() && !link_local;
}

bool is_usable(const asio::ip::address_v6& address) {
  if (address.is_v4_mapped()) return !asio::ip::make_address_v4(asio::ip::v4_mapped, address).is_loopback();
  return !address.is_loopback() && !address.is_link_local();
}

template <typename Address>
void append_usable(const std::map<std::string, Address>& first_addresses, adapter_address_map& out) {
  for (const auto& [adapter, address] : first_addresses) {
    // The entry is created on the first usable address, so an adapter without one does not appear.
    if (is_usable(address)) out[adapter].push_back(address.to_string());
  }
}

}  // namespace

adapter_address_map usable_adapter_addresses(std::span<const platform::adapter_address> all) {
  std::map<std::string, asio::ip::address_v4> first_v4;
  std::map<std::string, asio::ip::address_v6> first_v6;
  for (const auto& [adapter, address] : all) {
    if (address.is_v4()) {
      first_v4.try_emplace(adapter, address.to_v4());
    } else {
      first_v6.try_emplace(adapter, address.to_v6().to_bytes());  // Without its scope.
    }
  }
  adapter_address_map usable;
  append_usable(first_v4, usable);
  append_usable(first_v6, usable);
  return usable;
}

std::optional<adapter_address_map> local_adapter_addresses_by_name() {
  const auto all = platform::list_adapter_addresses();
  if (!all) return std::nullopt;
  return usable_adapter_addresses(*all);
}

std::optional<std::vector<std::string>> local_adapter_addresses() {
  const auto by_name = local_adapter_addresses_by_name();
  if (!by_name) return std::nullopt;
  std::vector<std::string> flat;
  for (const auto& [adapter, addresses] : *by_name) flat.insert(flat.end(), addresses.begin(), addresses.end());
  return flat;
}

}  // namespace ulvo
