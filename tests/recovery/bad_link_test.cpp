/*
 * Plays whole streams over simulated links that lose, delay, reorder, repeat or cut off packets,
 * and checks what comes out at the far end. A scenario sets the link, the receiver and the sender;
 * a simulated_stream is built from it, and its deliveries and statistics are read straight
 * afterwards. Every test goes through expect_lost, which holds the delivered packets against the
 * reported losses. Where repairs or requests must be counted exactly, losing_per_block withholds
 * chosen packets instead of leaving the loss to chance.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "simulated_stream.h"

namespace ulvo::testing {
namespace {

// What arrives is in order and there once, and what does not is counted.
void expect_lost(const simulated_stream& stream, const stream_scenario& scenario, uint64_t lost) {
  // The search is for a neighbour that does not rise, so a repeated packet fails as surely as a
  // swapped one. Finding no such pair gives end().
  EXPECT_EQ(std::ranges::adjacent_find(stream.delivered(), std::greater_equal()), stream.delivered().end());
  EXPECT_EQ(scenario.packets - stream.delivered().size(), lost);
  EXPECT_EQ(stream.statistics().recovery.lost, lost);
}

recovery_settings with_fec(char type, bool arq) {
  return {.packet_rate = 2048,
          .max_latency_ms = 1000,
          .arq = arq,
          .fec_type = static_cast<uint8_t>(type),
          .fec_wait_ms = 30};
}

// None of these may lose a packet for good. TwentyBitWrap reaches number 0 at index 2001. In the
// case with a latency of 5000 ms, 12 packets per ms make 60,000 within the latency, more than the
// 32,768 up to which sixteen-bit numbers show which of two is newer.
const stream_scenario survivable[] = {
    {.name = "TwentyPercentLossBothWays", .link = {.loss = 0.2}, .packets = 20'000},
    {.name = "Outage", .link = {.outage_at_ms = 1400, .outage_ms = 300}},
    {.name = "Bursts", .link = {.loss = 0.002, .burst_packets = 5}},
    {.name = "Reordering", .link = {.loss = 0.01, .reordering = 0.3, .reorder_ms = 40}},
    {.name = "Duplication", .link = {.loss = 0.05, .duplication = 0.2}},
    {.name = "LongRoundTrip", .link = {.delay_ms = 100, .loss = 0.03}, .interval_ms = 250},
    {.name = "LanWithIntervalZero", .link = {.delay_ms = 0, .loss = 0.1}, .interval_ms = 0},
    {.name = "RefusingOwner", .link = {.loss = 0.05}, .owner_refuses_every = 7},
    {.name = "TwentyBitWrap",
     .link = {.loss = 0.1},
     .receiver = {.packet_rate = 20'000, .max_latency_ms = 1000, .high_bitrate = true, .p_type = true},
     .first_sequence = 0xFFFFF - 2000},
    {.name = "MorePacketsInTheLatencyThanSixteenBitsCanTellApart",
     .link = {.outage_at_ms = 3000, .outage_ms = 200},
     .receiver = {.packet_rate = 12'000, .max_latency_ms = 5000},
     .packets = 48'000,
     .packets_per_ms = 12},
    {.name = "SixteenBitFecAndRequests",
     .link = {.loss = 0.2},
     .receiver = with_fec('T', true),
     .packets = 1500,
     .parity_packets = 2},
    {.name = "EightBitFecAndRequests",
     .link = {.loss = 0.15, .reordering = 0.1, .reorder_ms = 20, .duplication = 0.05},
     .receiver = with_fec('U', true),
     .parity_packets = 2},
};

class SurvivableLink : public ::testing::TestWithParam<const stream_scenario*> {};

TEST_P(SurvivableLink, DeliversEveryPacketOnceAndInOrder) {
  const simulated_stream stream(*GetParam());
  // Proves that the link did lose packets and that requests brought some back; without it, a link
  // that dropped nothing would pass as well.
  EXPECT_GT(stream.statistics().recovery.arq_recovered, 0U);
  expect_lost(stream, *GetParam(), 0);
}

// The pointers stay valid because the array has static storage.
std::vector<const stream_scenario*> survivable_scenarios() {
  std::vector<const stream_scenario*> scenarios;
  for (const stream_scenario& scenario : survivable) scenarios.push_back(&scenario);
  return scenarios;
}

// The scenario's name becomes part of the test's name, where GoogleTest takes only letters, digits
// and underscores and wants no repeats. The scenarios further down go only to SCOPED_TRACE, so
// theirs may be whole phrases.
INSTANTIATE_TEST_SUITE_P(Recovery, SurvivableLink, ::testing::ValuesIn(survivable_scenarios()),
                         [](const auto& test) { return test.param->name; });

TEST(HopelessLink, CountsExactlyWhatStaysLost) {
  const stream_scenario scenarios[] = {
      {.name = "loss beyond the credit", .link = {.loss = 0.6}},
      {.name = "an outage of more packets than can be requested",
       .link = {.outage_at_ms = 100, .outage_ms = 900},
       .receiver = {.packet_rate = 12'000, .max_latency_ms = 1000},
       .packets = 11'000,
       .packets_per_ms = 10},
      {.name = "an outage of more packets than the store reaches",
       .link = {.outage_at_ms = 500, .outage_ms = 3000},
       .receiver = {.packet_rate = 100, .max_latency_ms = 1000},
       .packets = 6000},
      {.name = "an outage of more packets than half the sequence numbers",
       .link = {.outage_at_ms = 500, .outage_ms = 3400},
       .receiver = {.packet_rate = 12'000, .max_latency_ms = 1000},
       .packets = 66'000,
       .packets_per_ms = 12},
  };
  for (const stream_scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const simulated_stream stream(scenario);
    EXPECT_GT(stream.statistics().recovery.lost, 0U);
    // How much is lost is not fixed beforehand, so the reported count serves as the expectation,
    // and the check is that it matches the packets missing from the delivery. In the last scenario
    // the outage swallows 3400 * 12 = 40,800 packets, past half of the 65,536 numbers.
    expect_lost(stream, scenario, stream.statistics().recovery.lost);
  }
}

TEST(HopelessLink, LosesNothingMoreThanTheLinkDid) {
  const stream_scenario scenarios[] = {
      {.name = "the sender does not answer", .link = {.loss = 0.05}, .resends = false},
      {.name = "and on a LAN", .link = {.delay_ms = 0, .loss = 0.05}, .interval_ms = 0, .resends = false},
      {.name = "and the stream is faster than it declared",
       .link = {.loss = 0.05},
       .receiver = {.packet_rate = 500, .max_latency_ms = 1000},
       .resends = false},
  };
  for (const stream_scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const simulated_stream stream(scenario);
    // With resends off, requests bring nothing back, so each drop stays a loss. A higher count
    // would mean that the receiver itself threw away packets that had arrived.
    expect_lost(stream, scenario, stream.dropped_by_link());
  }
}

// Blocks of ten with three parity packets; the block numbers wrap after 24 blocks.
stream_scenario losing_per_block(uint32_t losses, char type, bool arq) {
  // Withholds the same places in each of the first 50 blocks: with three losses, those at 2, 3 and
  // 4. The last ten blocks are complete. Starting at 65,300, index 236 gets sequence number 0, so
  // the wrap falls inside a block.
  return {.receiver = with_fec(type, arq),
          .packets = 600,
          .first_sequence = 65'300,
          .parity_packets = 3,
          .withheld = [losses](uint32_t index) { return index < 500 && index % 10 >= 2 && index % 10 < 2 + losses; }};
}

TEST(Fec, RepairsAsManyLossesAsThereIsParityAndReportsMore) {
  for (const char type : {'T', 'U'}) {
    SCOPED_TRACE(type);
    // Three losses in 50 blocks are 150 packets, all rebuilt. Four exceed the parity, so none of
    // the 200 can be rebuilt, not even three per block. Either way, 60 blocks bring 180 parity
    // packets.
    for (const auto& [losses, lost, rebuilt] : {std::tuple{3U, 0U, 150U}, {4U, 200U, 0U}}) {
      const stream_scenario scenario = losing_per_block(losses, type, /*arq=*/false);
      const simulated_stream stream(scenario);
      expect_lost(stream, scenario, lost);
      EXPECT_EQ(stream.statistics().fec.recovered, rebuilt);
      EXPECT_EQ(stream.statistics().fec.packets, 180U);
    }
  }
}

