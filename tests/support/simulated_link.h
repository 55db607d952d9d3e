// One direction of a bad network, without sockets. It runs on now_90khz, so under a manual_clock hours of
// loss replay in moments, and the same seed always gives the same faults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include "foundation/time/clock.h"

namespace ulvo::testing {

struct link_profile {
  int delay_ms = 25;
  double loss = 0;         // the chance that a packet starts a burst of losses
  int burst_packets = 1;   // how many packets such a burst takes
  double reordering = 0;   // the chance that a packet is held up
  int reorder_ms = 0;      // for at most this long
  double duplication = 0;  // the chance that a packet arrives twice
  int outage_at_ms = 0;    // from the making of the link
  int outage_ms = 0;       // everything sent in this time is lost
};

template <typename Packet>
class simulated_link {
 public:
  explicit simulated_link(const link_profile& profile, std::uint32_t seed = 1) : profile_(profile), random_(seed) {}

  void send(const Packet& packet) {
    if (loses_packet()) {
      ++dropped_;
      return;
    }
    launch(packet);
    if (happens(profile_.duplication)) launch(packet);
  }

  // The next packet whose time has come.
  std::optional<Packet> receive() {
    if (in_flight_.empty() || in_flight_.begin()->first > now_90khz()) return std::nullopt;
    return std::move(in_flight_.extract(in_flight_.begin()).mapped());
  }

  void set_profile(const link_profile& profile) { profile_ = profile; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  // The standard distributions differ from library to library; the generator itself does not.
  double fraction() { return static_cast<double>(random_()) / (static_cast<double>(std::mt19937::max()) + 1); }
  bool happens(double chance) { return chance > 0 && fraction() < chance; }

  bool loses_packet() {
    const std::int64_t into_outage_ms = now_ms() - start_ms_ - profile_.outage_at_ms;
    if (into_outage_ms >= 0 && into_outage_ms < profile_.outage_ms) return true;
    if (burst_left_ == 0 && happens(profile_.loss)) burst_left_ = profile_.burst_packets;
    if (burst_left_ == 0) return false;
    --burst_left_;
    return true;
  }

  void launch(const Packet& packet) {
    const double delay_ms = profile_.delay_ms + (happens(profile_.reordering) ? fraction() * profile_.reorder_ms : 0);
    in_flight_.emplace(now_90khz() + static_cast<std::int64_t>(delay_ms * ticks_90khz_per_ms), packet);
  }

  link_profile profile_;
  std::mt19937 random_;
  std::int64_t start_ms_ = now_ms();
  int burst_left_ = 0;
  std::uint64_t dropped_ = 0;
  std::multimap<std::int64_t, Packet> in_flight_;  // by time of arrival
};

}  // namespace ulvo::testing
