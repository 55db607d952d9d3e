// Counts what a UDP/RTP source receives, and turns the counts into statistics and alerts at most once a second.
// It is used under the source's lock, except for count_over_bitrate_drop.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "recovery/pro_mpeg/pro_mpeg_receiver_fec.h"
#include "sources/source_statistics.h"

namespace ulvo {

class data_source;

// The stream in one datagram of seven transport-stream packets.
inline constexpr std::uint64_t bits_per_datagram = 10'528;

struct input_counters {
  std::uint64_t packets = 0;  // Every datagram, on any port.
  std::uint64_t bytes = 0;
  std::uint64_t retransmitted = 0;  // These two are among `packets`.
  std::uint64_t control = 0;
  std::uint64_t lost = 0;  // After reordering and FEC.
  std::uint64_t restarts = 0;
};

class input_meter {
 public:
  input_meter(data_source& source, bool raises_alerts) : source_(source), raises_alerts_(raises_alerts) {}

  input_counters& counters() { return counters_; }
  const input_counters& counters() const { return counters_; }
  void count_over_bitrate_drop() { ++over_bitrate_drops_; }
  // Nothing is measured until the first packet goes to the output.
  void start_once();

  // `fec` is null while there is no FEC receiver.
  const source_statistics& measure(std::uint32_t jitter_ms, const pro_mpeg_statistics* fec);
  // The restarts and the peak stay.
  void reset();

  // The losses before repair, which one FEC receiver passes on to the next.
  std::uint64_t reported_lost() const { return reported_.receive.skipped; }
  void raise_reported_lost(std::uint64_t lost) { reported_.receive.skipped = std::max(reported_lost(), lost); }

 private:
  struct interval {
    std::uint64_t length_ms = 0;
    input_counters added;
    pro_mpeg_statistics fec_added;
  };

  interval close_interval(std::int64_t now, const pro_mpeg_statistics& fec);
  void report_traffic(const interval& last);
  void report_losses(const interval& last, std::uint64_t lost_on_the_way);
  void report_fec(const interval& last, const pro_mpeg_statistics& fec);
  void update_alerts(const interval& last);

  data_source& source_;
  const bool raises_alerts_;
  input_counters counters_;
  std::atomic<std::uint64_t> over_bitrate_drops_ = 0;

  std::optional<std::int64_t> interval_start_ms_;
  input_counters at_start_;
  pro_mpeg_statistics fec_at_start_;
  source_statistics reported_;
};

}  // namespace ulvo
