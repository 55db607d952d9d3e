#include "foundation/thread/block_ring.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ulvo::testing {
namespace {

constexpr std::size_t block_values = 4;

TEST(BlockRing, RefusesAtItsLimitAndReusesTheBlocksThatItLeft) {
  block_ring<std::shared_ptr<int>, block_values> ring(10);
  int next_in = 0;
  int next_out = 0;
  // Filled to the limit, mostly emptied, and again many times round: ten span at most four blocks, and one more
  // that the consumer has read through but not yet left.
  for (int round = 0; round < 50; ++round) {
    while (ring.push(std::make_shared<int>(next_in))) ++next_in;
    ASSERT_EQ(ring.read_available(), 10U);
    ASSERT_EQ(ring.write_available(), 0U);
    for (int taken = 0; taken < 7; ++taken) {
      ASSERT_EQ(*ring.front(), next_out++);
      ring.pop();
    }
  }
  EXPECT_LE(ring.blocks(), 5U);
  // A short queue keeps to what it had.
  block_ring<int, block_values> short_queue(1000);
  for (int index = 0; index < 10'000; ++index) {
    ASSERT_TRUE(short_queue.push(index));
    if (index % 3 == 2) {
      for (int taken = 0; taken < 3; ++taken) short_queue.pop();
    }
  }
  EXPECT_LE(short_queue.blocks(), 3U);
}

TEST(BlockRing, TellsWhenFullAndShowsWhatComesNextWithoutTakingIt) {
  block_ring<int, block_values> ring(10);
  for (int index = 0; index < 10; ++index) {
    ASSERT_FALSE(ring.full());
    ASSERT_TRUE(ring.push(index));
  }
  EXPECT_TRUE(ring.full());
  for (int taken = 0; taken < 3; ++taken) ring.pop();
  EXPECT_FALSE(ring.full());
  // From the middle of the first block into the third.
  std::vector<int> seen;
  ring.look_ahead(6, [&](int value) { seen.push_back(value); });
  EXPECT_THAT(seen, ::testing::ElementsAre(3, 4, 5, 6, 7, 8));
  seen.clear();
  ring.look_ahead(100, [&](int value) { seen.push_back(value); });
  EXPECT_THAT(seen, ::testing::ElementsAre(3, 4, 5, 6, 7, 8, 9));
  EXPECT_EQ(ring.read_available(), 7U);
  EXPECT_EQ(ring.front(), 3);
}

TEST(BlockRing, DestroysWhatItHoldsWhenItGoes) {
  const auto value = std::make_shared<int>(1);
  {
    block_ring<std::shared_ptr<int>, block_values> ring(100);
    for (int index = 0; index < 9; ++index) ring.push(value);
    ring.pop();
    EXPECT_EQ(value.use_count(), 9);
  }
  EXPECT_EQ(value.use_count(), 1);
}

TEST(BlockRing, ShowsAValueMadeInPlaceOnlyOncePublishedAndDestroysOneDiscarded) {
  const auto value = std::make_shared<int>(1);
  block_ring<std::shared_ptr<int>, block_values> ring(6);
  // Across the end of the first block: a discarded value leaves nothing behind, a published one comes out in order.
  for (int index = 0; index < 6; ++index) {
    std::shared_ptr<int>* discarded = ring.construct_back(value);
    ASSERT_NE(discarded, nullptr);
    EXPECT_EQ(ring.read_available(), static_cast<std::size_t>(index));
    ring.discard();
    EXPECT_EQ(value.use_count(), 1);
    std::shared_ptr<int>* made = ring.construct_back(std::make_shared<int>(index));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(**made, index);
    ring.publish();
  }
  // Full: nothing is made, and what was offered stays with the caller.
  std::shared_ptr<int> offered = value;
  EXPECT_EQ(ring.construct_back(std::move(offered)), nullptr);
  EXPECT_EQ(offered, value);
  for (int index = 0; index < 6; ++index) {
    ASSERT_EQ(*ring.front(), index);
    ring.pop();
  }
}

TEST(BlockRing, CarriesEveryValueInOrderBetweenTwoThreads) {
  constexpr std::uint64_t count = 200'000;
  block_ring<std::uint64_t, block_values> ring(64);
  std::thread producer([&] {
    for (std::uint64_t value = 0; value < count;) {
      if (ring.push(value)) ++value;
    }
  });
  std::uint64_t expected = 0;
  std::uint64_t out_of_order = 0;
  while (expected < count) {
    if (ring.read_available() == 0) continue;
    if (ring.front() != expected) ++out_of_order;
    ring.pop();
    ++expected;
  }
  producer.join();
  EXPECT_EQ(out_of_order, 0U);
  EXPECT_LE(ring.blocks(), 64 / block_values + 2);
}

}  // namespace
}  // namespace ulvo::testing
