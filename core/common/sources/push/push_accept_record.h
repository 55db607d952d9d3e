// The terms on which the owner of a push acceptor takes a pushed stream, or where it sends the peer instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/ulvo_guid.h"
#include "sources/native/network_source_settings.h"

namespace ulvo {

struct push_accept_record {
  node_guid local_node;  // Goes into every reply, refusals included.

  // With data_error::redirected.
  std::string redirect_host;
  std::uint16_t redirect_port = 0;

  // With data_error::none.
  std::string name;               // Of the new source.
  std::int32_t max_out = -1;      // Its source index.
  std::int32_t latency = -1;      // In ms; granted to the sender.
  bool adaptive_latency = false;  // Let the recovery filter adapt the latency.
  bool p2p = false;               // Offer the sender a peer-to-peer path.
  bool p2p_secondary = false;
  bool pmt_fix_enabled = false;
  std::vector<std::uint8_t> extra;  // The sender is only told whether there is any.
  byte_counters counters;
};

}  // namespace ulvo
