#include "client_id.h"

#include <random>

namespace ulvo::plugin {
namespace {

// With "-" and the random digits, the identifier fills no more than 127 characters.
constexpr std::size_t max_name_text_length = 116;
constexpr int random_digit_count = 10;
constexpr std::string_view hex_digits = "0123456789ABCDEF";

// The library refuses an identifier with any other character.
bool is_printable_ascii(char c) { return c >= ' ' && c <= '~'; }

}  // namespace

std::string generate_client_id(std::string_view computer) {
  std::string name(computer);
  std::erase_if(name, [](char c) { return !is_printable_ascii(c); });

  std::string id = ("RERA-" + name).substr(0, max_name_text_length) + "-";
  std::random_device random;
  for (int i = 0; i < random_digit_count; ++i) id += hex_digits[random() % hex_digits.size()];
  return id;
}

const std::string& client_guid() {
  static const std::string id = generate_client_id(computer_name());
  return id;
}

}  // namespace ulvo::plugin
