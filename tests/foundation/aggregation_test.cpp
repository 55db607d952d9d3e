/*
 * Checks how small packets are gathered into larger buffers: which bytes come out, in what
 * portions and for what reason. The fixture's cases build an aggregator, put packets of 188-byte
 * units into it and read what reached the recording handler. That handler keeps the buffers it is
 * given, so spilled memory stays in use until a test clears the list. The last three cases drive
 * the byte, counting and slice classes directly.
 */
#include <gmock/gmock.h>

#include <random>

#include "foundation/aggregation/slice_batcher.h"
#include "foundation/aggregation/sozu_buffer.h"
#include "foundation/aggregation/sozu_buffer_ptr.h"
#include "foundation/aggregation/sozu_buffer_ptr_aggregator_impl.h"
#include "support/bytes.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr std::size_t unit = 188;
constexpr std::size_t header = 12;

buffer_ptr units(std::size_t count) { return copy_to_buffer(seeded_bytes(count * unit)); }

// Checks at every spill that the 12 header bytes were left free in front and that no unit was cut;
// size() counts from the offset.
struct spill_recorder final : sozu_buffer_ptr_spill_handler {
  void on_spill(buffer_ptr& buffer, bool partial) override {
    EXPECT_EQ(buffer.offset(), header);
    EXPECT_EQ(buffer.size() % unit, 0U);
    buffers.push_back(buffer);
    spills.emplace_back(buffer.size() / unit, partial);
  }
  void on_no_buffer() override { ++shortages; }

  std::vector<buffer_ptr> buffers;
  std::vector<std::pair<std::size_t, bool>> spills;
  int shortages = 0;
};

class Aggregator : public ::testing::Test {
 protected:
  std::shared_ptr<sozu_buffer_ptr> make(aggregation_settings settings) {
    settings.header_size = header;
    auto aggregator = std::make_shared<sozu_buffer_ptr>(recorder, std::move(settings));
    aggregator->set_unit_size(unit);
    // A unit size of zero must leave 188 in force: a later case expects 189 bytes to be refused.
    aggregator->set_unit_size(0);
    return aggregator;
  }

  std::shared_ptr<spill_recorder> recorder = std::make_shared<spill_recorder>();
};

TEST_F(Aggregator, OutputIsItsInputInWholeUnits) {
  std::mt19937 random(1);
  for (const bool split : {false, true}) {
    const auto aggregator = make({.max_size = 1500, .split = split});
    const byte_vector input = seeded_bytes(500 * unit);
    for (byte_view rest = input; !rest.empty();) {
      // Without splitting, a packet must fit whole, and (1500 - 12) / 188 gives seven units. With
      // splitting, up to twenty units spread over several buffers.
      const std::size_t size = std::min<std::size_t>(rest.size(), (1 + random() % (split ? 20 : 7)) * unit);
      ASSERT_TRUE(aggregator->put(copy_to_buffer(rest.first(size))));
      rest = rest.subspan(size);
    }
    aggregator->flush();

    byte_vector output;
    for (const buffer_ptr& buffer : std::exchange(recorder->buffers, {})) {
      output.insert(output.end(), buffer.bytes().begin(), buffer.bytes().end());
    }
    EXPECT_TRUE(same_bytes(output, input));
  }
}

// Six units fit. Unsplit, 4 + 3 is too many, so the four go out and the three wait for the flush;
// split, two of the three fill the buffer and one is left. The flag marks what a flush forced out,
// not a buffer with room to spare.
TEST_F(Aggregator, SplitsAPacketOnlyWhenAllowed) {
  for (const bool split : {false, true}) {
    const auto aggregator = make({.max_size = header + 6 * unit, .split = split});
    aggregator->put(units(4));
    aggregator->put(units(3));
    aggregator->flush();
    aggregator->flush();
  }
  EXPECT_THAT(recorder->spills, ElementsAre(Pair(4, false), Pair(3, true), Pair(6, false), Pair(1, true)));
}

TEST_F(Aggregator, TimerSpillsWhatIsOverdue) {
  asio::io_context io;
  const auto aggregator = make({.max_size = header + 2 * unit});
  aggregator->set_timer(io, 2);
  aggregator->put(units(2));
  aggregator->put(units(1));
  io.run();
  EXPECT_THAT(recorder->spills, ElementsAre(Pair(2, false), Pair(1, true)));
  EXPECT_EQ(aggregator.use_count(), 1);
}

