// What a member's own clock tells of a loss that its counters need not show.
#include "failover/stitching/own_pace.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace ulvo::testing {
namespace {

constexpr classification_method ts_content = classification_method::ts_content;
// A datagram a millisecond of the stream's clock: 1316 bytes in 27,000 ticks.
constexpr double bytes_per_tick = static_cast<double>(datagram_bytes) / 27'000;
constexpr member_rate stream_rate{.slowest = static_cast<float>(bytes_per_tick * 0.9999),
                                  .fastest = static_cast<float>(bytes_per_tick * 1.0001)};

// The member's datagram number `order`, which it handed over at `arrival_ms`, marked `bytes_since_pcr` after the end
// of the packet with a PCR at `pcr_ms` of the stream's clock: its own PCR where that is less than the datagram.
saved_buffer datagram(std::uint64_t order, std::uint64_t pcr_ms, std::uint64_t bytes_since_pcr,
                      std::int64_t arrival_ms) {
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(byte_vector(ts_datagram_size, 0x47))});
  record.marks[ts_content] = ts_content_mark(pcr_ms * 27'000, bytes_since_pcr);
  record.report_time = arrival_ms;
  record.arrival_order = order;
  record.tell_rate_by_member(stream_rate);
  return record;
}

// The member's datagram before, placed two datagrams after the end of the packet with its PCR, ends at 1,002 ms of
// the clock; the later one carries a PCR at 1,050 ms in its first packet, so that 47 datagrams and a packet's bytes
// short of a datagram lie between them. Only a datagram that the bytes cannot have held tells a loss; a member's
// pause, as of a silent sender, does not make one, and a clock that runs on further than the member took between the
// two, as across a jump, or back, as in a loop, tells nothing.
TEST(OwnPace, TheClockTellsALossWhereItLeavesRoomForMoreThanTheMemberHandedOverBetween) {
  constexpr std::uint64_t before = 1'000;
  constexpr std::uint64_t own = datagram_bytes - ts_packet_size;
  const saved_buffer earlier = datagram(10, before, 2 * datagram_bytes, 5'000);
  const auto guessed = [&] {
    saved_buffer record = earlier;
    record.mark_guessed = true;
    return record;
  };
  const auto without_rate = [] {
    saved_buffer record = datagram(15, 1'050, own, 5'050);
    record.rate_told = {};
    return record;
  };
  const struct {
    const char* name;
    saved_buffer first;
    saved_buffer second;
    bool lost;
  } cases[] = {
      {"four handed over where the clock holds 47", earlier, datagram(15, 1'050, own, 5'050), true},
      {"all handed over", earlier, datagram(58, 1'050, own, 5'050), false},
      {"one lost", earlier, datagram(57, 1'050, own, 5'050), true},
      {"all handed over after a pause", earlier, datagram(58, 1'050, own, 7'000), false},
      {"four handed over after a pause", earlier, datagram(15, 1'050, own, 7'000), true},
      {"the clock runs on further than the member took", earlier, datagram(15, 1'050, own, 5'020), false},
      {"the clock runs back", earlier, datagram(15, 10, own, 5'050), false},
      {"counted on from an earlier PCR", earlier, datagram(15, 1'050, datagram_bytes, 5'050), false},
      {"the one before is not placed", guessed(), datagram(15, 1'050, own, 5'050), false},
      {"no rate known", earlier, without_rate(), false},
  };
  for (const auto& [name, first, second, lost] : cases)
    EXPECT_EQ(clock_tells_loss_between(first, second), lost) << name;
}

}  // namespace
}  // namespace ulvo::testing
