/*
 * Replaces the global operator new and delete with ones that tally around malloc and free. Each
 * thread counts its own calls, which expect_no_allocations compares between its start and end,
 * while the bytes in use and their peak are atomics shared by all threads. Sizes come from
 * malloc_usable_size, so a delete subtracts what the new added even when it is told no size.
 */
#include "allocation_watch.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constinit thread_local std::uint64_t allocations = 0;
constinit std::atomic<std::int64_t> in_use{0};
constinit std::atomic<std::int64_t> peak{0};

void count_in(void* block) {
  const auto now = in_use.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed) +
                   static_cast<std::int64_t>(malloc_usable_size(block));
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread's
  // peak is at least as high.
  for (std::int64_t seen = peak.load(std::memory_order_relaxed);
       now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed);) {
  }
}

void count_out(void* block) {
  if (block != nullptr)
    in_use.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

}  // namespace

// The standard library's array and nothrow forms call these.
void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would pass for a failure here.
  if (void* block = std::malloc(std::max<std::size_t>(size, 1))) {
    count_in(block);
    return block;
  }
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
  // Counted before the free, since a freed block can no longer be asked its size.
  count_out(block);
  std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t /*size*/) noexcept {
  count_out(block);
  std::free(block);
}

namespace ulvo::bench {

std::uint64_t allocation_count() { return allocations; }

std::int64_t heap_bytes_in_use() { return in_use.load(std::memory_order_relaxed); }
std::int64_t peak_heap_bytes() { return peak.load(std::memory_order_relaxed); }
void reset_peak_heap_bytes() { peak.store(in_use.load(std::memory_order_relaxed), std::memory_order_relaxed); }

expect_no_allocations::~expect_no_allocations() {
  // Taken first, because adding an entry to the counters may itself allocate.
  const std::uint64_t made = allocation_count() - count_before_;
  state_.counters["allocations"] = static_cast<double>(made);
  if (made != 0) state_.SkipWithError("the loop allocated");
}

}  // namespace ulvo::bench
