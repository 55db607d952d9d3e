// Learns the stream's rate from one member's runs from PCR to PCR, with nothing lost between, as its classifier reads
// them, and keeps it while the runs agree. Used on the member's thread, once for each PCR: it costs next to nothing
// beside the datagrams it comes with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "failover/packets/member_rate.h"

namespace ulvo {

class pcr_run_rates {
 public:
  // A run of the stream from the end of the packet of an earlier PCR to the end of this one's, all of whose bytes its
  // member delivered.
  struct run {
    std::uint64_t from_pcr_27mhz = 0;
    std::uint64_t bytes = 0;
  };

  // Of each PCR that the member's stream takes, in the member's order; `since` where it had the whole run from the PCR
  // before. A PCR that lies no later than the one before, as where the stream loops or the member hands over again a
  // datagram that it delivered before, or that lies as far ahead as a jump of the clock, forgets what was learned, and
  // the run after it does not count, for the count of its bytes may have gone on from elsewhere; nor does the run after
  // the first PCR since the member began or forgot, which has none before it to tell.
  void take(std::uint64_t pcr_27mhz, std::optional<run> since);
  void forget();

  member_rate known() const { return known_; }
  // The same as a record keeps it, packed once for the datagrams that come until the next PCR.
  const member_rate::packed& known_packed() const { return known_packed_; }

 private:
  struct measured {
    std::int64_t ended_at = 0;  // In ticks from the first PCR taken, which never wraps.
    double rate = 0;
  };
  void add(double rate);
  void publish();

  // The latest runs, the oldest first: more than the clock has within a jump at fifty PCRs a second. Where more come,
  // the oldest go, which leaves fewer to agree.
  static constexpr std::size_t kept = 32;
  std::array<measured, kept> runs_{};
  std::size_t count_ = 0;
  std::optional<std::uint64_t> latest_pcr_;
  std::int64_t latest_at_ = 0;  // Where latest_pcr_ lies, as ended_at counts.
  bool latest_went_ahead_ = false;
  member_rate known_;
  member_rate::packed known_packed_{};
};

}  // namespace ulvo
