// The cases that scripts/bench measures, and their targets. docs/performance.md explains them.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "speed/result_table.h"
#include "support/chosen_cases.h"
#include "ulvo.h"

namespace ulvo::bench {
namespace {

using namespace std::chrono_literals;

target cpu_at_most(std::string text, double limit) {
  return {std::move(text), [limit](const trial_result& result) { return result.cpu_percent <= limit; }};
}

// It says nothing unless the sender kept up its rate.
target nothing_lost(const trial_settings& settings) {
  const double lowest_rate = 0.97 * static_cast<double>(settings.megabits_per_second * settings.receivers);
  return {"nothing lost", [lowest_rate](const trial_result& result) {
            return result.lost == 0 && result.megabits_per_second >= lowest_rate;
          }};
}

void measure_cost(result_table& table) {
  const char* name = "100 Mbit/s";
  const trial_settings trial{.megabits_per_second = 100};
  const trial_result floor = table.add(name, bare_socket, trial);
  const trial_result srt = table.add(name, libsrt, trial);
  const trial_result rist = table.add(name, librist, trial);
  const trial_result plain =
      table.add(name, ulvo_native, trial,
                {cpu_at_most("CPU below libsrt's", srt.cpu_percent),
                 cpu_at_most("at most twice the bare socket's", 2 * floor.cpu_percent),
                 {"at most 25 MB", [](const trial_result& ours) { return ours.peak_mb <= 25; }}});
  table.add(name, ulvo_native_aes, trial, {cpu_at_most("CPU at most 1.15 times plain", 1.15 * plain.cpu_percent)});
  table.add(name, ulvo_rist_accept, trial, {cpu_at_most("CPU at most half of librist's", rist.cpu_percent / 2)});
}

// The RIST accept of the cost case alone, to compare two builds by running them in turn.
void measure_rist_accept(result_table& table) {
  table.add("100 Mbit/s", ulvo_rist_accept, {.megabits_per_second = 100});
}

void measure_top_rate(result_table& table) {
  const trial_settings trial{.megabits_per_second = 300};
  table.add("300 Mbit/s", ulvo_native, trial, {nothing_lost(trial)});
}

trial_settings bad_link(double loss) {
  return {.megabits_per_second = 20, .length = 12s, .round_trip = 50ms, .loss = loss};
}

void measure_heavy_loss(result_table& table) {
  const char* name = "20 Mbit/s, 50 ms, 20 % loss";
  const trial_settings trial = bad_link(0.2);
  const std::chrono::duration<double, std::milli> longest_delay = trial.latency + trial.round_trip / 2 + 15ms;
  table.add(name, libsrt, trial);
  table.add(name, librist, trial);
  table.add(name, ulvo_native, trial,
            {nothing_lost(trial), {"99 % within 15 ms of latency plus transit", [&](const trial_result& ours) {
                                     return ours.p99_delay_ms <= longest_delay.count();
                                   }}});
}

void measure_extreme_loss(result_table& table) {
  const char* name = "20 Mbit/s, 50 ms, 30 % loss";
  const trial_settings trial = bad_link(0.3);
  const trial_result srt = table.add(name, libsrt, trial);
  table.add(name, librist, trial);
  table.add(name, ulvo_native, trial,
            {{"no more lost than libsrt", [&](const trial_result& ours) { return ours.lost <= srt.lost; }}});
}

void measure_many_handles(result_table& table) {
  const trial_result one = table.add("1 handle, 10 Mbit/s", ulvo_native, {.megabits_per_second = 10});
  const trial_settings trial{.megabits_per_second = 10, .receivers = 32};
  const double limit = one.cpu_percent * static_cast<double>(trial.receivers);
  table.add("32 handles, 10 Mbit/s each", ulvo_native, trial,
            {nothing_lost(trial), cpu_at_most("CPU per handle no higher than with one", limit)});
}

// The stretch is more than 65,536 packets long, so it holds a wrap wherever the sender starts.
void measure_sequence_wrap(result_table& table) {
  const trial_settings trial{.megabits_per_second = 50, .length = 14s, .round_trip = 10ms, .loss = 0.01};
  table.add("50 Mbit/s, 10 ms, 1 % loss, across a sequence wrap", ulvo_rist_accept, trial, {nothing_lost(trial)});
}

// The player's default latency, 5000 ms, holds ten times the stream that the other cases do. What the longer latency
// adds is the pool's buffers for the packets it holds: the sender announces a quarter more than its rate, the pool
// keeps a quarter more than that, and a buffer takes a whole datagram.
void measure_memory(result_table& table) {
  constexpr std::chrono::milliseconds longest = 5000ms;
  constexpr double bytes_per_megabit = 1e6 / 8;
  constexpr double bytes_per_mb = 1 << 20;  // as the peak is given
  for (const std::uint64_t megabits_per_second : {4, 20}) {
    const std::string rate = std::to_string(megabits_per_second) + " Mbit/s";
    const trial_settings shorter{.megabits_per_second = megabits_per_second};
    const trial_result usual = table.add(rate + ", latency 500 ms", ulvo_native, shorter);

    const std::chrono::duration<double> more_held = longest - shorter.latency;
    const double megabytes_held =
        more_held.count() * static_cast<double>(megabits_per_second) * bytes_per_megabit / bytes_per_mb;
    trial_settings trial = shorter;
    trial.latency = longest;
    table.add(rate + ", latency 5000 ms", ulvo_native, trial,
              {{"the stream held beyond 500 ms takes at most twice its bytes",
                [&](const trial_result& result) { return result.peak_mb - usual.peak_mb <= 2 * megabytes_held; }}});
    trial.round_trip = 50ms;
    trial.loss = 0.2;
    table.add(rate + ", latency 5000 ms, 50 ms, 20 % loss", ulvo_native, trial);
  }
}

// The least latencies that `link_bench latency` finds at a round trip of 50 ms, through the whole receiver. At 30 %
// loss a stream lives on its reserve of requests for a while before a latency too short shows, so the trials are
// long.
void measure_least_latency(result_table& table) {
  struct point {
    double loss;
    std::chrono::milliseconds latency;
  };
  for (const point each : {point{0.01, 80ms}, {0.05, 200ms}, {0.1, 250ms}, {0.2, 400ms}, {0.3, 1600ms}}) {
    const trial_settings trial{
        .megabits_per_second = 10, .length = 30s, .round_trip = 50ms, .loss = each.loss, .latency = each.latency};
    table.add("10 Mbit/s, 50 ms, " + std::to_string(static_cast<int>(each.loss * 100)) + " % loss, latency " +
                  std::to_string(each.latency.count()) + " ms",
              ulvo_native, trial, {nothing_lost(trial)});
  }
}

struct bench_case {
  std::string_view name;
  void (*measure)(result_table& table);
};

constexpr bench_case all_cases[] = {
    {"cost", measure_cost},           {"rate", measure_top_rate},        {"loss20", measure_heavy_loss},
    {"loss30", measure_extreme_loss}, {"handles", measure_many_handles}, {"wrap", measure_sequence_wrap},
    {"least", measure_least_latency}, {"memory", measure_memory},        {"rist", measure_rist_accept},
};

}  // namespace
}  // namespace ulvo::bench

int main(int argc, char** argv) try {
  const auto cases =
      ulvo::bench::chosen_cases<ulvo::bench::bench_case>(ulvo::bench::all_cases, {argv + 1, argv + argc});
  ulvo_init();
  ulvo::bench::result_table table;
  for (const auto& each : cases) each.measure(table);
  ulvo_destroy();
  std::printf("\nTargets: %d met, %d missed.\n", table.targets_met(), table.targets_missed());
  return table.targets_missed() == 0 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "FAILED: %s\n", error.what());
  return 2;
}
