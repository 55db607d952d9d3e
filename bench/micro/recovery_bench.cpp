// What recovery costs for each packet, to be read against CopyPayload, and how fast each FEC code repairs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "allocation_watch.h"
#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/time/clock.h"
#include "recovery/arq/request_planner.h"
#include "recovery/fec/fec_code_rs_quad_16.h"
#include "recovery/fec/fec_code_rs_quarn.h"
#include "recovery/qos_filter.h"
#include "wire/byte_reader.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

constexpr size_t payload_size = 1316;
// 20 s of stream: the window fills, and so does the reorder filter's history of 15 s, which allocates as it grows.
constexpr int packets_to_reach_a_steady_state = 200'000;

void CopyPayload(benchmark::State& state) {
  std::vector<uint8_t> from(payload_size, 1);
  std::vector<uint8_t> to(payload_size);
  for ([[maybe_unused]] auto iteration : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyPayload);

// A stream of 10,000 packets a second whose sender answers each request before its next packet. Taking each
// packet's buffer from a pool, and giving it back, is part of what is measured.
class lossy_stream : qos_filter_handler, recovery_filter_handler {
 public:
  lossy_stream(uint32_t loss_percent, uint32_t latency_ms) : loss_percent_(loss_percent) {
    // So that the allocations counted are the chain's.
    requested_.reserve(request_planner::max_outstanding_requests);
    answering_.reserve(request_planner::max_outstanding_requests);
    chain_.configure(this, {.recovery = {.packet_rate = packet_rate, .max_latency_ms = latency_ms},
                            .initial_latency_ms = latency_ms});
  }

  void send_next() {
    now_ += ticks_90khz_per_second / packet_rate;
    // Answering may bring new requests.
    std::swap(requested_, answering_);
    for (const uint16_t sequence : answering_) put(packet_type::retransmission, sequence);
    answering_.clear();
    ++sequence_;
    if (loss_percent_ == 0 || random_() % 100 >= loss_percent_) put(packet_type::data, sequence_);
  }

  double delivered() const { return static_cast<double>(delivered_); }

 private:
  static constexpr uint32_t packet_rate = 10'000;

  void put(packet_type type, uint16_t sequence) {
    const buffer_ptr packet = pool_.get_buffer();
    packet.set_size(packet_header::size + payload_size);
    packet_header::set_payload_type(packet.bytes(), type);
    packet_header::set_seq16(packet.bytes(), sequence);
    packet_header::set_value31(packet.bytes(), static_cast<uint32_t>(now_));
    chain_.put(packet, static_cast<uint32_t>(now_), now_);
  }

  bool qos_packet_ready(const buffer_ptr& /*packet*/, uint32_t /*sequence*/, uint32_t /*previous_stamp*/) override {
    ++delivered_;
    return true;
  }

  bool send_recovery_request(const buffer_ptr& request) override {
    byte_reader in = reader_at(request.bytes(), packet_header::size);
    const uint16_t count = in.u16();
    in.skip(2);
    for (uint16_t i = 0; i < count; ++i) requested_.push_back(in.u16());
    return true;
  }

  chunked_buffer_pool pool_{{.buffer_size = 1452, .buffers_per_chunk = 512, .single_threaded = true}};
  qos_filter chain_{this};
  uint32_t loss_percent_;
  std::minstd_rand random_;
  int64_t now_ = now_90khz();
  uint16_t sequence_ = 0;
  std::vector<uint16_t> requested_;
  std::vector<uint16_t> answering_;
  uint64_t delivered_ = 0;
};

// The target, read off the rows of one run: without loss, under 10 times CopyPayload at every latency, and
// no more at 5000 ms than at 200 ms. At 200 and 1000 ms each packet leaves as it arrives. At 5000 ms the store
// is full: it holds nearly 29,000 packets (40 MB), which have left the caches by the time they leave the chain.
// Both counters are per packet.
void QosChain(benchmark::State& state) {
  lossy_stream stream(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  for (int packet = 0; packet < packets_to_reach_a_steady_state; ++packet) stream.send_next();
  const double delivered_before = stream.delivered();
  const uint64_t allocations_before = bench::allocation_count();
  for ([[maybe_unused]] auto iteration : state) stream.send_next();
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(bench::allocation_count() - allocations_before), benchmark::Counter::kAvgIterations);
  state.counters["delivered"] =
      benchmark::Counter(stream.delivered() - delivered_before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(QosChain)->ArgNames({"loss_percent", "latency_ms"})->ArgsProduct({{0, 5, 20}, {200, 1000, 5000}});

// The rate is that of the rebuilt bytes.
template <typename Code>
void FecRepair(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  const auto lost = static_cast<int>(state.range(1));
  std::vector<uint8_t> bytes(static_cast<size_t>(k + lost) * payload_size);
  std::ranges::generate(bytes, std::independent_bits_engine<std::minstd_rand, 8, uint32_t>());
  std::vector<uint8_t*> rows;
  for (size_t offset = 0; offset < bytes.size(); offset += payload_size) rows.push_back(&bytes[offset]);
  const std::vector<const uint8_t*> sources(rows.begin() + lost, rows.end());
  const std::array regions{fec_region{payload_size, sources, rows}};
  std::vector<int> positions(sources.size());
  std::iota(positions.begin(), positions.end(), lost);

  Code code;
  code.init(k, k + lost);
  for ([[maybe_unused]] auto iteration : state) benchmark::DoNotOptimize(code.fec_decode_x(regions, positions));
  state.SetBytesProcessed(state.iterations() * lost * static_cast<int64_t>(payload_size));
}
BENCHMARK(FecRepair<fec_code_rs_quarn>)->ArgNames({"k", "lost"})->Args({30, 3})->Args({200, 20});
BENCHMARK(FecRepair<fec_code_rs_quad_16>)->ArgNames({"k", "lost"})->Args({30, 3})->Args({200, 20})->Args({2048, 127});

}  // namespace
}  // namespace ulvo
