// The count of what a group sent, which the group's thread keeps while the statistics are read and reset from
// others.
#include "failover/group/output_ledger.h"

#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::uint8_t rtp_version_2 = 0x80;
constexpr std::uint8_t rtp_type_mp2t = 33;

// An RTP datagram of null packets with that sequence number, its time stamp a tick a packet.
byte_vector rtp_datagram(std::uint16_t sequence) {
  byte_vector datagram{rtp_version_2,
                       rtp_type_mp2t,
                       static_cast<std::uint8_t>(sequence >> 8),
                       static_cast<std::uint8_t>(sequence),
                       0,
                       0,
                       static_cast<std::uint8_t>(sequence >> 8),
                       static_cast<std::uint8_t>(sequence),
                       0,
                       0,
                       0,
                       1};
  datagram.resize(datagram.size() + ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(datagram).subspan(datagram.size() - ts_datagram_size)))
    ts_write_null_packet(packet);
  return datagram;
}

saved_buffer record_from(const std::string& source, const byte_vector& datagram) {
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(datagram)});
  record.source = &source;
  return record;
}

// A member is known by its name, whichever text names it; a reset from another thread forgets the counts and the
// last RTP header alike, so that the gap across it counts as no loss.
TEST(OutputLedger, CountsEachMemberByNameWhileOtherThreadsReadAndReset) {
  output_ledger ledger("group");
  const std::string first = "first";
  const std::string first_again = "first";
  const std::string second = "second";
  std::atomic<bool> done = false;
  std::thread reader([&] {
    for (int round = 0; !done.load(); ++round) {
      EXPECT_THAT(ledger.current_source(), ::testing::AnyOf("", "first", "second"));
      EXPECT_LE(ledger.packets_from("first"), 3'000U);
      EXPECT_LE(ledger.counters().lost_packets, 3'000U * 7);
      if (round % 16 == 0) ledger.reset();
    }
  });
  for (std::uint16_t sequence = 0; sequence < 3'000; ++sequence) {
    ledger.enter(record_from(sequence % 3 == 0 ? second : first, rtp_datagram(sequence * 7)));
  }
  done = true;
  reader.join();

  ledger.reset();
  ledger.enter(record_from(first, rtp_datagram(100)));
  ledger.reset();
  ledger.enter(record_from(first, rtp_datagram(200)));
  ledger.enter(record_from(first_again, rtp_datagram(201)));
  ledger.enter(record_from(second, rtp_datagram(204)));
  ledger.enter(record_from(first_again, rtp_datagram(205)));
  EXPECT_EQ(ledger.packets_from("first"), 3U);
  EXPECT_EQ(ledger.packets_from("second"), 1U);
  EXPECT_EQ(ledger.current_source(), "first");
  const output_counters counted = ledger.counters();
  EXPECT_EQ(counted.source_switches, 2U);
  EXPECT_EQ(counted.lost_packets, 2U);
  EXPECT_EQ(counted.overflows, 0U);
}

}  // namespace
}  // namespace ulvo::testing
