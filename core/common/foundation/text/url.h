// Splitting and percent-encoding of URLs.
#pragma once

#include <string>
#include <string_view>

namespace ulvo {

struct url_parts {
  std::string scheme;
  std::string path;
  // In canonical form: sorted, and with a '=' in every parameter.
  std::string query;
  // Includes the port.
  std::string host;
};

// False, with `parts` untouched, unless the URL has a scheme and a path. Without a '?' the query stays as it was.
bool split_url(std::string_view url, url_parts& parts);

// Escapes everything but letters, digits, '-', '.' and '_'.
std::string url_encode(std::string_view text);

// Applies url_encode to each segment of the path, and drops empty segments.
std::string encode_url_path(std::string_view url);

// Also takes %uXXXX, of which it keeps the low byte. A broken escape is dropped; '+' stays '+'.
std::string url_decode(std::string_view text);

}  // namespace ulvo
