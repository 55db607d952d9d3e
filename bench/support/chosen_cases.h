// The cases of a bench program that its command line names, or all of them if it names none.
#pragma once

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo::bench {

// `Case` has a member `name`. Throws for a name that no case has.
template <typename Case>
std::vector<Case> chosen_cases(std::span<const Case> all, std::span<char*> names) {
  if (names.empty()) return {all.begin(), all.end()};
  std::vector<Case> chosen;
  for (const std::string_view name : names) {
    const auto found = std::ranges::find(all, name, &Case::name);
    if (found == all.end()) throw std::invalid_argument("there is no case " + std::string(name));
    chosen.push_back(*found);
  }
  return chosen;
}

}  // namespace ulvo::bench
