/*
 * Turns each pair of characters into one byte, the first character giving the high four bits.
 */
#include "ts/packet/hex_text.h"

namespace ulvo {
namespace {

int digit_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return static_cast<unsigned char>(digit);
}

}  // namespace

std::vector<std::uint8_t> hex_to_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // "fC" gives 15 << 4 | 12 = 0xFC. The cast drops what a non-digit carries above eight bits.
    bytes[i] = static_cast<std::uint8_t>(digit_value(text[2 * i]) << 4 | digit_value(text[2 * i + 1]));
  }
  return bytes;
}

}  // namespace ulvo
