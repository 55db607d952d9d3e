#include "allocation_watch.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {
constinit thread_local std::uint64_t allocations = 0;
}

// The standard library's array and nothrow forms call these.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(std::max<std::size_t>(size, 1))) return block;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }

[[gnu::noinline]] void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }

namespace ulvo::bench {

std::uint64_t allocation_count() { return allocations; }

expect_no_allocations::~expect_no_allocations() {
  const std::uint64_t made = allocation_count() - count_before_;
  state_.counters["allocations"] = static_cast<double>(made);
  if (made != 0) state_.SkipWithError("the loop allocated");
}

}  // namespace ulvo::bench
