// The statistics that the two ends of a connection exchange in keep-alives and their replies.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "recovery/statistics.h"

namespace ulvo {

// What arrived at the receiver, before recovery.
struct receive_statistics {
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lateness_sum = 0;  // How far each packet ran ahead of the expected sequence number, summed.
  std::uint64_t skipped = 0;       // Sequence numbers missing at the reorder filter's output.
  std::uint64_t duplicates = 0;
  std::uint64_t overflow_discards = 0;
  std::uint32_t bit_rate = 0;
  std::uint32_t packet_rate = 0;
  std::uint32_t jitter_ms = 0;
  std::uint32_t peak_gap = 0;  // Packets.
  std::uint32_t latency_ms = 0;
  std::uint32_t transit_percentile_ms = 0;
  std::int16_t clock_drift = 0;  // How far the local clock runs ahead of the sender's, in 1/10000.
  std::uint64_t update_time_90khz = 0;

  // These stay with the receiver.
  std::uint32_t rtt_ms = 0;
  std::uint32_t loss_millipercent = 0;
  std::uint64_t late_peak = 0;  // The most that `skipped` has exceeded the count of packets not asked for.

  static void layout(auto& io, auto& self) {
    io.block({.shortest = 86});
    io.fields(self.packets, self.bytes, self.lateness_sum, self.skipped, self.duplicates, self.overflow_discards,
              self.bit_rate);
    io.constant(std::uint32_t{0});
    io.fields(self.packet_rate, self.jitter_ms, self.peak_gap, self.latency_ms, self.transit_percentile_ms,
              self.clock_drift, self.update_time_90khz);
  }
};

// The record's last three counters stay with the receiver.
template <class Statistics>
requires std::same_as<std::remove_const_t<Statistics>, recovery_statistics>
void layout(auto& io, Statistics& self) {
  io.block({.shortest = 68});
  io.fields(self.retransmitted, self.retransmitted_bit_rate, self.retransmitted_packet_rate, self.arq_recovered,
            self.lost, self.near_deadline, self.late, self.requested, self.overflow_losses, self.burst_loss,
            self.came_anyway);
}

template <class Statistics>
requires std::same_as<std::remove_const_t<Statistics>, fec_statistics>
void layout(auto& io, Statistics& self) {
  io.block({.shortest = 24});
  io.fields(self.packets, self.bit_rate, self.packet_rate, self.recovered);
}

// The three blocks below are the sender's view. Only the sender knows what the members named by position mean.

struct peer_connection_statistics {
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lost = 0;
  std::uint32_t bit_rate = 0;
  std::uint32_t second_word = 0;
  std::uint32_t packet_rate = 0;
  std::uint32_t fourth_word = 0;
  std::uint32_t rtt_ms = 0;
  std::array<std::uint64_t, 3> further_counters{};

  static void layout(auto& io, auto& self) {
    io.block({.shortest = 44});
    io.fields(self.packets, self.bytes, self.lost, self.bit_rate, self.second_word, self.packet_rate, self.fourth_word,
              self.rtt_ms, self.further_counters);
  }
};

struct peer_network_statistics {
  std::array<std::uint64_t, 3> counters{};
  std::array<std::uint32_t, 2> words{};
  std::uint32_t congestion = 0;

  static void layout(auto& io, auto& self) {
    io.block({.shortest = 32});
    io.fields(self.counters, self.words, self.congestion);
  }
};

struct peer_summary_statistics {
  std::uint64_t counter = 0;
  std::array<std::uint32_t, 2> words{};

  static void layout(auto& io, auto& self) {
    io.block({.shortest = 16});
    io.fields(self.counter, self.words);
  }
};

}  // namespace ulvo
