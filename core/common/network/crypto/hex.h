// Hexadecimal text, the form in which keys are configured. Input may be of either case; output is
// upper case.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

inline constexpr std::uint8_t not_a_hex_digit = 0xFF;

// 0 to 15, or not_a_hex_digit.
[[nodiscard]] std::uint8_t hex_digit_value(char digit);
[[nodiscard]] bool is_hex_text(std::string_view text);

[[nodiscard]] std::string byte_to_hex(std::uint8_t byte);
[[nodiscard]] std::string bytes_to_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string text_to_hex(std::string_view text);

// False for an odd length, which leaves `bytes` alone, and at the first invalid pair, which leaves
// it resized and decoded up to there.
bool parse_hex(std::string_view text, std::vector<std::uint8_t>& bytes);

// Empty when the text does not decode.
[[nodiscard]] std::string hex_to_bytes(std::string_view text);

}  // namespace ulvo