TEST(Fec, RequestsOnlyWhatParityCannotMakeUp) {
  // Five losses against three parity packets leave two to request in each block, 100 over 50
  // blocks; once those arrive, parity makes up the other three.
  for (const auto& [losses, requested] : {std::pair{3U, 0U}, {5U, 100U}}) {
    stream_scenario scenario = losing_per_block(losses, 'U', /*arq=*/true);
    scenario.interval_ms = 30;
    scenario.link.delay_ms = 10;
    const simulated_stream stream(scenario);
    expect_lost(stream, scenario, 0);
    EXPECT_EQ(stream.statistics().recovery.requested, requested);
  }
}

TEST(Fec, RepairsAgainAfterAnOutageOfMoreThanHalfTheSequenceNumbers) {
  constexpr uint32_t packets_per_ms = 12;
  constexpr uint32_t outage_ms = 3400;
  // The outage runs from index 6,000 to 46,799. It takes 16 packets from the block it starts in
  // and 16 from the one it ends in, too many for two parity packets, so these count as lost too.
  constexpr uint32_t back_at = (500 + outage_ms) * packets_per_ms;
  const stream_scenario scenario{
      .link = {.outage_at_ms = 500, .outage_ms = outage_ms},
      .receiver = {.packet_rate = 12'000, .max_latency_ms = 1000, .arq = false, .fec_type = 'T', .fec_wait_ms = 30},
      .packets = 66'000,
      .packets_per_ms = packets_per_ms,
      .block_packets = 64,
      .parity_packets = 2,
      // One packet in every block after the outage but the last, whose parity is never sent.
      .withheld = [](uint32_t index) { return index > back_at && index < 65'900 && index % 64 == 5; }};
  const simulated_stream stream(scenario);
  // Requests are off, so the packets withheld after the outage can come back only through parity.
  // A receiver that failed to find its place again would report more than the 40,800 of the
  // outage.
  expect_lost(stream, scenario, outage_ms * packets_per_ms);
}

TEST(Fec, FallsBackToRequestsWhenARepairFails) {
  // One loss per block is within reach of parity, so requests are needed only because the size
  // limit makes the rebuilding fail: 50 blocks, 50 packets recovered by request.
  stream_scenario scenario = losing_per_block(1, 'U', /*arq=*/true);
  scenario.receiver.max_packet_size = 16;  // smaller than any row
  const simulated_stream stream(scenario);
  expect_lost(stream, scenario, 0);
  EXPECT_EQ(stream.statistics().recovery.arq_recovered, 50U);
}

}  // namespace
}  // namespace ulvo::testing
