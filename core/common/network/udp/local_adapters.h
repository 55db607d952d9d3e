// The addresses under which other machines can reach this one: no loopback and no link-local addresses.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/network_adapters.h"

namespace ulvo {

// For each adapter's name, its IPv4 address and then its IPv6 address.
using adapter_address_map = std::map<std::string, std::vector<std::string>>;

// Looks only at each adapter's first address of a family.
adapter_address_map usable_adapter_addresses(std::span<const platform::adapter_address> all);

// These give nothing when the system's table cannot be read.
std::optional<adapter_address_map> local_adapter_addresses_by_name();
std::optional<std::vector<std::string>> local_adapter_addresses();

}  // namespace ulvo
