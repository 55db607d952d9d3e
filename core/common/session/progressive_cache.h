// Where on-demand content is stored until it is read, and how the store's fill level steers the download.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace ulvo {

// The store lies in `memory` if that is given, else in `file`, else on the heap.
struct progressive_cache {
  std::shared_ptr<std::FILE> file;  // Open for reading and writing.
  std::int32_t size_bytes = 0;      // With 0 nothing is stored.
  bool dynamic = false;             // On the heap, allocate segment by segment.
  std::uint8_t* memory = nullptr;   // The caller's, of size_bytes; it must outlive the store.
};

struct speed_limit {
  double level = 0;   // The filled fraction of the store, from 0 to 1.
  double factor = 0;  // Of the normal download speed.
};

// An empty list leaves the store's own in force.
struct speed_limits {
  std::vector<speed_limit> filling;
  std::vector<speed_limit> drying;
};

}  // namespace ulvo
