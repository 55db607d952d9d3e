// What a link asks of the receiver: the least latency that repairs everything at a loss and round trip, and the
// bandwidth that repairs take. docs/performance.md explains the tables.
//
// Each stream goes through the recovery chain over the recovery tests' simulated link, on a manual clock, so a
// minute of stream takes a fraction of a second, the figures are counts that do not depend on the machine, and equal
// seeds give equal figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "simulated_stream.h"
#include "support/chosen_cases.h"

namespace ulvo::bench {
namespace {

using testing::link_traffic;
using testing::simulated_stream;
using testing::stream_scenario;

// 1316-byte payloads at 1,000 packets a second: 10.5 Mbit/s. The sender announces a quarter more.
constexpr uint32_t packets_per_second = 1000;
constexpr uint32_t announced_packet_rate = packets_per_second * 5 / 4;
constexpr size_t payload_size = 1316;
constexpr uint32_t packets_a_run = 60 * packets_per_second;
constexpr uint32_t runs = 20;

constexpr std::array losses{0.01, 0.05, 0.10, 0.20, 0.30};
constexpr std::array round_trips_ms{20, 50, 100, 200};
constexpr std::array<uint32_t, 24> latencies_ms{20,  30,  40,  50,  60,   80,   100,  120,  150,  200,  250,  300,
                                                400, 500, 600, 800, 1000, 1200, 1600, 2000, 2500, 3000, 4000, 5000};

// As a receiver sets it up: a fixed latency, and requests repeated after a round trip, which the sender tells; a
// steady link has no jitter to add to it. Each run has seeds of its own in both directions.
stream_scenario scenario(double loss, int round_trip_ms, uint32_t latency_ms, uint32_t run) {
  return {.link = {.delay_ms = round_trip_ms / 2, .loss = loss},
          .receiver = {.packet_rate = announced_packet_rate, .max_latency_ms = latency_ms},
          .fixed_latency = true,
          .interval_ms = static_cast<uint32_t>(round_trip_ms),
          .packets = packets_a_run,
          .seed = 2 * run + 1};
}

uint64_t lost_in(const simulated_stream& stream, const stream_scenario& scenario) {
  if (::testing::Test::HasFailure()) throw std::runtime_error("the chain delivered a wrong packet");
  return scenario.packets - stream.delivered().size();
}

bool delivers_everything(double loss, int round_trip_ms, uint32_t latency_ms) {
  for (uint32_t run = 0; run < runs; ++run) {
    const stream_scenario each = scenario(loss, round_trip_ms, latency_ms, run);
    if (lost_in(simulated_stream(each), each) != 0) return false;
  }
  return true;
}

// The first latency of the list at which every run loses nothing, if any.
std::optional<uint32_t> least_latency_ms(double loss, int round_trip_ms) {
  const auto found = std::ranges::find_if(
      latencies_ms, [&](uint32_t latency_ms) { return delivers_everything(loss, round_trip_ms, latency_ms); });
  if (found == latencies_ms.end()) return std::nullopt;
  return *found;
}

// The README's table for choosing a latency, which the figures must not contradict. It says nothing above 20 %.
std::optional<uint32_t> rule_of_thumb_ms(double loss, int round_trip_ms) {
  if (loss <= 0.01) return std::max(4 * round_trip_ms, 100);
  if (loss <= 0.10) return 8 * round_trip_ms;
  if (loss <= 0.20) return 10 * round_trip_ms;
  return std::nullopt;
}

struct targets {
  int met = 0;
  int missed = 0;
};

targets measure_latencies() {
  std::printf("The least latency, in ms and round trips, that lost nothing in %u runs of %u s each:\n\n", runs,
              packets_a_run / packets_per_second);
  std::printf("| loss |");
  for (const int round_trip_ms : round_trips_ms) std::printf(" %d ms |", round_trip_ms);
  std::printf("\n|---|");
  for ([[maybe_unused]] const int round_trip_ms : round_trips_ms) std::printf("--:|");
  std::printf("\n");

  targets rule;
  std::string misses;
  for (const double loss : losses) {
    std::printf("| %g %% |", loss * 100);
    for (const int round_trip_ms : round_trips_ms) {
      const std::optional<uint32_t> latency_ms = least_latency_ms(loss, round_trip_ms);
      if (latency_ms) {
        std::printf(" %u (%.1f) |", *latency_ms, static_cast<double>(*latency_ms) / round_trip_ms);
      } else {
        std::printf(" more than %u |", latencies_ms.back());
      }
      std::fflush(stdout);
      const std::optional<uint32_t> advised_ms = rule_of_thumb_ms(loss, round_trip_ms);
      if (!advised_ms) continue;
      const bool enough = latency_ms && *latency_ms <= *advised_ms;
      ++(enough ? rule.met : rule.missed);
      if (!enough) {
        std::array<char, 32> point{};
        std::snprintf(point.data(), point.size(), " %d ms at %g %%;", round_trip_ms, loss * 100);
        misses += point.data();
      }
    }
    std::printf("\n");
  }
  std::printf("\nThe README's rule of thumb gave enough latency at %d of %d points.%s\n", rule.met,
              rule.met + rule.missed, misses.empty() ? "" : (" Too little at" + misses).c_str());
  return rule;
}

// FEC has blocks of 50 packets, which last 50 ms, and 10 parity packets to each: 20 % more.
constexpr uint32_t fec_block_packets = 50;
constexpr uint32_t fec_block_ms = fec_block_packets * 1000 / packets_per_second;
constexpr int fec_parity_packets = 10;
constexpr int repair_round_trip_ms = 50;
constexpr uint32_t repair_runs = 5;  // of full-sized packets, which take longer

struct repair_case {
  const char* name;
  uint32_t latency_ms;
  bool arq = true;
  bool fec = false;
};

// Two latencies, since below 32 round trips the chain sends each request twice, the second a ninth of a round trip
// after the first.
constexpr repair_case repair_cases[] = {
    {"requests, latency 500 ms", 500},
    {"requests, latency 5000 ms", 5000},
    {"requests and FEC, latency 500 ms", 500, true, true},
    {"FEC alone, latency 500 ms", 500, false, true},
};

double percent_of(uint64_t part, uint64_t whole) {
  return 100 * static_cast<double>(part) / static_cast<double>(whole);
}

targets measure_repairs() {
  std::printf(
      "\nWhat repairs send, in per cent of the stream's bytes, headers included, at a round trip of %d ms, "
      "over %u runs of %u s each:\n\n",
      repair_round_trip_ms, repair_runs, packets_a_run / packets_per_second);
  std::printf("| loss | repairs | parity | resent | requests | all | requests a second | packets lost |\n");
  std::printf("|---|---|--:|--:|--:|--:|--:|--:|\n");
  for (const double loss : {0.05, 0.20}) {
    for (const repair_case& each : repair_cases) {
      link_traffic sum;
      uint64_t lost = 0;
      for (uint32_t run_number = 0; run_number < repair_runs; ++run_number) {
        stream_scenario run = scenario(loss, repair_round_trip_ms, each.latency_ms, run_number);
        run.payload_size = payload_size;
        run.receiver.arq = each.arq;
        if (each.fec) {
          run.receiver.fec_type = 'T';
          run.receiver.fec_wait_ms = fec_block_ms;
          run.block_packets = fec_block_packets;
          run.parity_packets = fec_parity_packets;
        }
        const simulated_stream stream(run);
        lost += lost_in(stream, run);
        const link_traffic& traffic = stream.traffic();
        sum.data_bytes += traffic.data_bytes;
        sum.parity_bytes += traffic.parity_bytes;
        sum.resent_bytes += traffic.resent_bytes;
        sum.request_bytes += traffic.request_bytes;
        sum.requests += traffic.requests;
      }
      const uint64_t all = sum.parity_bytes + sum.resent_bytes + sum.request_bytes;
      const double seconds = static_cast<double>(repair_runs * packets_a_run) / packets_per_second;
      std::printf("| %g %% | %s | %.1f | %.1f | %.2f | %.1f | %.0f | %llu |\n", loss * 100, each.name,
                  percent_of(sum.parity_bytes, sum.data_bytes), percent_of(sum.resent_bytes, sum.data_bytes),
                  percent_of(sum.request_bytes, sum.data_bytes), percent_of(all, sum.data_bytes),
                  static_cast<double>(sum.requests) / seconds, static_cast<unsigned long long>(lost));
      std::fflush(stdout);
    }
  }
  return {};
}

struct bench_case {
  std::string_view name;
  targets (*measure)();
};

constexpr bench_case all_cases[] = {{"latency", measure_latencies}, {"repairs", measure_repairs}};

}  // namespace
}  // namespace ulvo::bench

int main(int argc, char** argv) try {
  int missed = 0;
  using ulvo::bench::bench_case;
  for (const bench_case& each :
       ulvo::bench::chosen_cases<bench_case>(ulvo::bench::all_cases, {argv + 1, argv + argc})) {
    missed += each.measure().missed;
  }
  return missed == 0 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "FAILED: %s\n", error.what());
  return 2;
}
