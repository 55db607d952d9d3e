// Where a stream is fetched from over TCP.
#pragma once

#include <cstdint>
#include <string>

namespace ulvo {

enum class ts_receiver_type { tcp = 0, http = 1, https = 2 };

struct tcp_address {
  ts_receiver_type type = ts_receiver_type::tcp;
  std::string host;
  std::uint16_t port = 0;
  std::string path;  // With or without its leading slash; raw TCP has no use for it.
};

}  // namespace ulvo
