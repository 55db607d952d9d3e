// The small pieces of syntax that the forms of address share.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ulvo::address_text {

// The whole text as a decimal number that fits. Only a signed type takes a sign.
template <std::integral Number>
std::optional<Number> parse_number(std::string_view text) {
  if (std::signed_integral<Number> && text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// What precedes the first of these characters, or the whole text.
constexpr std::string_view before_any(std::string_view text, std::string_view characters) {
  return text.substr(0, text.find_first_of(characters));
}

// False, with the text unchanged, if it does not begin so.
constexpr bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Equal keys keep their order of appearance.
using query_map = std::multimap<std::string, std::string, std::less<>>;

// Takes only the tokens that are exactly one key and one value.
query_map parse_query_string(std::string_view text, std::string_view separators, std::string_view pair_separators);

// A character that is no hexadecimal digit counts as 0, and an escape that the end cuts short stays as it is. The
// result ends at an escaped zero byte, as it would on the wire.
std::string url_decode(std::string_view text);

struct host_and_port {
  std::string host;
  std::optional<std::uint16_t> port;  // Nothing if none is given.
};

// An IPv6 address needs its brackets only when a port follows. Nothing if the port is malformed.
std::optional<host_and_port> split_host_and_port(std::string_view text);

// For the log: the address with its session password and decryption key masked, even if it is malformed.
std::string without_secrets(std::string_view url);

}  // namespace ulvo::address_text
