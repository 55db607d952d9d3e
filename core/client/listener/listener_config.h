// What a client sets before it waits for a pushed stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/client_settings.h"
#include "foundation/fec_settings.h"
#include "foundation/text/ulvo_guid.h"
#include "network/udp/custom_io.h"
#include "network/udp/network_settings.h"
#include "session/session_settings.h"
#include "sources/native/peer_params.h"

namespace ulvo {

// The numbers are those of the C API.
enum class accept_mode : std::int32_t { native_push = 0, rist_simple = 2, rist_main = 3 };

constexpr bool is_known(accept_mode mode) {
  return mode == accept_mode::native_push || mode == accept_mode::rist_simple || mode == accept_mode::rist_main;
}

struct accept_request {
  std::vector<port_binding> end_points;
  accept_mode mode = accept_mode::native_push;
  bool skip_rtp = false;
  rist_main_accept_settings rist_main_accept;
};

struct single_stream_listener_config {
  node_guid self_id;
  std::vector<port_binding> end_points;  // The RIST modes use only the first.
  ulvo::latency_mode latency_mode = ulvo::latency_mode::fixed;
  std::int32_t max_jitter = 0;   // In ms.
  ts_output_settings ts_output;  // With a host, the stream is forwarded instead of read. It is never recorded.

  // For a native push, whose sender chooses the latency.
  std::string decryption_type;  // A cipher's name, "none" or empty.
  std::string decryption_key;
  std::optional<fec_settings> fec;                    // The most that a sender is granted.
  std::shared_ptr<const custom_io_params> custom_io;  // Null for a socket. It owns what the record points to.

  // For RIST.
  std::int32_t latency_ms = 0;
  rist_main_accept_settings rist_main_accept;
};

single_stream_listener_config make_listener_config(const client_settings& settings, const accept_request& request);

}  // namespace ulvo
