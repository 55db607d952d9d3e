// Where the program's clock puts the datagrams of the streaks in the stream: between two datagrams that carry a PCR
// of the clock's PID lie as many bytes as the clock ran for at the stream's rate, and what a member delivered between
// and around them, with at least a datagram for each of its losses, has to fit in there. Used by the stitcher under
// the level's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "failover/stitching/sent_clock.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// The stream's rate, as the members' own runs tell: from a datagram that its member placed by a PCR to its next,
// which carries one, with nothing lost between, the bytes between the two PCRs are known. Only runs that agree within
// a packet over as long as the clock may run between two datagrams that it places count; one that does not, as where
// the rate changed or the clock jumped, starts the count again.
class clock_rate {
 public:
  // Takes the runs that the streaks hold, and gives itself back.
  const clock_rate& measure(std::span<const taken_streaks::streak> streaks);
  // The slowest and fastest of the runs that agree, in bytes per tick of the clock, where there are two at least.
  struct range {
    double slowest;
    double fastest;
  };
  std::optional<range> known() const;

 private:
  void take(std::int64_t ended_at_pcr, double rate);

  struct run {
    std::int64_t ended_at_pcr;
    double rate;
  };
  std::vector<run> runs_;  // Of the latest stretch of the clock, in the order they were seen.
};

class clock_spans {
 public:
  // The rate is the one that `rate` measured, or, where it knows none, the one that the members told with the
  // streaks' datagrams that the clock places, where they agree (see member_rate.h). Nothing where the rate is not
  // known, where the PCRs lie as far apart as a jump of the clock could, where the rates measured differ by a packet
  // over the span, or where what the members delivered does not fit in it.
  // `sequences` are the streaks' datagrams as the alignment tells them apart. Where the last datagram sent carries
  // its own PCR, what a member delivered after its own copy of it ends no earlier than its own length after it, and a
  // datagram more where the member lost something between. A streak's member's next datagram, which it had right
  // after the streak and still holds in its queue, bounds from above what the streak holds where it carries its own
  // PCR; the spans are made without those where they do not hold with them.
  clock_spans(std::span<const taken_streaks::streak> streaks, std::span<const sequence_alignment::sequence> sequences,
              const clock_rate& rate, const std::optional<sent_clock>& sent = std::nullopt);

  // Whether datagram `first` of the streaks lies before `second` by where the spans put their ends: nothing where
  // both orders fit. Two datagrams that are not copies of one lie at two places of the stream, so that the one that
  // lies before ends no later than where the other begins.
  std::optional<bool> lies_before(sequence_and_index first, sequence_and_index second) const;

  // The most bytes that the spans leave between the end of datagram `earlier` and the start of `later`, of one
  // streak: nothing where they tell nothing.
  std::optional<std::int64_t> most_between(sequence_and_index earlier, sequence_and_index later) const;

 private:
  // Fills the spans over the streaks, each followed by its member's next record where one is given; false where they
  // tell nothing.
  bool span_over(std::span<const taken_streaks::streak> streaks,
                 std::span<const sequence_alignment::sequence> sequences, const clock_rate::range& rates,
                 const std::optional<sent_clock>& sent, std::span<const saved_buffer* const> next_records);

  // Where a datagram may end, in bytes of the stream from the end of the first PCR's packet.
  struct end_bounds {
    std::int64_t earliest;
    std::int64_t latest;
  };
  std::vector<std::vector<end_bounds>> ends_;  // Empty where the spans tell nothing.
  // Of each datagram of the streaks: its bytes of transport stream, and its fingerprint as the alignment sees it.
  struct held_datagram {
    std::int64_t bytes;
    std::uint64_t fingerprint;
  };
  std::vector<std::vector<held_datagram>> held_;
};

}  // namespace ulvo
