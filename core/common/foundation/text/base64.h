// Base64 in the standard alphabet of RFC 4648.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ulvo {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Skips white space, needs no padding and stops at the first '='. Any other foreign character counts as 0.
std::string base64_decode(std::string_view text);

}  // namespace ulvo
