// A second form of address, for places that pass on nothing but a path. The settings are segments of it:
//
//   /HOST_example.com/PORT_2077/USER_me/ulvo_params_end/stream
//   /U/SESSION_secret/U/stream                                     (the short form, without a host)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvo {

// A token that is missing, or whose number is malformed, leaves its field as it is here.
struct path_tokens {
  std::string rest;  // What follows the tokens; a whole URL if a protocol token names its server.
  std::string session;
  std::string user;
  std::string hls_id;

  // The short form has none of these.
  std::string host;
  std::uint16_t port = 0;
  std::int32_t mode = 0;
  std::int32_t speed = 0;
  std::string token;  // Without one in the path, a number that is unique in the process.
  std::string key;
  bool single = false;
  std::string group;
  std::int32_t group_bitrate = 0;
  bool multicast = false;
};

// Nothing if the path is not in this form.
std::optional<path_tokens> parse_url_path_tokens(std::string_view path);

}  // namespace ulvo
