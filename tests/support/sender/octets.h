// The byte strings that the test sender takes and gives.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ulvo::testing {

using octets = std::vector<std::uint8_t>;
using octet_view = std::span<const std::uint8_t>;

}  // namespace ulvo::testing
