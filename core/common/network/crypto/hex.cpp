/*
 * Turns bytes into hexadecimal text and back through two digit tables, one for each case. Encoding
 * writes the high half of a byte first, and parse_hex pairs the digits the same way, so a round
 * trip gives the same bytes.
 */
#include "network/crypto/hex.h"

#include <algorithm>

namespace ulvo {
namespace {

constexpr std::string_view upper_digits = "0123456789ABCDEF";
constexpr std::string_view lower_digits = "0123456789abcdef";

}  // namespace

std::uint8_t hex_digit_value(char digit) {
  // A digit's index in a table is its value, and npos is the largest size_t, so the minimum picks
  // the table that matched: 'b' gives min(npos, 11) = 11.
  const std::size_t value = std::min(upper_digits.find(digit), lower_digits.find(digit));
  return value == std::string_view::npos ? not_a_hex_digit : static_cast<std::uint8_t>(value);
}

bool is_hex_text(std::string_view text) {
  // Empty text passes, and so does an odd number of digits, which parse_hex refuses.
  return std::ranges::all_of(text, [](char digit) { return hex_digit_value(digit) != not_a_hex_digit; });
}

std::string byte_to_hex(std::uint8_t byte) { return {upper_digits[byte >> 4], upper_digits[byte & 0x0F]}; }

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) text += byte_to_hex(byte);
  return text;
}

std::string text_to_hex(std::string_view text) {
  return bytes_to_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool parse_hex(std::string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.resize(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t high = hex_digit_value(text[2 * i]);
    const std::uint8_t low = hex_digit_value(text[2 * i + 1]);
    if (high == not_a_hex_digit || low == not_a_hex_digit) return false;
    // "3F" gives 3 << 4 | 15 = 0x3F.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

std::string hex_to_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // Empty text decodes to an empty string too, so the result alone cannot tell it from a failure.
  if (!parse_hex(text, bytes)) return {};
  return {bytes.begin(), bytes.end()};
}

}  // namespace ulvo
