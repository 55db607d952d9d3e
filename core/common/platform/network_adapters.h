// What the system knows of the machine's network adapters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/asio.h"

namespace ulvo::platform {

struct adapter_address {
  std::string adapter;  // The name that the system shows to its user.
  asio::ip::address address;
};

// Every unicast address of every adapter, in the system's order; nothing if it cannot tell.
std::optional<std::vector<adapter_address>> list_adapter_addresses();

// 0 when no interface has that name.
std::uint32_t interface_index(const std::string& name);

}  // namespace ulvo::platform
