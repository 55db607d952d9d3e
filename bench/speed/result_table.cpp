/*
 * Prints the table's head on construction and then, for each trial added, runs it, judges its
 * targets and prints a row. The result is also returned, so that a caller can derive the targets
 * of later trials from it, and the running tally of targets decides the program's exit status.
 */
#include "speed/result_table.h"

#include <cinttypes>
#include <cstdio>

namespace ulvo::bench {

result_table::result_table() {
  std::puts("| case | receiver | Mbit/s | CPU % | peak MB | packets lost | delay ms, median / 99 % | targets |");
  std::puts("|---|---|--:|--:|--:|--:|--:|---|");
  // Text left in the buffer would be copied into the processes that the next trial forks, and
  // could come out twice.
  std::fflush(stdout);
}

trial_result result_table::add(const std::string& name, const contender& who, const trial_settings& settings,
                               const std::vector<target>& targets) {
  const trial_result result = run_trial(who, settings);

  std::string verdicts;
  for (const target& each : targets) {
    const bool met = each.is_met(result);
    ++(met ? met_ : missed_);
    verdicts += (verdicts.empty() ? "" : "; ") + each.text + (met ? ": met" : ": **missed**");
  }

  std::printf("| %s | %s | %.0f | %.1f | %.1f | %" PRIu64, name.c_str(), who.name, result.megabits_per_second,
              result.cpu_percent, result.peak_mb, result.lost);
  if (result.lost != 0) std::printf(" (%.3f %%)", result.lost_percent);
  std::printf(" | %.0f / %.0f | %s |\n", result.median_delay_ms, result.p99_delay_ms, verdicts.c_str());
  std::fflush(stdout);
  return result;
}

}  // namespace ulvo::bench
