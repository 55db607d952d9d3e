// One live RIST simple-profile source that sends the same RTP datagrams, with sender reports, to several listeners,
// each over a path of its own: its own delay, jitter that keeps the order, an exact set of lost datagrams, and
// silences in which nothing passes, reports neither. It sends nothing again, so that what a listener lacks is exactly
// what its path lost, and it records which paths delivered each datagram, and whether on time.
//
// The datagrams are sent on a thread of its own from the moment it is made; the reports go on until it is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace ulvo::testing {

struct path_plan {
  std::chrono::microseconds delay{0};
  std::chrono::microseconds jitter{0};  // At most this much more, never past the next datagram.
  std::set<std::uint64_t> drops{};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> silences{};  // From the first datagram to the last.
  // Whether the group must pass on what this path delivers; not when the path lags by more than the group waits.
  bool counts = true;
  // What would arrive in this stretch is held and arrives at its end, all at once, as from a member whose thread
  // starved: from the datagram planned at `stall_from`, for `stall_for`.
  std::uint64_t stall_from = 0;
  std::chrono::milliseconds stall_for{0};
  // From this datagram on the delay grows by so many ms in each second, up to `longest_growth` more; both negative
  // for a delay that shrinks, as where the path catches up after starting `late_at_first` behind its delay.
  std::uint64_t growth_from = 0;
  std::int64_t growth_ms_per_s = 0;
  std::chrono::milliseconds longest_growth{0};
  std::chrono::milliseconds late_at_first{0};
  // A datagram held longer than this beyond the path's delay, by the path or by its listener, is late: the group need
  // not wait for it.
  std::chrono::milliseconds late_beyond{std::chrono::hours(1)};
  // Jitter that may put a datagram after the next ones, as where a path takes several routes.
  bool reorders = false;
  // From this datagram on, the sender starts again from another port, with another SSRC and sequence numbers that jump
  // on. A listener waits for the sender it followed to have been silent a while before it takes the new one: what
  // comes within `restart_grace` of it is late.
  std::uint64_t restart_at = 0;
  std::chrono::milliseconds restart_grace{0};
  // Of each hundred datagrams that the path delivers, so many are followed by a stray one that another program sends
  // into the listener's port, and each second by a flood of them: forged copies of what came just before, replays of
  // older datagrams, datagrams of another stream, resent copies of numbers still to come and random bytes. None may
  // reach the output.
  std::uint32_t strays_per_100 = 0;
  bool strays_from_sender = false;  // From the sender's own port, else from another.

  bool silent_at(std::uint64_t datagram) const;
  bool delivers(std::uint64_t datagram) const { return !drops.contains(datagram) && !silent_at(datagram); }
};

enum class delivery : std::uint8_t { none, on_time, late };

struct live_source_settings {
  byte_view stream;  // Whole datagrams, played again from the start while `count` lasts.
  std::uint64_t count = 0;
  std::uint64_t bitrate = 4'000'000;
  std::vector<path_plan> paths{};
  std::vector<std::uint16_t> ports{};  // The listeners' RTP ports, one for each path; RTCP goes to the next one.
  std::uint32_t seed = 1;
  // Each datagram goes as one to four RTP packets of fewer TS packets, as many on every path.
  bool in_pieces = false;
};

class live_paths {
 public:
  // A datagram sent this much later than planned, because the machine is busy, is late.
  static constexpr std::chrono::milliseconds late_after{100};

  explicit live_paths(live_source_settings settings);
  ~live_paths();
  live_paths(const live_paths&) = delete;
  live_paths& operator=(const live_paths&) = delete;

  bool finished() const { return finished_; }
  // For each path and datagram. It stops the source, reports and all, and is complete if the source had finished.
  const std::vector<std::vector<delivery>>& stop_and_tell();
  // The RTP packets that carry each datagram: one, or more when it goes in pieces.
  std::uint64_t packets_of(std::uint64_t datagram) const;

 private:
  void run(const std::stop_token& stop);
  // By the source's clock, before any path.
  std::chrono::microseconds sent_at(std::uint64_t index) const;
  // The TS packets in each piece of a datagram.
  std::vector<std::size_t> pieces_of(std::uint64_t index) const;

  const live_source_settings settings_;
  std::vector<std::vector<std::chrono::microseconds>> planned_;
  std::vector<std::vector<bool>> held_late_;  // Beyond the path's own late_beyond.
  std::vector<std::vector<delivery>> deliveries_;
  std::vector<std::vector<std::uint64_t>> order_;  // Of each path's datagrams, by when they arrive.
  std::vector<std::uint32_t> first_piece_;         // The count of pieces before each datagram.
  std::atomic<bool> finished_ = false;
  std::jthread thread_;
};

}  // namespace ulvo::testing
