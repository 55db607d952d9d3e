/*
 * Checks how sequence numbers are read and compared, and how packets that arrive out of order are
 * put right. The sequencers supply wrapping arithmetic, indexed_queue returns entries by age, and
 * reorder_filter holds packets behind a gap until it closes or the wait has gone on long enough.
 * Packets enter through put and leave through repeated calls of get, so the tests drain the filter
 * after an arrival to see what it set free. Time moves only when a test advances the manual clock.
 */
#include <gmock/gmock.h>

#include <tuple>
#include <vector>

#include "packets.h"
#include "recovery/order/reorder_filter.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Sequencer, ReadsEachLayout) {
  // One header read in several ways. The 20-bit layout takes its upper part from the top five bits
  // of D5, which are 1A. The progressive one gathers ten bits, 0x312, from byte 0 and the top bits
  // of bytes 1 and 7, and repeats the tenth upwards to give FF12. The values are not cut to the
  // width of the sequencer: the 25-bit one returns all 32 bits.
  const byte_vector header = from_hex("12 F0 34 56 00 00 00 80 01 02 D5 FF");
  EXPECT_EQ((sequencer<LiveHeader, 16>().get_sequence(header)), 0x5634U);
  EXPECT_EQ((sequencer<LiveHeader, 20>().get_sequence(header)), 0x1A5634U);
  EXPECT_EQ((sequencer<ProgressiveHeader, 32>().get_sequence(header)), 0xFF125634U);
  EXPECT_EQ((sequencer<ProgressiveHeader, 25>().get_sequence(header)), 0xFF125634U);
  EXPECT_EQ(dtls_sequencer().get_sequence(header), 0x800102D5U);
  EXPECT_EQ(rtp_sequencer().get_sequence(header), 0x3456U);
}

TEST(Sequencer, WrapsAtItsWidth) {
  // The difference is signed and takes the shorter way round. At 16 bits, 0x7FFF against 0 is
  // 32,767 ahead, but 0x8000 is 32,768 behind.
  const auto check = [](const sequencer_interface& numbering, uint32_t highest) {
    EXPECT_EQ(numbering.next(highest), 0U);
    EXPECT_EQ(numbering.prev(0), highest);
    EXPECT_EQ(numbering.add(highest, 2), 1U);
    EXPECT_EQ(numbering.diff(0, highest), 1);
    EXPECT_EQ(numbering.diff(highest / 2, 0), int64_t{highest / 2});
    EXPECT_EQ(numbering.diff(highest / 2 + 1, 0), -int64_t{highest / 2} - 1);
  };
  check(sequencer<LiveHeader, 16>(), 0xFFFF);
  check(sequencer<LiveHeader, 20>(), 0xFFFFF);
  check(sequencer<ProgressiveHeader, 25>(), 0x1FFFFFF);
  check(dtls_sequencer(), 0xFFFFFFFF);
}

TEST(IndexedQueue, GivesEntriesBackOldestFirst) {
  const auto drained = [](std::initializer_list<int> sequences) {
    // The ring is smaller than the numbers put in: modulo eight, 14, 16 and 17 are 6, 0 and 1, so
    // the oldest need not come first in the ring.
    indexed_queue<std::optional<int>> queue(8, 16);
    for (const int sequence : sequences) queue.put(static_cast<uint32_t>(sequence), sequence);
    std::vector<int> order;
    while (!queue.is_empty()) order.push_back(*queue.pop_front());
    return order;
  };
  EXPECT_THAT(drained({17, 14, 16}), ElementsAre(14, 16, 17));
  EXPECT_THAT(drained({16, 19, 12}), ElementsAre(12, 16, 19));
  // 12 is within half the ring of both ends, and 10 more than half the ring from the oldest.
  EXPECT_THAT(drained({0, 6, 12, 10}), ElementsAre(0, 6, 10, 12));
}

class ReorderFilter : public ::testing::Test {
 protected:
  // Drains after each arrival, so the result shows the order of release but not which arrival
  // caused it. Where that matters, a test splits the arrivals over several calls.
  std::vector<uint32_t> pass(std::initializer_list<uint32_t> sequences) {
    std::vector<uint32_t> released;
    for (const uint32_t sequence : sequences) {
      EXPECT_TRUE(filter_.put(make_packet({.sequence = sequence})));
      for (buffer_ptr packet; filter_.get(packet);) released.push_back(LiveHeader::get_sequence(packet.bytes()));
    }
    return released;
  }

  // Declared before the filter, so that it is there when the filter is built and outlives it.
  manual_clock clock_;
  reorder_filter filter_{{.packet_rate = 1000, .latency_ms = 1000, .initial_depth = 3}};
};

