// The order of two datagrams that each carry the PCR that their content marks count from.
#include "failover/stitching/own_clocks.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/bytes.h"

namespace ulvo::testing {
namespace {

constexpr classification_method ts_content = classification_method::ts_content;
constexpr std::uint16_t video = 256;

// A datagram of seven packets whose mark lies `bytes_since_pcr` after a PCR at that time of the stream's clock: its
// own where that is less than one packet. Its member had it at `arrival_ms`, held it `held_ms` beyond.
saved_buffer datagram_at(std::uint64_t stream_ms, std::int64_t arrival_ms, std::int64_t held_ms = 0,
                         packet_mark bytes_since_pcr = 376) {
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(byte_vector(ts_datagram_size, 0x47))});
  record.marks[ts_content] = ts_content_mark(stream_ms * 27'000, bytes_since_pcr);
  record.report_time = arrival_ms;
  record.held_ms = held_ms;
  record.clock_pid = video;
  return record;
}

// As after a stall: the one that the clock puts first came from a live member, the other from a held backlog whose
// pace put it a little later, within the doubt of a pace after a loss. The clock tells only where both PCRs are the
// datagrams' own, lie nearer than a jump of the clock would, as where the stream loops, and where the times do not
// tell the other way.
TEST(OwnClocks, OrderTwoDatagramsThatCarryTheirOwnPcrsWhereNothingTellsAgainstIt) {
  const auto other_clock = [] {
    saved_buffer record = datagram_at(11'560, 861, 428);
    record.clock_pid = video + 1;
    return record;
  };
  const struct {
    const char* name;
    saved_buffer first;
    saved_buffer second;
    std::optional<bool> first_lies_before;
  } cases[] = {
      {"near, the held one later", datagram_at(11'540, 849), datagram_at(11'560, 861, 428), true},
      {"the other way round", datagram_at(11'560, 861, 428), datagram_at(11'540, 849), false},
      {"the clock against the times within their doubt", datagram_at(11'560, 849), datagram_at(11'540, 861), false},
      {"one counts from an earlier PCR", datagram_at(11'540, 849), datagram_at(11'560, 861, 428, 1'316), std::nullopt},
      {"the same PCR", datagram_at(11'540, 849), datagram_at(11'540, 851), std::nullopt},
      {"as far apart as a round of a loop", datagram_at(1'990, 849), datagram_at(10, 861), std::nullopt},
      {"the times tell the other way", datagram_at(11'540, 949), datagram_at(11'560, 861), std::nullopt},
      {"clocks of different PIDs", datagram_at(11'540, 849), other_clock(), std::nullopt},
  };
  for (const auto& [name, first, second, first_lies_before] : cases)
    EXPECT_EQ(lies_before_by_own_clocks(first, second), first_lies_before) << name;
}

}  // namespace
}  // namespace ulvo::testing