TEST_F(Aggregator, RefusesWhatCanNeverFitWithoutSpillingEmptyBuffers) {
  for (const std::size_t max_size : {std::size_t{0}, header, header + unit - 1}) {
    EXPECT_FALSE(make({.max_size = max_size, .split = true})->put(units(1)));
  }
  const auto aggregator = make({.max_size = header + 2 * unit});
  EXPECT_FALSE(aggregator->put(units(3)));
  aggregator->flush();
  EXPECT_THAT(recorder->spills, IsEmpty());

  EXPECT_FALSE(aggregator->put(copy_to_buffer(seeded_bytes(unit + 1))));
  // This was the last owner, as the aggregator does not keep its handler alive; without one, even
  // a unit that fits is refused.
  recorder.reset();
  EXPECT_FALSE(aggregator->put(units(1)));
}

// A pool buffer of 200 bytes holds one unit, whatever max_size allows. The first aggregator spills
// one and fails on the second, since the recorder still holds the buffer; clearing the list gives
// it back. The second meets the same shortage but goes on with a heap buffer.
TEST_F(Aggregator, StaysWithinPoolBuffersAndFallsBackToTheHeapOnlyWhenAllowed) {
  const auto pool =
      std::make_shared<chunked_buffer_pool>(buffer_pool_settings{.buffer_size = header + unit, .grow = false});
  EXPECT_FALSE(make({.max_size = 1500, .split = true, .pool = pool, .heap_fallback = false})->put(units(2)));
  recorder->buffers.clear();
  EXPECT_TRUE(make({.split = true, .pool = pool})->put(units(2)));

  EXPECT_THAT(recorder->spills, ElementsAre(Pair(1, false), Pair(1, false), Pair(1, false)));
  EXPECT_TRUE(recorder->buffers[0].is_pooled() && !recorder->buffers[1].is_pooled());
  EXPECT_EQ(recorder->shortages, 2);
}

TEST(ByteAggregator, CutsAStreamIntoUnitsAndFlushesTheRest) {
  std::string cut;
  const auto collect = [&](byte_view bytes, bool last) { cut.append(bytes.begin(), bytes.end()) += last ? '.' : '|'; };
  sozu_buffer buffer(4);
  // Without a callback the bytes go nowhere, and the three beyond the first unit must not lead the
  // next output.
  buffer.stream(bytes_of("dropped"));
  for (const char* piece : {"0123456789", "a", "bcdefgh"}) buffer.stream(bytes_of(piece), collect);
  buffer.flush(collect);
  EXPECT_EQ(cut, "0123|4567|89ab|cdef|gh.");
}

TEST(FillCounter, TimesAnAggregateFromItsFirstByteUntilItIsFull) {
  manual_clock clock;
  sozu_buffer_ptr_aggregator_impl counter(10);
  counter.add(4);
  clock.advance_ms(7);
  counter.add(2);
  EXPECT_EQ(counter.elapsed_ms(), 7);
  EXPECT_TRUE(counter.fits(4) && !counter.fits(5));
  counter.add(4);
  EXPECT_EQ(counter.elapsed_ms(), 0);
  EXPECT_TRUE(counter.fits(10));
}

TEST(SliceBatcher, HandsOverWholeUnitsWhenFullFlushedOrOverdue) {
  asio::io_context io;
  std::vector<std::pair<std::string, batch_reason>> batches;
  const auto collect = [&](std::vector<buffer_slice>& batch, batch_reason reason) {
    std::string& text = batches.emplace_back("", reason).first;
    for (const buffer_slice& slice : batch) text.append(slice.bytes().begin(), slice.bytes().end()) += '|';
  };
  // Seven bytes round down to three units of two. "odd" is refused for its length, so aabb takes
  // cc to fill the batch and dd waits for the flush.
  const auto batcher =
      std::make_shared<slice_batcher>(collect, io, batch_settings{.capacity_bytes = 7, .period_ms = 1, .unit_size = 2});
  for (const char* packet : {"aabb", "odd", "ccdd"}) batcher->put(copy_to_buffer(bytes_of(packet)));
  batcher->flush();
  batcher->put(copy_to_buffer(bytes_of("ee")));
  io.run();
  // A capacity below one unit can hold nothing, so this must hand over no batch.
  std::make_shared<slice_batcher>(collect, io, batch_settings{.capacity_bytes = 1, .unit_size = 2})->put(units(1));

  EXPECT_THAT(batches, ElementsAre(Pair("aabb|cc|", batch_reason::full), Pair("dd|", batch_reason::flushed),
                                   Pair("ee|", batch_reason::timed_out)));
}

}  // namespace
}  // namespace ulvo::testing
