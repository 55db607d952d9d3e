// Making, damaging and comparing the byte strings that tests work with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "wire/byte_reader.h"

namespace ulvo::testing {

using byte_vector = std::vector<std::uint8_t>;

// White space between the digits is ignored.
byte_vector from_hex(std::string_view digits);
byte_vector bytes_of(std::string_view text);
byte_vector seeded_bytes(std::size_t count, std::uint32_t seed = 1);

// Reports the sizes and the first difference, not megabytes of stream.
::testing::AssertionResult same_bytes(byte_view actual, byte_view expected);

// Hands `parse` every truncation of `valid`, then `mutations` copies with a few bytes changed. Each lies in a heap
// block of exactly its size, so that AddressSanitizer sees a read past the end.
void for_each_damaged(byte_view valid, int mutations, const std::function<void(byte_view)>& parse);

}  // namespace ulvo::testing
