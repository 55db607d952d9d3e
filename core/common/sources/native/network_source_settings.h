// What a native source is built with, and what it needs to know to repair a stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/messages/version_info.h"
#include "sources/native/peer_params.h"

namespace ulvo {

class chunked_buffer_pool;
class network_source_status_handler;

// Totals that several sources add their delivered bytes to, by the kind of their peer's address. Either may be null.
struct byte_counters {
  std::shared_ptr<std::atomic<std::uint64_t>> public_peers;
  std::shared_ptr<std::atomic<std::uint64_t>> private_peers;
};

struct network_source_settings {
  std::string name;
  network_source_status_handler* status_handler = nullptr;
  std::int32_t source_index = -1;
  std::uint32_t max_datagram = 1500;
  byte_counters counters;
  bool fast_service = false;  // Serve the QoS chain every millisecond, not every twenty.
  bool pid_stats_enabled = false;
  bool pmt_fix_enabled = false;
};

// What the handshake, or the kind of source, decides about the packets.
struct reception_options {
  bool alt_request_type = false;  // Use the packet types with 20-bit sequence numbers.
  bool skip_ssrc_check = false;
  bool stop_on_drop = false;  // Tell the sender about each gap that could not be repaired.
  bool allow_high = false;    // The sender offers high-bitrate operation.
  bool large_packets = false;
  bool owner_stores = false;  // The owner files progressive packets by number, and waits for each however late.
  bool tick_delivery = false;
  version_info remote_version;
};

struct qos_setup {
  peer_params params;
  std::uint32_t max_packet_rate = 0;
  bool progressive = false;
  std::optional<std::uint32_t> expected_sequence;
  std::uint8_t fec_type = 0;  // The payload type of the parity packets; 0 without FEC.
  bool skip_fec_wait = false;
  std::uint32_t fec_wait_ms = 0;
  std::shared_ptr<chunked_buffer_pool> fec_pool;
  bool arq = true;
  bool make_raw_pool = false;
};

}  // namespace ulvo
