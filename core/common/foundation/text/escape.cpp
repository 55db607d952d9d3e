#include "foundation/text/escape.h"

#include "foundation/text/strings.h"

namespace ulvo {
namespace {

std::string escape_as_code_points(std::string_view text, std::string_view besides_control_bytes) {
  constexpr std::string_view hex_digits = "0123456789abcdef";
  std::string escaped;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < ' ' || contains(besides_control_bytes, character)) {
      escaped += {'\\', 'u', '0', '0', hex_digits[byte / hex_digits.size()], hex_digits[byte % hex_digits.size()]};
    } else {
      escaped += character;
    }
  }
  return escaped;
}

std::string escape_with_backslash(std::string_view text, char special) {
  std::string escaped;
  for (const char character : text) {
    if (character == special) escaped += '\\';
    escaped += character;
  }
  return escaped;
}

}  // namespace

std::string json_escape(std::string_view text) { return escape_as_code_points(text, "\"\\"); }

std::string escape_control_bytes(std::string_view text) { return escape_as_code_points(text, ""); }

std::string escape_quotes(std::string_view text) { return escape_with_backslash(text, '"'); }

std::string escape_backslashes(std::string_view text) { return escape_with_backslash(text, '\\'); }

std::string xml_escape(std::string_view text) {
  std::string escaped;
  for (const char character : text) {
    switch (character) {
      case '"': escaped += "&quot;"; break;
      case '&': escaped += "&amp;"; break;
      case '\'': escaped += "&apos;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += character;
    }
  }
  return escaped;
}

}  // namespace ulvo
