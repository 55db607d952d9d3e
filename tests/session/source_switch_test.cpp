// What becomes of the packets and the counters of a source that the adaptive switch replaces.
#include <gmock/gmock.h>

#include "session/session_statistics.h"
#include "session/source_slot.h"
#include "sources/scripted_source.h"

namespace ulvo::testing {
namespace {

using SourceSwitch = scripted_source_test;

// Each packet carries its sequence number as its payload.
std::vector<std::uint32_t> numbers_in(const std::vector<delivery>& deliveries) {
  std::vector<std::uint32_t> numbers;
  for (const delivery& data : deliveries) numbers.push_back(field_reader(data.payload.bytes()).u32());
  return numbers;
}

// A gap given up leaves what had queued behind it to be released a few packets per arrival. A switch to a rendition
// that starts where the old one ends must not take that tail away with the old source.
TEST_F(SourceSwitch, HandsOnAllThatTheOldSourceHasReceived) {
  start(600);
  source_slot slot;
  slot.install(source);

  constexpr std::uint32_t lost = 10;
  const auto gap_given_up = [&] { return std::ranges::count(numbers_in(owner.deliveries), lost + 1) > 0; };
  std::vector<std::uint32_t> received;
  for (std::uint32_t sequence = 1; sequence < 1000 && !gap_given_up(); ++sequence) {
    if (sequence != lost) {
      receive(media(sequence, "00", field_writer().u32(sequence).bytes()));
      received.push_back(sequence);
    }
    pass(5);
  }
  ASSERT_LT(owner.deliveries.size(), received.size() / 2) << "the tail waits behind the gap";

  slot.switch_adaptive_source(std::make_shared<scripted_source>(io, settings), 0);
  EXPECT_THAT(numbers_in(owner.deliveries), ::testing::ElementsAreArray(received));
  EXPECT_TRUE(source->is_stopped());
}

// The session's totals go on across sources; what describes only the latest moment of a source that has gone does not.
TEST(SessionStatistics, AddsTheCountsOfAReplacedSourceButNotItsLatestFigures) {
  const source_statistics gone{.receive = {.packets = 900, .skipped = 4, .bit_rate = 2'000'000, .late_peak = 3},
                               .recovery = {.retransmitted = 7, .lost = 2, .near_deadline = 5, .not_requested = 1},
                               .fec = {.packets = 30, .bit_rate = 40'000, .recovered = 6}};
  source_statistics current{.receive = {.packets = 100, .bit_rate = 1'000'000},
                            .recovery = {.lost = 1, .near_deadline = 2},
                            .fec = {.packets = 3}};
  add_past_source(current, gone);

  EXPECT_EQ(current.receive.packets, 1000U);
  EXPECT_EQ(current.receive.skipped, 4U);
  EXPECT_EQ(current.receive.late_peak, 3U);
  EXPECT_EQ(current.recovery.retransmitted, 7U);
  EXPECT_EQ(current.recovery.lost, 3U);
  EXPECT_EQ(current.recovery.not_requested, 1U);
  EXPECT_EQ(current.fec.packets, 33U);
  EXPECT_EQ(current.fec.recovered, 6U);

  EXPECT_EQ(current.receive.bit_rate, 1'000'000U);
  EXPECT_EQ(current.recovery.near_deadline, 2U) << "requests short of time now";
  EXPECT_EQ(current.fec.bit_rate, 0U);
}

}  // namespace
}  // namespace ulvo::testing
