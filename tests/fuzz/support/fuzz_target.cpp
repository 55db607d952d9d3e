/*
 * Connects the fuzzing engine's entry point to the target's own run, and turns a broken rule or a
 * poisoned byte into an abort, which the engine records with its input.
 */
#include "fuzz/support/fuzz_target.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <iostream>

namespace ulvo::fuzz {

void require(bool holds, std::string_view rule) {
  if (holds) return;
  std::cerr << "Broken rule: " << rule << '\n';
  std::abort();
}

void touch(byte_view bytes) {
  require(__asan_region_is_poisoned(const_cast<std::uint8_t*>(bytes.data()), bytes.size()) == nullptr,
          "a result lies in memory that may be read");
}

}  // namespace ulvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ulvo::fuzz::run({data, size});
  return 0;
}
