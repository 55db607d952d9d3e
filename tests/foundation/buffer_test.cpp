/*
 * Pins down the handles, slices and segment lists through which packets share memory without
 * copying. A handle adds its own offset to a counted buffer whose bytes and size its other handles
 * share; a slice narrows a handle, and a segmented buffer strings slices together as one message.
 * The tests check how each view counts positions, when bytes are copied and when memory is given
 * back. The bytes before an offset, the headroom, hold a packet's header.
 */
#include <gmock/gmock.h>

#include <array>
#include <random>

#include "foundation/buffer/buffer_pool_tracker.h"
#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/buffer/segmented_buffer.h"
#include "support/bytes.h"

namespace ulvo::testing {
namespace {

using ::testing::HasSubstr;

buffer_ptr packet_with_header(byte_view bytes, std::size_t header_size) {
  buffer_ptr packet = copy_to_buffer(bytes);
  packet.set_offset(header_size);
  return packet;
}

TEST(BufferPtr, HandlesShareBytesAndSizeButNotTheOffset) {
  const byte_vector bytes = seeded_bytes(1316);
  const buffer_ptr whole = copy_to_buffer(bytes);
  buffer_ptr payload = whole;
  payload.set_offset(12);

  EXPECT_TRUE(same_bytes(payload.bytes(), byte_view(bytes).subspan(12)));
  EXPECT_TRUE(same_bytes(payload.headroom(), byte_view(bytes).first(12)));
  EXPECT_EQ(payload.capacity(), 1316U);
  EXPECT_EQ(payload.room().size(), 1304U);
  // The end of the bytes is shared, but each handle counts from its own offset: 100 after 12 is
  // 112 for whole.
  payload.set_size(100);
  EXPECT_EQ(whole.size(), 112U);
}

// A lone handle reads 2 and an empty one 0. The move into first drops its old reference and takes
// over third's, so the count goes from 3 to 2.
TEST(BufferPtr, CountsHoldersPlusOneThroughCopiesMovesAndSelfAssignment) {
  buffer_ptr first = make_buffer(8);
  buffer_ptr second = first;
  buffer_ptr& alias = second;
  second = alias;
  second = std::move(alias);
  EXPECT_EQ(first.use_count(), 3);

  buffer_ptr third = std::move(second);
  EXPECT_EQ(alias.use_count(), 0);
  first = std::move(third);
  EXPECT_EQ(first.use_count(), 2);
}

TEST(BufferPtr, HeapBuffersAreCountedWhileTheyLive) {
  auto& tracker = buffer_pool_tracker::instance();
  tracker.log({.deltas = true});
  buffer_ptr buffer = make_buffer(100, 20);
  EXPECT_THAT(tracker.log({.deltas = true}),
              HasSubstr("dynamic_buffer_no_pool=1 (+1) dynamic_buffer_no_pool_bytes=120 (+120)"));
  buffer.reset();
  EXPECT_THAT(tracker.log({.deltas = true}),
              HasSubstr("dynamic_buffer_no_pool=0 (-1) dynamic_buffer_no_pool_bytes=0 (-120)"));
}

TEST(BufferPtr, CallerMemoryIsHandedBackOnceByTheLastHandle) {
  std::array<std::uint8_t, 16> memory{};
  ::testing::StrictMock<::testing::MockFunction<void(std::uint8_t*, std::uint32_t)>> released;
  const auto forward = [](std::uint8_t* data, std::uint32_t capacity, void* context) {
    static_cast<decltype(released)*>(context)->Call(data, capacity);
  };
  buffer_ptr first = wrap_buffer(memory, forward, &released);
  buffer_ptr second = first;
  first.reset();
  // Set only after first has gone: the strict mock fails on a release that comes while second
  // still holds the memory.
  EXPECT_CALL(released, Call(memory.data(), 16));
  second.reset();

  // Without a release function the count just falls to zero, and the object stays with its
  // creator, here on the stack.
  buffer_impl kept_by_creator(memory);
  buffer_ptr(&kept_by_creator).reset();
  EXPECT_EQ(kept_by_creator.use_count(), 0);
}

TEST(BufferPtr, StampIsLittleEndianWithoutItsTopBit) {
  // The offset skips ee, and the stamp lies four bytes further on: 01 02 03 84 reads as
  // 0x84030201, and without the top bit as 0x04030201.
  EXPECT_EQ(packet_with_header(from_hex("ee 00000000 01020384"), 1).header_stamp(), 0x04030201U);
}

TEST(BufferPtr, CopiesCarryHeaderOffsetAndFlags) {
  const byte_vector bytes = seeded_bytes(100);
  buffer_ptr source = make_buffer(1500);
  ASSERT_TRUE(source.copy_from(packet_with_header(bytes, 12)));
  source.set_flag_a(true);

  // Smaller than the source and not at its start: only the bytes have to fit.
  buffer_ptr exact = make_buffer(100);
  // The copy replaces this offset with the source's 12; header and payload together are 100 bytes,
  // which just fits.
  exact.set_offset(50);
  ASSERT_TRUE(exact.copy_from(source));

  for (buffer_ptr copy : {source.clone(), exact}) {
    EXPECT_NE(copy.data(), source.data());
    EXPECT_EQ(copy.offset(), 12U);
    EXPECT_TRUE(copy.flag_a() && !copy.flag_b());
    copy.set_offset(0);
    EXPECT_TRUE(same_bytes(copy.bytes(), bytes));
  }
  EXPECT_FALSE(make_buffer(99).copy_from(source));
}

TEST(BufferPtr, StartsAPacketWithTheHeaderOfAnother) {
  const buffer_ptr source = packet_with_header(bytes_of("HEADpayload"), 4);
  buffer_ptr target = make_buffer(4);
  ASSERT_TRUE(memcpy_buffer_into(target, source));
  EXPECT_TRUE(same_bytes(target.headroom(), bytes_of("HEAD")));
  EXPECT_EQ(target.size(), 0U);

  buffer_ptr too_small = make_buffer(3);
  EXPECT_FALSE(memcpy_buffer_into(too_small, source));
  // Refusing an empty source still takes the target's offset from 4 to 0, so a failed call does
  // not leave it as it was.
  EXPECT_FALSE(memcpy_buffer_into(target, {}));
  EXPECT_EQ(target.offset(), 0U);
}

TEST(BufferSlice, SeeksWithinItsOwnBytes) {
  // Positions start at the payload, so the slice is 234567. Seeking counts from the start of the
  // slice, not from where it stands, and 7 is past its six bytes, so that call changes nothing.
  buffer_slice slice(packet_with_header(bytes_of("HEAD0123456789"), 4), 2, 6);
  EXPECT_TRUE(same_bytes(buffer_slice(slice, 1, 2).bytes(), bytes_of("34")));
  slice.seek(4);
  slice.seek(7);
  EXPECT_TRUE(same_bytes(slice.bytes(), bytes_of("67")));
  slice.seek(0);
  EXPECT_TRUE(same_bytes(slice.bytes(), bytes_of("234567")));
  EXPECT_TRUE(same_bytes(buffer_slice(slice.with_own_buffer(), 1, 2).bytes(), bytes_of("34")));
}

TEST(BufferSlice, OfAWholeHandleCanSeekBackIntoTheHeadroom) {
  buffer_slice slice(packet_with_header(bytes_of("HEAD0123456789"), 4));
  // A slice made from a handle alone begins at the start of the buffer, with the headroom counted
  // as already consumed.
  EXPECT_EQ(slice.consumed(), 4U);
  slice.seek(0);
  EXPECT_TRUE(same_bytes(slice.bytes(), bytes_of("HEAD0123456789")));
}

TEST(BufferSlice, BecomesAHandleThatShowsOnlyItAndKeepsThePoolBuffer) {
  chunked_buffer_pool pool({.buffer_size = 10, .buffers_per_chunk = 1, .grow = false});
  buffer_ptr packet = pool.GetBuffer();
  packet.copy_from(copy_to_buffer(bytes_of("0123456789")));
  packet.set_flag_b(true);
  buffer_slice slice(std::move(packet));
  EXPECT_TRUE(slice.to_buffer().is_pooled());

  slice.set_length(3);
  // Emptying slice leaves view as the sole holder, so the pool's one buffer stays out until view
  // is reset.
  buffer_ptr view = std::exchange(slice, {}).to_buffer();
  EXPECT_TRUE(same_bytes(view.bytes(), bytes_of("012")));
  EXPECT_TRUE(view.flag_b());
  EXPECT_FALSE(pool.GetBuffer());
  view.reset();
  EXPECT_TRUE(pool.GetBuffer());
}

TEST(SegmentedBuffer, ReadsAndWritesLikeAFlatArray) {
  std::mt19937 random(1);
  segmented_buffer message;
  byte_vector flat;
  for (std::uint32_t length : {12, 0, 1, 50, 1, 7}) {
    const buffer_slice slice(copy_to_buffer(seeded_bytes(length + 5, length)), 3, length);
    message.append(slice);
    flat.insert(flat.end(), slice.bytes().begin(), slice.bytes().end());
  }
  for (std::uint32_t round = 0; round < 1000; ++round) {
    // The six segments, one of them empty, total 71 bytes. Positions run to 73, so some reads and
    // writes reach outside; a refused write must change nothing, or later reads would differ from
    // flat.
    const std::size_t position = random() % (flat.size() + 3);
    byte_vector bytes = seeded_bytes(random() % 40, round);
    const bool inside = position + bytes.size() <= flat.size();
    if (round % 2 == 0) {
      ASSERT_EQ(message.write(position, bytes), inside);
      if (inside) std::ranges::copy(bytes, flat.data() + position);
    } else {
      ASSERT_EQ(message.read(position, bytes), inside);
      ASSERT_TRUE(!inside || same_bytes(bytes, byte_view(flat).subspan(position, bytes.size())));
    }
  }
  const buffer_ptr flattened = message.flatten(12);
  EXPECT_EQ(flattened.offset(), 12U);
  EXPECT_TRUE(same_bytes(flattened.bytes(), flat));
}

TEST(SegmentedBuffer, GivesABoundaryToTheEarlierSegmentAndCopiesOnlyWhenItMust) {
  const buffer_slice header(copy_to_buffer(seeded_bytes(12)));
  const buffer_slice payload(copy_to_buffer(seeded_bytes(1316)));
  const segmented_buffer message(segmented_buffer(header), payload);

  EXPECT_EQ(message.find_segment(12), 0U);
  EXPECT_EQ(message.find_segment(1328), std::nullopt);
  // Position 12 is the header's end, where no bytes follow in that segment; 13 is already the
  // payload's second byte.
  EXPECT_TRUE(message.contiguous_at(12).empty());
  EXPECT_TRUE(same_bytes(message.contiguous_at(13), payload.bytes().subspan(1)));
  EXPECT_EQ(message.to_buffer().size(), 1328U);
  EXPECT_EQ(segmented_buffer(payload).to_buffer().data(), payload.data());
  EXPECT_FALSE(segmented_buffer().to_buffer());
  EXPECT_TRUE(segmented_buffer().read(0, {}));
}

TEST(SegmentedBuffer, RefusesToGrowBeyondSixteenBits) {
  const buffer_slice large(copy_to_buffer(byte_vector(65'534)));
  const std::array two_bytes{buffer_slice(large, 0, 2)};
  segmented_buffer message(large);
  // 65,534 + 2 exceeds 65,535, so the append returns 0 and leaves the message as it was, with room
  // for one more byte.
  EXPECT_EQ(message.append(two_bytes[0]), 0U);
  buffer_slice last_byte(large, 0, 1);
  EXPECT_EQ(message.append_and_place(last_byte), 65'535U);
  EXPECT_EQ(last_byte.position(), 65'534U);
  // The constructor refuses the whole, not just the excess: even large is missing from the total.
  EXPECT_EQ(segmented_buffer(large, two_bytes).total(), 0U);
}

}  // namespace
}  // namespace ulvo::testing