TEST_F(ReorderFilter, WaitsAtAGapOnlyAsFarAsTheDepth) {
  // 0 and 1 wait for 65535, and the second 0 is the one duplicate. Next, 2 and 3 are missing: 4 to
  // 7 wait, and 8 ends the wait. The 3 that comes after all is still released, out of order, but
  // remains counted as skipped and does not set the expected number back.
  EXPECT_THAT(pass({65534, 0, 1, 0, 65535}), ElementsAre(65534, 65535, 0, 1));
  EXPECT_THAT(pass({4, 5, 6, 7}), IsEmpty());
  EXPECT_THAT(pass({8, 3}), ElementsAre(4, 5, 6, 7, 8, 3));
  EXPECT_EQ(filter_.get_stats().skipped, 2U);
  EXPECT_EQ(filter_.get_stats().peak_gap, 2U);
  EXPECT_EQ(filter_.get_stats().duplicates, 1U);
  EXPECT_EQ(filter_.expected_sequence(), 8U);
}

// A later copy may be forged: the first to come is the one that leaves.
TEST_F(ReorderFilter, KeepsTheFirstOfTwoCopiesThatItHolds) {
  // Releasing 1 makes the filter wait for 2, so both copies of 3 meet in the queue. Their sizes
  // tell them apart: the one that leaves is as long as a default packet, which the first copy is
  // and the second is not.
  pass({1});
  EXPECT_TRUE(filter_.put(make_packet({.sequence = 3, .payload_size = 20})));
  EXPECT_TRUE(filter_.put(make_packet({.sequence = 3, .payload_size = 30})));
  EXPECT_TRUE(filter_.put(make_packet({.sequence = 2})));
  std::vector<std::size_t> sizes;
  for (buffer_ptr packet; filter_.get(packet);) sizes.push_back(packet.size());
  EXPECT_THAT(sizes, ElementsAre(make_packet({.sequence = 2}).size(), make_packet({.sequence = 3}).size()));
  EXPECT_EQ(filter_.get_stats().duplicates, 1U);
}

TEST_F(ReorderFilter, LearnsTheDepthFromThePathAndForgetsIt) {
  uint32_t next = 0;
  const auto run_periods = [&](int periods, bool swapped) {
    for (int period = 0; period < periods; ++period, next += 2) {
      swapped ? pass({next + 1, next}) : pass({next, next + 1});
      clock_.advance_ms(50);
    }
  };
  // Fifteen seconds without reordering bring the depth down to nothing, so a packet behind a gap
  // leaves at once. One second of swapped pairs is then enough for the filter to wait again.
  run_periods(300, false);
  EXPECT_THAT(pass({next + 1}), ElementsAre(next + 1));
  next += 2;

  run_periods(20, true);
  EXPECT_THAT(pass({next + 1, next}), ElementsAre(next, next + 1));
}

// Copies of packets that it holds or has let go, a replay from far behind or a second copy of the newest, tell nothing
// of how the path reorders, and must not have it wait at the next gap.
TEST_F(ReorderFilter, LearnsNoDepthFromCopies) {
  // Starting at 200 keeps next - 150 among the numbers already released, so it is a true replay.
  // The final gap shows whether the copies kept the depth up.
  uint32_t next = 200;
  pass({0});
  for (uint32_t sequence = 1; sequence < next; ++sequence) pass({sequence});
  for (int period = 0; period < 300; ++period, next += 2) {
    pass({next, next + 1, next - 150, next + 1});
    clock_.advance_ms(50);
  }
  EXPECT_THAT(pass({next + 1}), ElementsAre(next + 1));
}

TEST_F(ReorderFilter, StartsWhereItIsToldAndPassesThroughOnDemand) {
  EXPECT_EQ(filter_.expected_sequence(), std::nullopt);
  filter_.set_expected(10);
  EXPECT_THAT(pass({11}), IsEmpty());
  // This does not hand out the waiting 11 by itself; it leaves with the next round of get, and
  // nobody waits for 12 any more.
  filter_.set_pass_through();
  EXPECT_THAT(pass({13}), ElementsAre(11, 13));
}

TEST_F(ReorderFilter, RefusesWhatIsNotFreshData) {
  // Of the pairs p and q, a and b, which packet_bytes lays out alike, only the first is taken. A
  // true result does not mean that the packet is kept, as a duplicate gives true too.
  for (const char type : {'T', 'U', 'X', 'q', 'b'}) EXPECT_FALSE(filter_.put(make_packet({.type = type})));
  for (const char type : {'V', 'e', 'p', 'a'}) EXPECT_TRUE(filter_.put(make_packet({.type = type})));
}

