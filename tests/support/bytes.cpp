/*
 * Makes byte strings from hexadecimal digits, text or a seeded generator, compares them, and feeds
 * damaged copies to a parser. The random numbers come from generators with fixed seeds, so a
 * failing input comes back on the next run.
 */
#include "support/bytes.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>
#include <string>

namespace ulvo::testing {

byte_vector from_hex(std::string_view digits) {
  std::string packed(digits);
  std::erase_if(packed, [](unsigned char c) { return std::isspace(c); });
  if (packed.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits");
  byte_vector bytes(packed.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::stoi(packed.substr(2 * i, 2), nullptr, 16);
  return bytes;
}

byte_vector bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

byte_vector seeded_bytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  byte_vector bytes(count);
  // Keeps the low eight bits of each number. With one seed, a shorter string is the beginning of a
  // longer one.
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

::testing::AssertionResult same_bytes(byte_view actual, byte_view expected) {
  if (std::equal(actual.data(), actual.data() + actual.size(), expected.data(), expected.data() + expected.size())) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                       << "; they part at byte "
                                       << std::ranges::mismatch(actual, expected).in1 - actual.begin();
}

void for_each_damaged(byte_view valid, int mutations, const std::function<void(byte_view)>& parse) {
  // Runs from the empty string to one byte short of the whole; the undamaged input itself is not
  // among them. The copy dies after the call, so `parse` must not keep the view.
  for (std::size_t size = 0; size < valid.size(); ++size) parse(byte_vector(valid.begin(), valid.begin() + size));

  std::mt19937 random(valid.size());
  for (int round = 0; round < mutations && !valid.empty(); ++round) {
    byte_vector damaged(valid.begin(), valid.end());
    // One to four changes. Two may hit the same byte, or write the value already there, so a copy
    // can come out unchanged.
    for (auto changes = 1 + random() % 4; changes > 0; --changes) {
      // 0xFF is what inflates a length or a count most.
      damaged[random() % damaged.size()] = random() % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(random());
    }
    parse(damaged);
  }
}

}  // namespace ulvo::testing
