// What the transport-stream layer costs for each datagram, beside a plain copy of one as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "ts/compression/ts_compressor.h"
#include "ts/packet/crc32_mpeg2.h"
#include "ts/packet/pcr.h"
#include "ts/packet/ts_cc_tracker.h"
#include "ts/packet/ts_pes.h"

namespace ulvo {
namespace {

/// Six packets of noise, as coded video is, and a null packet.
buffer_ptr video_datagram() {
  buffer_ptr buffer = make_buffer(ts_datagram_size);
  buffer.set_size(ts_datagram_size);
  // The seed is fixed, so the benchmarks work on the same bytes in every run. The noise goes in
  // first because it covers the whole buffer and would wipe out headers written before it.
  std::ranges::generate(buffer.bytes(), [random = std::mt19937(1)]() mutable { return std::uint8_t(random()); });
  // Counters run from 0 to 6 on one PID. The null packet then goes over the first of the seven, so
  // the video packets keep 1 to 6 without a break.
  for (unsigned cc = 0; std::uint8_t * packet : ts_packets(buffer.bytes())) ts_write_header(packet, cc++, 0x100, false);
  ts_write_null_packet(buffer.data());
  return buffer;
}

// DoNotOptimize and ClobberMemory make the result and the writes to memory count as used, so the
// compiler can't drop the work. The rate counts whole uncompressed datagrams, even where the input
// is compressed, so that the rows compare directly.
void for_each_datagram(benchmark::State& state, auto work) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(work());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{ts_datagram_size});
}

void ts_copy(benchmark::State& state) {
  const buffer_ptr in = video_datagram();
  buffer_ptr out = make_buffer(ts_compressor::buffer_size);
  for_each_datagram(state, [&] { return out.copy_from(in); });
}

void ts_compress(benchmark::State& state) {
  const buffer_ptr in = video_datagram();
  buffer_ptr out = make_buffer(ts_compressor::buffer_size);
  ts_compressor compressor;
  for_each_datagram(state, [&] { return compressor.compress(in, out); });
}

void ts_decompress(benchmark::State& state) {
  // Compressed once, outside the timed loop.
  const buffer_ptr in = ts_compressor().compress_to_new_buffer(video_datagram());
  buffer_ptr out = make_buffer(ts_compressor::buffer_size);
  std::size_t consumed = 0;
  for_each_datagram(state, [&] { return ts_compressor::decompress(in.bytes(), 0, consumed, out); });
}

void ts_inspect(benchmark::State& state) {
  const buffer_ptr in = video_datagram();
  ts_cc_tracker tracker;
  for_each_datagram(state, [&] {
    return std::ranges::count_if(ts_packets(in.bytes()), [&](const std::uint8_t* packet) {
      // A PCR is looked for only when track_packet returns true, and PES timestamps only when no
      // PCR was found.
      return tracker.track_packet(packet) && (ts_get_pcr(packet) || ts_get_pes_timestamps(packet));
    });
  });
}

void ts_crc(benchmark::State& state) {
  const buffer_ptr in = video_datagram();
  for_each_datagram(state, [&] { return crc32_mpeg2(in.bytes()); });
}

BENCHMARK(ts_copy);
BENCHMARK(ts_compress);
BENCHMARK(ts_decompress);
BENCHMARK(ts_inspect);
BENCHMARK(ts_crc);

}  // namespace
}  // namespace ulvo
