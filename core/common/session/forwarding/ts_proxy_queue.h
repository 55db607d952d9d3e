// Sends each payload as one UDP datagram, at once, and records it when asked to. A socket that could not be set up
// stays in use: its sends fail and are logged, and the recording goes on.
#pragma once

#include <optional>
#include <string>

#include "platform/asio.h"
#include "session/forwarding/stream_recorder.h"

namespace ulvo {

struct ts_proxy_settings {
  asio::ip::udp::endpoint destination;  // IPv4.
  std::string local_address;            // Empty for any.
  std::string file_prefix;              // Empty for no recording.
};

class ts_proxy_queue {
 public:
  // Throws boost::system::system_error when no socket can be opened.
  ts_proxy_queue(asio::io_context& io, const ts_proxy_settings& settings);

  void insert(byte_view payload);

 private:
  void connect(const ts_proxy_settings& settings);

  asio::ip::udp::socket socket_;
  std::optional<stream_recorder> recorder_;
};

}  // namespace ulvo
