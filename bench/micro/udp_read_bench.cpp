// What the polled read costs per datagram, by the size of its batches. Compare the rows of one backlog: a batch of 1
// is one system call per datagram.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "platform/datagram_io.h"

namespace ulvo {
namespace {

constexpr std::size_t media_datagram_bytes = 12 + 7 * 188;

// Only the draining is timed, down to the call that finds the socket empty.
void udp_polled_read(benchmark::State& state) {
  const std::int64_t backlog = state.range(0);
  const auto batch = static_cast<std::size_t>(state.range(1));

  asio::io_context io;
  const asio::ip::udp::endpoint any_port(asio::ip::address_v4::loopback(), 0);
  asio::ip::udp::socket sender(io, any_port);
  asio::ip::udp::socket receiver(io, any_port);
  receiver.non_blocking(true);
  sender.connect(receiver.local_endpoint());

  const std::array<std::uint8_t, media_datagram_bytes> datagram{};
  std::array<std::array<std::uint8_t, media_datagram_bytes>, platform::max_read_batch> buffers;
  std::array<platform::datagram_read, platform::max_read_batch> reads;
  for (std::size_t i = 0; i < reads.size(); ++i) reads[i].body = buffers[i];

  std::int64_t received = 0;
  for ([[maybe_unused]] auto _ : state) {
    for (std::int64_t sent = 0; sent < backlog; ++sent) sender.send(asio::buffer(datagram));
    const auto start = std::chrono::steady_clock::now();
    for (platform::batch_result result; !result.error; received += static_cast<std::int64_t>(result.count)) {
      result = platform::read_datagrams(receiver, std::span(reads).first(batch));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(received);
}

BENCHMARK(udp_polled_read)
    ->ArgNames({"backlog", "batch"})
    ->ArgsProduct({{0, 1, 8, 64}, {1, platform::max_read_batch}})
    ->UseManualTime();

}  // namespace
}  // namespace ulvo
