// Estimates a transport stream's bitrate from the bytes between the PCRs of one PID. The estimate is kept steady
// until a new rate is confirmed, and follows the plain byte rate when PCRs stop. Used on one thread.
#pragma once

#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <optional>

#include "ts/packet/pcr.h"
#include "ts/rate/rate_meter.h"

namespace ulvo {

/// From PID to its last counter. A stream has few PIDs, so this is both fast to search and cheap to copy.
using ts_counter_map = boost::container::flat_map<std::uint16_t, std::uint8_t>;

/// Whether twice the difference of two rates is more than one part in `resolution` of their sum.
constexpr bool rates_differ_at(std::uint32_t a, std::uint32_t b, std::uint64_t resolution) {
  const std::uint64_t difference = a > b ? a - b : b - a;
  return 2 * difference * resolution > std::uint64_t{a} + b;
}

constexpr bool rates_differ(std::uint32_t a, std::uint32_t b) { return rates_differ_at(a, b, 100'000); }
constexpr bool rates_differ_fine(std::uint32_t a, std::uint32_t b) { return rates_differ_at(a, b, 1'000'000); }

struct bitrate_estimator_settings {
  /// A new rate is taken once it was measured more often than this in a row; with 0, at once.
  std::uint32_t confirmations_needed = 0;
  /// Even the first rate needs confirming.
  bool hold_first = false;
  std::uint32_t byte_rate_window_ms = 1000;
};

struct bitrate_estimate {
  /// 0 while unknown.
  std::uint32_t bits_per_second = 0;
  /// A new rate has just turned up, or the byte rate stood in.
  bool unsettled = false;
};

class ts_bitrate_estimator {
 public:
  explicit ts_bitrate_estimator(const bitrate_estimator_settings& settings = {});

  /// Takes every received buffer. Half a second without one starts everything again.
  bitrate_estimate update(byte_view packets, std::int64_t time_ms);

  void start();
  void reset();
  /// Forgets the estimate and all that the PCRs gave.
  void reset_pcr();
  void reset_bytes() { meter_.reset(); }

  /// Whether the PCRs have stopped giving a rate that can be used.
  bool is_stale(std::int64_t time_ms) const;

 private:
  struct interval_start {
    std::uint16_t pid = 0;
    std::int64_t pcr_27mhz = 0;
  };

  struct event_times {
    std::int64_t pcr_ms = 0;
    std::int64_t pcr_rate_ms = 0;
    std::int64_t estimate_ms = 0;
  };

  /// The last rate that the packets completed; 0 for none.
  std::uint32_t measure(byte_view packets, std::int64_t time_ms);
  void check_counter(const std::uint8_t* packet);
  std::optional<std::uint32_t> take_pcr(const interval_start& pcr);
  /// Whether the rate is a new candidate.
  bool weigh(std::uint32_t rate, std::int64_t time_ms);
  void accept(std::uint32_t rate, std::int64_t time_ms);

  const bitrate_estimator_settings settings_;
  rate_meter meter_;
  ts_counter_map counters_;
  std::optional<interval_start> interval_;
  std::uint64_t interval_bytes_ = 0;

  std::uint32_t estimate_ = 0;
  std::uint32_t candidate_ = 0;
  std::uint32_t confirmations_ = 0;

  /// Absent until the first buffer after a reset.
  std::optional<event_times> last_;
  std::int64_t last_call_ms_ = 0;
};

}  // namespace ulvo
