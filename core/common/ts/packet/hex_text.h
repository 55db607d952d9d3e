// Hexadecimal text, one of the forms in which a cue section is handed to us.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ulvo {

/// Nothing is rejected: a character that is no digit counts with its own value, and an odd last one is dropped.
std::vector<std::uint8_t> hex_to_bytes(std::string_view text);

}  // namespace ulvo
