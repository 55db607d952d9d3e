// What a packet costs between the source and the reader. The delay line should add little to the first row, and no
// row may allocate.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "allocation_watch.h"
#include "session/queue/ready_queue.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

void ready_queue_pass(benchmark::State& state, latency_mode mode, bool encrypted) {
  const auto pool =
      std::make_shared<chunked_buffer_pool>(buffer_pool_settings{.buffer_size = 1452, .buffers_per_chunk = 512});
  ready_queue queue({.pool = pool, .latency_mode = mode});
  queue.set_decryption("aes128", "000102030405060708090a0b0c0d0e0f");

  const delivery data{.packet = pool->get_buffer()};
  data.packet.set_size(media_header_extension_size(false, encrypted) + ts_datagram_size);
  std::ranges::fill(data.packet.bytes(), 0);
  media_flags::start(data.packet.bytes()).set_encrypted(encrypted);

  const auto pass = [&] {
    queue.queueBuffer(data, flag_form::one_byte);
    benchmark::DoNotOptimize(queue.GetFrame().buffer.data());
  };
  pass();
  const bench::expect_no_allocations watch(state);
  for ([[maybe_unused]] auto _ : state) pass();
}

BENCHMARK_CAPTURE(ready_queue_pass, direct, latency_mode::dynamic, false);
BENCHMARK_CAPTURE(ready_queue_pass, delayed, latency_mode::fixed, false);
BENCHMARK_CAPTURE(ready_queue_pass, encrypted, latency_mode::dynamic, true);

}  // namespace
}  // namespace ulvo
