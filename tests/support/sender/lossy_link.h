// One direction of a bad network. It owns no socket and is handed the time; equal seeds and equal
// traffic give equal losses on every platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "support/sender/octets.h"

namespace ulvo::testing {

/// Chances run from 0 to 1 and apply to each datagram.
struct link_conditions {
  double loss = 0;
  double burst_chance = 0;  ///< That a run of `burst_length` lost datagrams begins.
  std::uint32_t burst_length = 10;
  /// When set, a burst takes the link down for this long instead, however few datagrams it carries meanwhile.
  std::chrono::microseconds burst_duration{0};
  std::chrono::microseconds delay{0};
  double reordering = 0;  ///< That a datagram is held back, for up to `reordering_delay`.
  std::chrono::microseconds reordering_delay{20'000};
  double duplication = 0;
  std::set<std::uint64_t> drop_indices{};  ///< Datagrams to lose, counted from the link's first.
  std::uint64_t spare_first = 0;           ///< This many first datagrams are only delayed.
  std::uint64_t seed = 1;
};

struct link_counters {
  std::uint64_t offered = 0;
  std::uint64_t dropped = 0;
  std::uint64_t reordered = 0;
  std::uint64_t duplicated = 0;
};

class lossy_link {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using receiver = std::function<void(octet_view)>;

  lossy_link(link_conditions conditions, receiver deliver);

  /// Datagrams under way keep their fate, and the random sequence goes on.
  void set_conditions(link_conditions conditions);

  /// Those under way that have come due are delivered first, and a datagram that meets no delay before the call
  /// returns.
  void send(octet_view datagram, time_point now);

  /// As `send`, but the datagram is only delayed.
  void send_intact(octet_view datagram, time_point now);

  /// Delivers what is due.
  void advance(time_point now);

  const link_counters& counters() const { return counters_; }

 private:
  bool loses(std::uint64_t index, time_point now);
  bool happens(double chance);
  double random_fraction();
  void deliver_at(octet_view datagram, time_point due, time_point now);

  link_conditions conditions_;
  receiver deliver_;
  std::mt19937_64 random_;
  std::uint32_t burst_left_ = 0;
  time_point burst_end_{};
  std::multimap<time_point, octets> under_way_;
  link_counters counters_;
};

/// The conditions for the opposite direction: as bad, but not losing in step.
link_conditions mirrored(link_conditions conditions);

}  // namespace ulvo::testing
