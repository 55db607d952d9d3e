#include <gmock/gmock.h>

#include <deque>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/thread/worker_thread.h"
#include "foundation/time/clock.h"
#include "session/output_stage.h"

namespace ulvo::testing {
namespace {

class quiet_handler final : public ready_queue_handler {};

struct live_stream {
  const char* name;
  std::int64_t packets_per_second;
  std::int32_t latency_ms;
  std::int64_t read_late_ms;  // How long after the latency the reader takes a packet.
};

struct pool_use {
  std::size_t reserved = 0;
  std::size_t at_end = 0;
};

// The sender announces a quarter more packets than it sends, as ours do. Every packet is held for the latency, and
// then until it is read. The link is clean at first; then a quarter more datagrams come (resends and duplicates),
// which are dropped at once.
pool_use receive(const live_stream& stream) {
  constexpr std::int64_t phase_ms = 10'000;
  struct held_packet {
    buffer_ptr buffer;
    std::int64_t until_ms;
  };

  const client_session_settings settings{
      .pool = std::make_shared<chunked_buffer_pool>(buffer_pool_settings{
          .buffer_size = 1452, .buffers_per_chunk = 512, .name = "clientlib_impl", .single_threaded = true})};
  chunked_buffer_pool& pool = *settings.pool;
  const auto worker = std::make_shared<worker_thread>(worker_settings{.no_thread = true});
  quiet_handler handler;
  const stream_facts facts;
  const output_stage output(handler, *worker, settings, facts);
  const auto announced_rate = static_cast<std::uint32_t>(stream.packets_per_second * 5 / 4);
  output.reserve_buffers({.max_packet_rate = announced_rate}, stream.latency_ms);
  const std::size_t reserved = pool.buffer_count();

  std::deque<held_packet> held;
  std::int64_t packets = 0;
  for (std::int64_t now = 0; now < 2 * phase_ms; ++now) {
    while (!held.empty() && held.front().until_ms <= now) held.pop_front();
    for (; packets < (now + 1) * stream.packets_per_second / ms_per_second; ++packets) {
      held.push_back({pool.single_threaded_get_buffer(), now + stream.latency_ms + stream.read_late_ms});
      if (now >= phase_ms && packets % 4 == 0) pool.single_threaded_get_buffer().reset();
    }
  }
  return {.reserved = reserved, .at_end = pool.buffer_count()};
}

TEST(OutputStage, ReservesBuffersForTheLatencyWithRoomForRepairsAndALateReader) {
  for (const live_stream& stream : {
           live_stream{"4 Mbit/s, 2 s", 380, 2000, 200},
           live_stream{"100 Mbit/s, 500 ms", 9500, 500, 50},
       }) {
    SCOPED_TRACE(stream.name);
    const pool_use use = receive(stream);
    EXPECT_EQ(use.at_end, use.reserved) << "the pool grew";
    // Spare buffers are resident too, as the pool goes round them all.
    const auto held_at_announced_rate =
        static_cast<std::size_t>(stream.packets_per_second * 5 / 4 * stream.latency_ms / ms_per_second);
    EXPECT_LE(use.reserved, 2 * held_at_announced_rate);
  }
}

}  // namespace
}  // namespace ulvo::testing
