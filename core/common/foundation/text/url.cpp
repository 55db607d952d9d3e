#include "foundation/text/url.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "foundation/text/strings.h"

namespace ulvo {
namespace {

constexpr std::string_view scheme_end = "://";
constexpr std::string_view unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._";
constexpr std::string_view hex_digits = "0123456789ABCDEF";
constexpr std::size_t not_found = std::string_view::npos;

std::string canonical_query(std::string_view query) {
  std::vector<std::string_view> parameters = split(query, '&');
  std::ranges::sort(parameters);
  std::string joined;
  for (const std::string_view parameter : parameters) {
    if (!joined.empty()) joined += '&';
    joined += parameter;
    if (!contains(parameter, '=')) joined += '=';
  }
  return joined;
}

// Takes what follows a '%' off `text`.
void decode_escape(std::string_view& text, std::string& decoded) {
  const bool is_wide = text.starts_with('u');
  if (is_wide) text.remove_prefix(1);
  const std::size_t digit_count = is_wide ? 4 : 2;
  const std::string_view digits = text.substr(0, digit_count);
  text.remove_prefix(digits.size());
  if (digits.size() < digit_count) return;

  unsigned value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (result.ec == std::errc{}) decoded += static_cast<char>(value);
}

}  // namespace

bool split_url(std::string_view url, url_parts& parts) {
  const std::size_t scheme_length = url.find(scheme_end);
  if (scheme_length == not_found) return false;
  const std::size_t host_start = scheme_length + scheme_end.size();
  const std::size_t path_start = url.find('/', host_start);
  const std::size_t query_mark = url.find('?');
  if (path_start == not_found || query_mark < path_start) return false;

  parts.scheme = url.substr(0, scheme_length);
  parts.host = url.substr(host_start, path_start - host_start);
  parts.path = url.substr(0, query_mark).substr(path_start);
  if (query_mark != not_found) parts.query = canonical_query(url.substr(query_mark + 1));
  return true;
}

std::string url_encode(std::string_view text) {
  std::string encoded;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (contains(unreserved, character)) {
      encoded += character;
    } else {
      encoded += {'%', hex_digits[byte / hex_digits.size()], hex_digits[byte % hex_digits.size()]};
    }
  }
  return encoded;
}

std::string encode_url_path(std::string_view url) {
  std::size_t path_start = 0;
  if (const std::size_t scheme_length = url.find(scheme_end); scheme_length != not_found) {
    path_start = url.find('/', scheme_length + scheme_end.size() + 1);
    if (path_start == not_found) return std::string(url);
  }
  std::string encoded(url.substr(0, path_start));
  std::string_view separator;
  for (const std::string_view segment : split(url.substr(path_start), '/')) {
    if (!segment.empty()) encoded.append(separator).append(url_encode(segment));
    separator = "/";
  }
  if (url.ends_with('/')) encoded += '/';
  return encoded;
}

std::string url_decode(std::string_view text) {
  std::string decoded;
  while (!text.empty()) {
    const char character = text.front();
    text.remove_prefix(1);
    if (character == '%') {
      decode_escape(text, decoded);
    } else {
      decoded += character;
    }
  }
  return decoded;
}

}  // namespace ulvo
