/*
 * Checks two traffic counters by feeding them made-up packets and reading the totals back. The
 * first gets tick counts with its packets and publishes a period's counts per pid once a later
 * period begins; the second gets whole buffers and measures rates against a clock that the test
 * moves by hand.
 */
#include <gmock/gmock.h>

#include "sources/demultiplexed_source.h"
#include "sources/pid_stats.h"
#include "support/bytes.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr std::uint32_t period_ticks = 1 << 20;

byte_vector packets_of(const std::vector<std::uint16_t>& pids, byte_vector bytes = {}) {
  for (const std::uint16_t pid : pids) {
    // The pid is split over two bytes, so 0x1FFF becomes 0x1F and 0xFF. The 184 zeros after the
    // header make 188 bytes, which is why index 188 below is the first byte of the second packet.
    bytes.insert(bytes.end(), {0x47, static_cast<std::uint8_t>(pid >> 8), static_cast<std::uint8_t>(pid), 0x10});
    bytes.resize(bytes.size() + 184);
  }
  return bytes;
}

TEST(PidStats, PublishesWhatEachPeriodAdded) {
  pid_stats stats;
  stats.on_packet_for_pid_stats(0, packets_of({17}));
  EXPECT_EQ(stats.get_pid_snapshot().period, -1);

  stats.on_packet_for_pid_stats(1, packets_of({256, 0x1FFF}, from_hex("80 21 0001 00000000 00000000")));
  stats.on_packet_for_pid_stats(2, packets_of({256}, byte_vector(12)));
  byte_vector out_of_sync = packets_of({256, 300, 301});
  out_of_sync[188] = 0;
  stats.on_packet_for_pid_stats(period_ticks, out_of_sync);
  EXPECT_EQ(stats.get_pid_snapshot().period, 0);
  // The 17 from the very first call is not in the counts, and neither is anything from the
  // datagram that lost its sync byte.
  EXPECT_THAT(stats.get_pid_snapshot().counts, ElementsAre(Pair(256, 2), Pair(0x1FFF, 1)));

  // 129 pids compete for 128 places, and the last one to come is left out.
  for (std::uint16_t pid = 1; pid <= 129; ++pid) stats.on_packet_for_pid_stats(period_ticks, packets_of({pid}));
  stats.on_packet_for_pid_stats(2 * period_ticks, packets_of({1}));
  EXPECT_EQ(stats.get_pid_snapshot().counts.size(), 128U);
  EXPECT_THAT(*stats.get_pid_snapshot().counts.rbegin(), Pair(128, 1));
}

TEST(DemultiplexedSource, MeasuresWholePacketsOverAtLeastHalfASecond) {
  manual_clock clock;
  const auto parent = std::make_shared<demultiplexed_source>(program_settings{}, nullptr);
  const auto program = std::make_shared<demultiplexed_source>(program_settings{}, parent);
  buffer_ptr packet = copy_to_buffer(byte_vector(1328));
  packet.set_offset(12);
  for (int count = 0; count < 1000; ++count) program->deliver_packet({.packet = packet});

  clock.advance_ms(500);
  EXPECT_EQ(program->get_statistics()->receive.packets, 0U);
  clock.advance_ms(500);
  const receive_statistics measured = program->get_statistics()->receive;
  // 1000 buffers of 1328 bytes in 1000 ms give 1000 * 1328 * 8 = 10'624'000 bits per second. The
  // 12 bytes before the offset count as well, and the read at 500 ms has not restarted the
  // measurement.
  EXPECT_EQ(std::tuple(measured.packets, measured.packet_rate, measured.bit_rate),
            std::tuple(1000U, 1000U, 10'624'000U));
}

}  // namespace
}  // namespace ulvo::testing
