// Sends a copy of a failover group's output over UDP, and writes one to a file. Any thread may call it.
#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "network/udp/socket_provider.h"
#include "session/session_settings.h"
#include "wire/byte_reader.h"

namespace ulvo {

class group_forwarder {
 public:
  explicit group_forwarder(asio::io_context& io) : io_(io) {}

  // A host starts the forwarding, and a record_prefix, here the whole path, the recording. Each can be started only
  // once. False, with neither started, when one of them cannot be.
  bool set_udp_proxy(const ts_output_settings& output);
  void forward(byte_view datagram);

 private:
  struct udp_output {
    std::unique_ptr<UDPSingleSocketProvider> provider;
    asio::ip::udp::endpoint target;
  };

  std::optional<udp_output> open_udp_output(const ts_output_settings& output) const;
  void record(byte_view datagram);

  asio::io_context& io_;
  std::mutex output_lock_;
  std::optional<udp_output> udp_;
  std::ofstream recording_;
};

}  // namespace ulvo
