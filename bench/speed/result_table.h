// Prints the results as a Markdown table, a row as each trial ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "speed/trial.h"

namespace ulvo::bench {

struct target {
  std::string text;
  std::function<bool(const trial_result&)> is_met;
};

class result_table {
 public:
  result_table();

  // Runs a trial and prints its row.
  trial_result add(const std::string& name, const contender& who, const trial_settings& settings,
                   const std::vector<target>& targets = {});

  int targets_met() const { return met_; }
  int targets_missed() const { return missed_; }

 private:
  int met_ = 0;
  int missed_ = 0;
};

}  // namespace ulvo::bench