TEST_F(ReorderFilter, StartsAfreshWhenNobodyEmptiesIt) {
  // Nothing calls get here, so 0 to 1023 fill the queue. The next packet finds no room; all 1024
  // are dropped and counted, and it becomes the new start.
  for (uint32_t sequence = 0; sequence < 1024; ++sequence) filter_.put(make_packet({.sequence = sequence}));
  EXPECT_THAT(pass({1024}), ElementsAre(1024));
  EXPECT_EQ(filter_.get_stats().overflow_drops, 1024U);
}

// What is never sent again, as DTLS records, waits at a gap only so long: once the flow falls quiet, the repairs
// behind a lost record would otherwise wait for as many records as the depth, which may take seconds.
TEST(ReorderFilterWithAHoldLimit, ReleasesWhatWaitedAtAGapForThatLongWithTheNextArrival) {
  manual_clock clock;
  reorder_filter filter({.packet_rate = 1000, .latency_ms = 1000, .initial_depth = 3, .longest_hold_ms = 100});
  const auto pass = [&](uint32_t sequence) {
    EXPECT_TRUE(filter.put(make_packet({.sequence = sequence})));
    std::vector<uint32_t> released;
    for (buffer_ptr packet; filter.get(packet);) released.push_back(LiveHeader::get_sequence(packet.bytes()));
    return released;
  };
  // The wait for 2 starts when 3 arrives. At 99 ms it still holds; at 100 ms the arrival of 6
  // releases 3 and 4, while 6 starts a wait of its own for 5. The two skipped are 2 and 5.
  EXPECT_THAT(pass(1), ElementsAre(1));
  EXPECT_THAT(pass(3), IsEmpty());
  clock.advance_ms(99);
  EXPECT_THAT(pass(4), IsEmpty());
  clock.advance_ms(1);
  EXPECT_THAT(pass(6), ElementsAre(3, 4));
  // The next gap has its own time.
  clock.advance_ms(99);
  EXPECT_THAT(pass(7), IsEmpty());
  clock.advance_ms(1);
  EXPECT_THAT(pass(8), ElementsAre(6, 7, 8));
  EXPECT_EQ(filter.get_stats().skipped, 2U);
}

// A packet that would come straight back out may skip the queue. Nothing that anyone sees may change by that.
TEST(ReorderShortcut, ReleasesAndCountsWhatPutAndGetWould) {
  // Covers the wrap, a duplicate, a late packet that fills a gap, one that comes too late and a
  // jump far ahead.
  const std::vector<uint32_t> arrivals = {65533, 65534, 0, 1, 0, 65535, 2, 3, 8, 3, 4, 5, 6, 7, 9, 20, 10, 21, 22};
  for (const uint32_t depth : {3U, 0U}) {
    SCOPED_TRACE(depth);
    const reorder_settings settings{.packet_rate = 1000, .latency_ms = 1000, .initial_depth = depth};
    reorder_filter queued(settings);
    reorder_filter shortcut(settings);
    std::vector<uint32_t> from_queued;
    std::vector<uint32_t> from_shortcut;
    int passed = 0;
    for (const uint32_t sequence : arrivals) {
      const buffer_ptr packet = make_packet({.sequence = sequence});
      EXPECT_TRUE(queued.put(packet, 0));
      for (buffer_ptr out; queued.get(out);) from_queued.push_back(LiveHeader::get_sequence(out.bytes()));
      // A passed packet never comes out of get, so the caller must use it on the spot, before
      // draining the rest, or the order would break.
      if (shortcut.put_or_pass(packet, 0, /*may_pass=*/true) == reorder_filter::arrival::passed) {
        from_shortcut.push_back(sequence);
        ++passed;
      }
      for (buffer_ptr out; shortcut.get(out);) from_shortcut.push_back(LiveHeader::get_sequence(out.bytes()));
    }
    // If the shortcut were never taken, the comparisons below would prove nothing.
    EXPECT_GT(passed, 0);
    EXPECT_EQ(from_shortcut, from_queued);
    const reorder_statistics& expected = queued.get_stats();
    const reorder_statistics& seen = shortcut.get_stats();
    EXPECT_EQ(
        std::tie(seen.packets, seen.lateness_sum, seen.skipped, seen.duplicates, seen.peak_gap),
        std::tie(expected.packets, expected.lateness_sum, expected.skipped, expected.duplicates, expected.peak_gap));
    EXPECT_EQ(shortcut.expected_sequence(), queued.expected_sequence());
  }
}

}  // namespace
}  // namespace ulvo::testing
