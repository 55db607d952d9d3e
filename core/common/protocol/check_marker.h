// The two bytes that precede the message inside an encrypted control packet. Finding them after decryption
// tells the receiver that its key is right, so encrypted control works only between peers that agree on them.
#pragma once

#include <array>
#include <cstdint>

namespace ulvo {

inline constexpr std::array<std::uint8_t, 2> control_check_marker{0x55, 0x4C};

}  // namespace ulvo
