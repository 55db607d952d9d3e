/*
 * Drives the buffer pools, the log that sums them up, and the queue that carries buffers between
 * threads. Tests drain a pool and then look at what the next take yields: the same memory, a new
 * chunk or an empty handle. Some let buffers return on another thread or after their pool has
 * gone. The tracker is one instance for the whole process and its totals are compared exactly, so
 * a pool left alive elsewhere would break them.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "foundation/buffer/buffer_pool_tracker.h"
#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/buffer/dynamic_buffer_pool.h"
#include "foundation/thread/atomic_dynamic_queue.h"
#include "support/captured_log.h"

namespace ulvo::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using take_function = buffer_ptr (chunked_buffer_pool::*)();

std::vector<buffer_ptr> take(chunked_buffer_pool& pool, std::size_t count) {
  std::vector<buffer_ptr> buffers(count);
  for (buffer_ptr& buffer : buffers) buffer = pool.get_buffer();
  return buffers;
}

void write_number(const buffer_ptr& buffer, int number) {
  std::memcpy(buffer.data(), &number, sizeof number);
  buffer.set_size(sizeof number);
}

int number_in(const buffer_ptr& buffer) {
  int number = 0;
  std::memcpy(&number, buffer.data(), sizeof number);
  return number;
}

TEST(ChunkedPool, FixedPoolFindsItsLastFreeBufferWhereverItIs) {
  chunked_buffer_pool pool(
      {.buffer_size = 16, .buffers_per_chunk = 4, .grow = false, .name = "a name of more than twenty"});
  std::vector<buffer_ptr> out = take(pool, 4);
  const captured_log log;
  EXPECT_FALSE(pool.GetBuffer());
  // The name is cut after twenty characters, the last of them the space after "than".
  EXPECT_TRUE(log.contains("GetBuffer - out of buffers; this=") && log.contains(" name=a name of more than \n"));

  // Last first, which is the one under the cursor.
  for (auto buffer = out.rbegin(); buffer != out.rend(); ++buffer) {
    const std::uint8_t* memory = buffer->data();
    write_number(*buffer, 7);
    buffer->set_flag_a(true);
    buffer->set_flag_b(true);
    // This leaves exactly one buffer free, so the next take must come back with the same memory,
    // its size and flags cleared.
    buffer->reset();
    *buffer = pool.GetBuffer();
    ASSERT_TRUE(*buffer);
    EXPECT_EQ(buffer->data(), memory);
    EXPECT_EQ(buffer->size(), 0U);
    EXPECT_FALSE(buffer->flag_a() || buffer->flag_b());
  }
}

TEST(ChunkedPool, GrowsTo255ChunksAndNoFurther) {
  // Zero buffers per chunk counts as one: 255 chunks serve 255 takes, and room for 256 is refused.
  // The two overflow lines come from the failed take and the failed ensure.
  chunked_buffer_pool pool({.buffer_size = 16, .buffers_per_chunk = 0});
  const captured_log log(log_level::warning);
  const std::vector<buffer_ptr> out = take(pool, 255);
  EXPECT_TRUE(std::ranges::all_of(out, &buffer_ptr::valid));
  EXPECT_EQ(log.count("growing"), 54);
  EXPECT_FALSE(pool.GetBuffer());
  EXPECT_FALSE(pool.ensure_buffers(256));
  EXPECT_EQ(log.count("[F] chunked_buffer_pool::set_size - chunks overflow"), 2);
}

TEST(ChunkedPool, ShortScanGrowsRatherThanLookPastEightBuffers) {
  // The held buffers stand at the front, and taking and dropping the other 505 or 504 brings the
  // cursor round to them. With seven held, the eighth buffer looked at is free; with eight, the
  // scan gives up though 504 are free, and a second chunk makes 1024.
  for (const auto& [held, buffers_afterwards] : {std::pair{7U, 512U}, {8U, 1024U}}) {
    chunked_buffer_pool pool({.buffer_size = 1, .buffers_per_chunk = 512, .single_threaded = true});
    const std::vector<buffer_ptr> out = take(pool, held);
    take(pool, 512 - held);
    EXPECT_TRUE(pool.single_threaded_get_buffer());
    EXPECT_EQ(pool.buffer_count(), buffers_afterwards);
  }
}

TEST(ChunkedPool, EnsuresWholeChunksInEitherMode) {
  for (const bool single_threaded : {false, true}) {
    chunked_buffer_pool pool({.buffer_size = 1, .buffers_per_chunk = 512, .single_threaded = single_threaded});
    EXPECT_TRUE(pool.ensure_buffers(-1) && pool.ensure_buffers(512));
    EXPECT_EQ(pool.set_size(0), 0U);
    EXPECT_EQ(pool.buffer_count(), 512U);
    // 600 rounds up to two chunks and 1025 to three. The increase then adds a fourth and returns
    // 3, the count before it.
    EXPECT_TRUE(pool.single_threaded_ensure_buffers(600) && pool.ensure_buffers(1025));
    EXPECT_EQ(pool.single_threaded_increase_size(), 3U);
    EXPECT_EQ(pool.buffer_count(), 2048U);
  }
}

TEST(ChunkedPool, ChunkTooLargeToAllocateFailsTheTake) {
  chunked_buffer_pool pool({.buffer_size = UINT32_MAX, .buffers_per_chunk = UINT32_MAX});
  // The chunk would take nearly 2^64 bytes; the failed allocation must show as an empty handle,
  // not as an exception.
  EXPECT_FALSE(pool.GetBuffer() || pool.single_threaded_get_buffer());
}

TEST(ChunkedPool, PacketsCrossThreadsInOrderAndOutliveThePool) {
  constexpr int packets = 20'000;
  for (const bool single_threaded : {false, true}) {
    for (const take_function take :
         {&chunked_buffer_pool::GetBuffer, &chunked_buffer_pool::single_threaded_get_buffer}) {
      atomic_dynamic_queue<buffer_ptr> queue;
      const std::jthread producer([&] {
        // The pool dies with the producer's lambda while buffers may still be queued, so they have
        // to keep their memory alive. Taking stays on this one thread, even in single-threaded
        // mode, though the buffers return on the consumer's.
        chunked_buffer_pool pool({.buffer_size = 16, .buffers_per_chunk = 8, .single_threaded = single_threaded});
        for (int number = 0; number < packets;) {
          if (buffer_ptr buffer = (pool.*take)()) {
            write_number(buffer, number++);
            queue.push(std::move(buffer));
          }
        }
      });
      int out_of_order = 0;
      for (int expected = 0; expected < packets;) {
        if (buffer_ptr buffer; queue.pop(buffer)) out_of_order += number_in(buffer) != expected++;
      }
      EXPECT_EQ(out_of_order, 0);
    }
  }
}

TEST(ChunkedPool, ConcurrentTakersNeverShareABuffer) {
  chunked_buffer_pool pool({.buffer_size = 16, .buffers_per_chunk = 4});
  std::vector<std::jthread> takers;
  for (int id = 0; id < 4; ++id) {
    takers.emplace_back([&pool, id] {
      for (int round = 0; round < 500; ++round) {
        const std::vector<buffer_ptr> mine = take(pool, 20);
        // All twenty are written before any is read, so a buffer handed out twice would show the
        // other taker's id. Up to 80 are out at once, which also makes the pool grow under
        // contention.
        for (const buffer_ptr& buffer : mine) write_number(buffer, id);
        for (const buffer_ptr& buffer : mine) ASSERT_EQ(number_in(buffer), id);
      }
    });
  }
}

// A chunk freed too early, twice or never shows under the sanitizers.
TEST(ChunkedPool, BuffersMayReturnWhileThePoolIsBeingDestroyed) {
  for (int round = 0; round < 200; ++round) {
    auto pool = std::make_unique<chunked_buffer_pool>(buffer_pool_settings{.buffer_size = 16, .buffers_per_chunk = 32});
    const buffer_ptr survivor = pool->GetBuffer();
    // Not std::latch: MinGW's can miss its wake-up, and the test then hangs under Wine.
    std::atomic<int> waiting{2};
    const auto start = [&waiting] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
    };
    const std::jthread reader([&start, out = take(*pool, 50)]() mutable {
      start();
      out.clear();
    });
    start();
    pool.reset();
    write_number(buffer_ptr(survivor), round);
    // The count is one above the number of handles, and the temporary copy is gone again.
    ASSERT_EQ(survivor.use_count(), 2);
  }
}

TEST(DynamicPool, LimitsTheBuffersThatAreOut) {
  auto pool = std::make_shared<dynamic_buffer_pool>(100, "dynamic");
  EXPECT_FALSE(pool->get_buffer());
  pool->set_limit(2);
  buffer_ptr first = pool->get_buffer();
  const buffer_ptr second = pool->get_buffer();
  const captured_log log;
  EXPECT_FALSE(pool->get_buffer());
  EXPECT_TRUE(log.contains("dynamic_buffer_pool::get_buffer overflow 2 total 2"));
  first.reset();
  EXPECT_EQ(pool->get_buffer().capacity(), 100U);
  // One buffer is still out, so the pool must stay listed, as c=1, after its owner let go.
  pool.reset();
  EXPECT_THAT(buffer_pool_tracker::instance().log({.multi_line = true}), HasSubstr(" p=d_dynamic kb=0 c=1"));
}

TEST(PoolTracker, SumsPoolsByNameAndListsTheLargeOnesFirst) {
  auto& tracker = buffer_pool_tracker::instance();
  const chunked_buffer_pool small({.buffer_size = 1452, .buffers_per_chunk = 16, .name = "small"});
  const chunked_buffer_pool twin({.buffer_size = 1452, .buffers_per_chunk = 16, .name = "small"});
  // Two pools of 16 x 1452 bytes make 46,464, which is 46 in units of 1000.
  EXPECT_THAT(tracker.log({}), AllOf(StartsWith("total_kb=46  objs: "), Not(HasSubstr("top_pools"))));

  chunked_buffer_pool large({.buffer_size = 1000, .buffers_per_chunk = 300, .name = "x"});
  tracker.log({.deltas = true});
  large.ensure_buffers(600);
  EXPECT_THAT(tracker.log({.deltas = true, .multi_line = true}),
              HasSubstr(" top_pools (2) :\n p=x kb=600 c=1 dkb=300\n p=small kb=46 c=2 dkb=0\n"));
}

TEST(PoolTracker, ShowsTagsGroupsAndTheFirstCounterOfAName) {
  // Nothing here unregisters the counters, so they are static to outlast the test.
  static std::atomic<std::int64_t> first{3};
  static std::atomic<std::int64_t> second{9};
  auto& tracker = buffer_pool_tracker::instance();
  tracker.register_counter("things", first);
  tracker.register_counter("things", second);
  tracker.set_tag("key", "value");
  tracker.set_adaptive("group", "high", 300'000);
  tracker.set_adaptive("group", "low", 5'000);
  // 300,000 + 5,000 gives the 305; the group shows its largest member by name, and the counter
  // registered first keeps the name.
  EXPECT_THAT(tracker.log({}),
              AllOf(StartsWith("(key:value)  adaptive=group high=300000  grpkb=305  adaptkb=305 total_kb=305 "),
                    HasSubstr("things=3 ")));

  // Clearing up keeps later totals exact. The first delta log sets a new baseline; the second then
  // omits the counters that did not change.
  tracker.erase_tag("key");
  tracker.erase_adaptive("group", "high");
  tracker.erase_adaptive("group", "low");
  tracker.log({.deltas = true});
  EXPECT_EQ(tracker.log({.deltas = true}), "total_kb=0  objs: ");
}

TEST(Queue, KeepsOrderAndReleasesWhatItStillHolds) {
  const auto first = std::make_shared<int>(1);
  const auto second = std::make_shared<int>(2);
  {
    atomic_dynamic_queue<std::shared_ptr<int>> queue;
    std::shared_ptr<int> out = second;
    EXPECT_FALSE(queue.pop(out) || queue.front());
    EXPECT_EQ(out, second);
    queue.push(first);
    queue.push(second);
    EXPECT_EQ(*queue.front(), first);
    EXPECT_EQ(queue.count(), 2);
    EXPECT_TRUE(queue.pop(out));
    EXPECT_EQ(out, first);
    EXPECT_EQ(queue.count(), 1);
  }
  // One each is left: the queue released the second value, which was never popped, when it went.
  EXPECT_EQ(first.use_count() + second.use_count(), 2);
}

}  // namespace
}  // namespace ulvo::testing
