/*
 * Drives a pool that runs each io_context on a thread of its own, through start, restart, stop and
 * exceptions thrown by handlers. Ownership is watched through use_count(): once threads and pool
 * have let go, only the test's own pointer is left. The later tests cover the processor masks and
 * priority levels that such threads are given.
 */
#include "foundation/thread/io_service_pool.h"

#include <gmock/gmock.h>

#include <future>
#include <set>

#include "foundation/thread/thread_control.h"
#include "platform/asio.h"
#include "support/captured_log.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

std::shared_ptr<io_service_pool> make_pool(std::size_t size) {
  return std::make_shared<io_service_pool>(
      io_pool_settings{.threads = {.size = size}, .name = "pool", .priority_percent = 50});
}

// Runs a task on the context and waits for the id of the thread that ran it. Blocks forever if no
// thread runs the context. The future is taken before the task moves into the handler, which must
// be mutable to call it.
std::thread::id thread_of(asio::io_context& context) {
  std::packaged_task task([] { return std::this_thread::get_id(); });
  std::future<std::thread::id> id = task.get_future();
  asio::post(context, [task = std::move(task)]() mutable { task(); });
  return id.get();
}

TEST(IoServicePool, GivesEachContextAThreadThatSurvivesExceptions) {
  const captured_log log(log_level::error);
  const auto pool = make_pool(4);
  // Indexes wrap at the pool size: 10 % 4 is 2.
  EXPECT_EQ(pool->get_io_service(10), pool->get_io_service(2));
  // Posted before the start, these handlers wait in their contexts and throw once the threads run.
  asio::post(*pool->first_io_service(), [] { throw std::runtime_error("broken"); });
  asio::post(*pool->get_io_service(1), [] { throw 1; });
  pool->start(1);
  pool->start();

  std::set<std::thread::id> threads;
  for (int i = 0; i < 8; ++i) threads.insert(thread_of(*pool->get_next_io_service()));
  // Four ids from eight draws show that both threads whose handlers threw still run, and that the
  // two starts gave no context a second thread.
  EXPECT_EQ(threads.size(), 4U);
  EXPECT_TRUE(log.contains("io_service_pool::run_thread() 0 exception caught. exception=broken error="));
  EXPECT_TRUE(log.contains("io_service_pool::run_thread() 1 exception caught. error="));

  pool->stop();
  pool->start();
  EXPECT_EQ(pool.use_count(), 1);
  // A stopped pool stays stopped: the start() above brings back no context.
  EXPECT_EQ(pool->first_io_service(), nullptr);
  EXPECT_EQ(make_pool(0)->get_next_io_service(), nullptr);
}

TEST(IoServicePool, ReplacedAndStoppedThreadsEnd) {
  const auto pool = make_pool(2);
  pool->start();
  const auto replaced = pool->get_io_service(0);
  const auto stopped = pool->get_io_service(1);
  // Context 0 is not the one at index 1, so this request is out of date and must change nothing.
  pool->restart_thread(1, replaced);
  EXPECT_EQ(pool->get_io_service(1), stopped);

  pool->restart_thread(0, replaced);
  pool->stop_thread(1, stopped);
  EXPECT_TRUE(wait_until([&] { return replaced.use_count() == 1 && stopped.use_count() == 1; }));

  // Here stop() runs on one of the pool's own threads, which cannot join itself. The handler holds
  // a raw pointer, as a shared one would add to the count awaited below.
  asio::post(*pool->first_io_service(), [own = pool.get()] { own->stop(); });
  EXPECT_TRUE(wait_until([&] { return pool.use_count() == 1; }));
}

TEST(ThreadPoolProperties, DistributesProcessorsInTurnAndRefusesHighOnes) {
  const thread_pool_properties spread{.size = 4, .processors = 0b1100, .distribute = true};
  // With distribute, each thread gets a single bit of the mask; without it, the whole mask.
  EXPECT_EQ(spread.mask_for(2), 0b0100);
  EXPECT_EQ(spread.mask_for(3), 0b1000);
  EXPECT_EQ((thread_pool_properties{.processors = 0b1100}.mask_for(3)), 0b1100);

  const captured_log log;
  EXPECT_TRUE(thread_pool_properties{}.set_this_thread_affinity(1, "label"));
  EXPECT_FALSE((thread_pool_properties{.processors = 0x101, .distribute = true}.set_this_thread_affinity(0, "label")));
  EXPECT_TRUE(log.contains("label 1 default affinity") && log.contains("failed mask out of range, thread=label num=0"));
}

TEST(ThreadControl, MapsPercentagesToPriorityLevels) {
  // Apart from the ends, the level is percent / 25 - 2 with division towards zero: 74 gives 2 - 2
  // = 0 and -24 gives 0 - 2 = -2. Exactly 0 and 100 jump to -15 and 15, and 125 would reach 3,
  // which is refused.
  for (const auto& [percent, level] :
       {std::pair{0, -15}, {24, -2}, {25, -1}, {50, 0}, {74, 0}, {75, 1}, {99, 1}, {100, 15}, {-24, -2}, {124, 2}}) {
    EXPECT_EQ(priority_level_for_percent(percent), level) << percent;
  }
  EXPECT_FALSE(set_current_thread_priority_percent(125));

  std::promise<void> may_end;
  // The promise keeps the thread alive until its priority has been set from outside.
  std::thread thread([ended = may_end.get_future()] { ended.wait(); });
  EXPECT_TRUE(set_thread_priority_percent(thread, 0));
  may_end.set_value();
  thread.join();
}

}  // namespace
}  // namespace ulvo::testing
