// A sender, a bad network and a QoS chain on a manual clock: a whole stream in a moment.
#pragma once

#include <functional>
#include <vector>

#include "packets.h"
#include "recovery/qos_filter.h"
#include "support/manual_clock.h"
#include "support/simulated_link.h"

namespace ulvo::testing {

struct stream_scenario {
  const char* name = "";
  link_profile link;  // both ways
  recovery_settings receiver{.packet_rate = 2048, .max_latency_ms = 1000};
  bool fixed_latency = false;  // otherwise the latency starts low and rises as gaps need it
  uint32_t interval_ms = 60;
  uint32_t packets = 4000;
  uint32_t packets_per_ms = 1;
  uint32_t first_sequence = 64'000;
  size_t payload_size = 0;      // 0 gives each packet a few bytes, which vary
  uint32_t block_packets = 10;  // with FEC
  int parity_packets = 0;
  std::function<bool(uint32_t)> withheld = [](uint32_t) { return false; };  // by index; these are not sent at first
  bool resends = true;
  int owner_refuses_every = 0;
  uint32_t seed = 1;  // of the link's faults; the way back takes the next one
};

// What went into the link, each packet counted with its header. Lost ones count too: they took their bandwidth.
struct link_traffic {
  uint64_t data_bytes = 0;
  uint64_t parity_bytes = 0;
  uint64_t resent_bytes = 0;
  uint64_t request_bytes = 0;  // on the way back
  uint64_t requests = 0;       // datagrams
};

class simulated_stream : qos_filter_handler, recovery_filter_handler {
 public:
  // Runs the scenario. Each packet delivered is checked byte for byte, and for its flags.
  explicit simulated_stream(stream_scenario scenario);

  // The indexes of the packets that the owner took, in the order it took them.
  const std::vector<uint32_t>& delivered() const { return delivered_; }
  const qos_statistics& statistics() const { return statistics_; }
  uint64_t dropped_by_link() const { return downstream_.dropped(); }
  const link_traffic& traffic() const { return traffic_; }

 private:
  void send_next_packet();
  void answer(const byte_vector& request);
  void step();
  uint32_t index_of(uint32_t sequence) const;
  uint32_t stream_time() const;

  bool qos_packet_ready(const buffer_ptr& packet, uint32_t sequence, uint32_t previous_stamp) override;
  bool send_recovery_request(const buffer_ptr& request) override;

  stream_scenario scenario_;
  manual_clock clock_{23'860'000};  // the 31-bit stamps wrap a second later
  simulated_link<byte_vector> downstream_{{.delay_ms = scenario_.link.delay_ms}, scenario_.seed};
  simulated_link<byte_vector> upstream_{scenario_.link, scenario_.seed + 1};
  qos_filter chain_{this};
  std::vector<byte_vector> sent_;
  std::vector<uint32_t> delivered_;
  int offers_ = 0;
  qos_statistics statistics_;
  link_traffic traffic_;
};

}  // namespace ulvo::testing
