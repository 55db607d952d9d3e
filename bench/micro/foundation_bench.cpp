// What every packet pays: a buffer, a queue, a clock reading, log statements that are off, a worker's pass.
#include <benchmark/benchmark.h>

#include <string>

#include "allocation_watch.h"
#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/log/log.h"
#include "foundation/stats/moving_nth_element.h"
#include "foundation/thread/atomic_dynamic_queue.h"
#include "foundation/thread/worker_thread.h"
#include "foundation/time/clock.h"

namespace ulvo::bench {
namespace {

constexpr std::uint32_t datagram_size = 1452;

void pool_take_and_return(benchmark::State& state) {
  // Made before the watch, so what the pool allocates while it is constructed does not count
  // against the loop.
  chunked_buffer_pool pool(
      {.buffer_size = datagram_size, .buffers_per_chunk = 512, .single_threaded = state.range(0) != 0});
  const expect_no_allocations watch(state);
  for (auto _ : state) benchmark::DoNotOptimize(pool.get_buffer());
}
BENCHMARK(pool_take_and_return)->ArgName("single_threaded")->Arg(0)->Arg(1);

// The yardstick for the pool, and the proof that allocations are seen.
void heap_buffer_make_and_free(benchmark::State& state) {
  const std::uint64_t before = allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(make_buffer(datagram_size));
  const std::uint64_t made = allocation_count() - before;
  // kAvgIterations divides the total by the iterations: 3000 allocations in 1000 iterations would
  // show as 3.
  state.counters["allocations"] = {static_cast<double>(made), benchmark::Counter::kAvgIterations};
  if (made == 0) state.SkipWithError("allocations are not being counted");
}
BENCHMARK(heap_buffer_make_and_free);

void queue_push_and_pop(benchmark::State& state) {
  atomic_dynamic_queue<buffer_ptr> queue;
  buffer_ptr packet = make_buffer(datagram_size);
  // The packet is moved in and popped back into the same variable, so one buffer goes round for
  // the whole run.
  const auto round_trip = [&] {
    queue.push(std::move(packet));
    queue.pop(packet);
  };
  // One round before the watch, so that anything the queue allocates on first use stays out of the
  // count.
  round_trip();
  const expect_no_allocations watch(state);
  for (auto _ : state) round_trip();
}
BENCHMARK(queue_push_and_pop);

void log_statement_that_is_off(benchmark::State& state) {
  const expect_no_allocations watch(state);
  // A string of 1452 characters needs the heap, so the watch would fail the benchmark if the
  // disabled statement still evaluated its operands.
  for (auto _ : state) ULVO_LOG_DEBUG(log_module::packets) << std::string(datagram_size, 'x');
}
BENCHMARK(log_statement_that_is_off);

void clock_reading(benchmark::State& state) {
  const expect_no_allocations watch(state);
  for (auto _ : state) benchmark::DoNotOptimize(now_90khz());
}
BENCHMARK(clock_reading);

void busy_worker_pass(benchmark::State& state) {
  // run_one is called below on the benchmark's own thread, the one whose allocations the watch
  // counts.
  const auto worker = std::make_shared<worker_thread>(worker_settings{.no_thread = true, .busy_poll = true});
  worker->add_loop_job([] { return 1; });
  worker->resume();
  const expect_no_allocations watch(state);
  for (auto _ : state) benchmark::DoNotOptimize(worker->run_one());
}
BENCHMARK(busy_worker_pass);

// The window gets samples 0 to 1000, one more than its capacity, before the watch starts. The loop
// carries on from 1001 and wraps from 1999 to 0, so any 1000 samples in a row are distinct and
// values keep rising except at the wrap.
void full_rank_window_add(benchmark::State& state) {
  constexpr int capacity = 1000;
  moving_nth_element<int> window(capacity);
  int sample = 0;
  while (sample <= capacity) window.add(sample++);
  const expect_no_allocations watch(state);
  for (auto _ : state) window.add(sample++ % (2 * capacity));
}
BENCHMARK(full_rank_window_add);

}  // namespace
}  // namespace ulvo::bench
