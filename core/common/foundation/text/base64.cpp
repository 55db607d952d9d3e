#include "foundation/text/base64.h"

#include "foundation/text/strings.h"

namespace ulvo {
namespace {

constexpr std::string_view base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char padding = '=';
constexpr int bits_per_char = 6;
constexpr int bits_per_byte = 8;
constexpr std::size_t chars_per_group = 4;

char char_of(std::uint32_t low_bits) { return base64_chars[low_bits % base64_chars.size()]; }

std::uint32_t value_of(char character) {
  const std::size_t position = base64_chars.find(character);
  return position == std::string_view::npos ? 0 : static_cast<std::uint32_t>(position);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  std::uint32_t bits = 0;
  int unwritten_bits = 0;
  for (const std::uint8_t byte : bytes) {
    bits = bits << bits_per_byte | byte;
    unwritten_bits += bits_per_byte;
    while (unwritten_bits >= bits_per_char) {
      unwritten_bits -= bits_per_char;
      text += char_of(bits >> unwritten_bits);
    }
  }
  if (unwritten_bits > 0) text += char_of(bits << (bits_per_char - unwritten_bits));
  while (text.size() % chars_per_group != 0) text += padding;
  return text;
}

std::string base64_decode(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int unwritten_bits = 0;
  for (const char character : text.substr(0, text.find(padding))) {
    if (contains(white_space, character)) continue;
    bits = bits << bits_per_char | value_of(character);
    unwritten_bits += bits_per_char;
    if (unwritten_bits >= bits_per_byte) {
      unwritten_bits -= bits_per_byte;
      bytes += static_cast<char>(bits >> unwritten_bits);
    }
  }
  return bytes;
}

}  // namespace ulvo
