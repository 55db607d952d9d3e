// Shows that a benchmark's loop allocates nothing, and how much the heap holds.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace ulvo::bench {

// Calls of operator new by this thread so far.
std::uint64_t allocation_count();

// What operator new has handed out and not had back, by all threads, and the most of it since the last reset.
std::int64_t heap_bytes_in_use();
std::int64_t peak_heap_bytes();
void reset_peak_heap_bytes();

// Make one just before the loop. It reports "allocations" and fails the benchmark unless that is 0.
class expect_no_allocations {
 public:
  explicit expect_no_allocations(benchmark::State& state) : state_(state) {}
  ~expect_no_allocations();
  expect_no_allocations(const expect_no_allocations&) = delete;
  expect_no_allocations& operator=(const expect_no_allocations&) = delete;

 private:
  benchmark::State& state_;
  std::uint64_t count_before_ = allocation_count();
};

}  // namespace ulvo::bench
