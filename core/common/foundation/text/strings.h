// Small operations on text that the standard library lacks.
#pragma once

#include <string_view>
#include <vector>

namespace ulvo {

inline constexpr std::string_view white_space = " \t\n\v\f\r";

constexpr bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
constexpr bool contains(std::string_view text, char part) { return text.find(part) != std::string_view::npos; }

// Without leading and trailing white space.
std::string_view trimmed(std::string_view text);

// Keeps empty pieces, so there is always one more piece than there are separators.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace ulvo
