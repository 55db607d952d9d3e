// Small operations on text that the standard library lacks.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace ulvo {

inline constexpr std::string_view white_space = " \t\n\v\f\r";

constexpr bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
constexpr bool contains(std::string_view text, char part) { return text.find(part) != std::string_view::npos; }

constexpr bool has_control_character(std::string_view text) {
  constexpr unsigned char delete_character = 0x7F;
  return std::ranges::any_of(text, [](unsigned char c) { return c < ' ' || c == delete_character; });
}

// Without leading and trailing white space.
std::string_view trimmed(std::string_view text);

// Keeps empty pieces, so there is always one more piece than there are separators.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace ulvo
