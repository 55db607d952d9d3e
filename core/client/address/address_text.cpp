/*
 * Splits, decodes and masks the text of addresses. tokens_of() is the common splitter, and
 * parse_query_string() applies it twice: first to separate the pairs, then to separate key and
 * value within each.
 */
#include "client/address/address_text.h"

#include <algorithm>
#include <vector>

#include "network/crypto/hex.h"

namespace ulvo::address_text {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view mask = "***";

std::vector<std::string_view> tokens_of(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> tokens;
  while (!text.empty()) {
    const std::string_view token = before_any(text, separators);
    if (!token.empty()) tokens.push_back(token);
    text.remove_prefix(std::min(token.size() + 1, text.size()));
  }
  return tokens;
}

int digit_or_zero(char digit) {
  const std::uint8_t value = hex_digit_value(digit);
  return value == not_a_hex_digit ? 0 : value;
}

void mask_password(std::string& url) {
  constexpr std::string_view scheme_end = "://";
  const std::size_t first_colon = url.find(':');
  if (first_colon == npos) return;
  const bool has_scheme = url.compare(first_colon, scheme_end.size(), scheme_end) == 0;
  const std::size_t colon = has_scheme ? url.find(':', first_colon + 1) : first_colon;
  const std::size_t at = url.rfind('@');
  if (at != npos && colon < at) url.replace(colon + 1, at - colon - 1, mask);
}

void mask_keys(std::string& url) {
  constexpr std::string_view key = "dec_key=";
  for (std::size_t found = url.find(key); found != npos; found = url.find(key, found + key.size())) {
    const std::size_t value = found + key.size();
    // For a key at the end of the text find() gives npos, and the huge difference makes replace()
    // run to the end.
    url.replace(value, url.find('&', value) - value, mask);
  }
}

}  // namespace

query_map parse_query_string(std::string_view text, std::string_view separators, std::string_view pair_separators) {
  query_map entries;
  for (const std::string_view token : tokens_of(text, separators)) {
    // Empty pieces are skipped, so "a=" yields one piece and "a=b=c" three, and both are dropped.
    const std::vector<std::string_view> pieces = tokens_of(token, pair_separators);
    if (pieces.size() == 2) entries.emplace(pieces.front(), pieces.back());
  }
  return entries;
}

std::string url_decode(std::string_view text) {
  constexpr std::size_t escape_size = 3;
  std::string decoded;
  while (!text.empty()) {
    const bool escaped = text.front() == '%' && text.size() >= escape_size;
    // "%41" gives 4 << 4 | 1 = 65, the letter A. "%zz" gives 0 and so ends the result.
    const char next = escaped ? static_cast<char>(digit_or_zero(text[1]) << 4 | digit_or_zero(text[2])) : text.front();
    if (next == '\0') break;
    decoded += next;
    text.remove_prefix(escaped ? escape_size : 1);
  }
  return decoded;
}

std::optional<host_and_port> split_host_and_port(std::string_view text) {
  const std::size_t bracket = text.rfind(']');
  std::size_t colon = text.rfind(':');
  // Without brackets, two or more colons mean an IPv6 host: "::1" has its last colon at 1 and its
  // first at 0, so no port is taken from it. In "[::1]:2077" the bracket is at 4 and the last
  // colon at 5, so the host is ::1 and the port 2077.
  const bool colon_is_in_host = bracket != npos ? colon < bracket : colon != text.find(':');
  if (colon_is_in_host) colon = npos;

  std::string_view host = text.substr(0, colon);
  if (bracket != npos && (colon == npos || colon == bracket + 1)) {
    host = text.substr(0, bracket);
    consume(host, "[");
  }
  if (colon == npos) return host_and_port{.host = std::string(host)};
  const auto port = parse_number<std::uint16_t>(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return host_and_port{.host = std::string(host), .port = *port};
}

std::string without_secrets(std::string_view url) {
  std::string masked(url);
  mask_keys(masked);
  mask_password(masked);
  return masked;
}

}  // namespace ulvo::address_text
