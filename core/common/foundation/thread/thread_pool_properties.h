// How many threads a pool has and on which processors they run.
#pragma once

#include <bitset>
#include <cstddef>
#include <string_view>

namespace ulvo {

// Bit n is processor n.
using processor_set = std::bitset<128>;

struct thread_pool_properties {
  std::size_t size = 0;
  // Empty leaves the choice to the system. Only processors 0 to 7 can be chosen.
  processor_set processors{};
  // Gives each thread one processor of the set, in turn, rather than the whole set.
  bool distribute = false;

  processor_set mask_for(std::size_t thread_index) const;

  // False, with the affinity unchanged, when the set is out of range or the system refuses it.
  bool set_this_thread_affinity(std::size_t thread_index, std::string_view label) const;
};

}  // namespace ulvo
