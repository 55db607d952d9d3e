// The arithmetic of the 16-bit erasure code: Lagrange interpolation over GF(2^16), where a position's
// point is the position number itself, so that the distance between two positions is their XOR.
//
// Symbols are little-endian 16-bit words in LOG form, in data and parity alike: 0 stands for 0 and any
// other v for alpha^v. A code over plain symbols would decode its own parity, but not a sender's.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ulvo::reed_solomon_16 {

inline constexpr int position_bits = 12;
inline constexpr int positions = 1 << position_bits;

// The Lagrange coefficients of one set of known positions.
class coefficients {
 public:
  explicit coefficients(std::span<const int> known) { compute_log_products(known); }

  // The power of alpha by which the packet at `known` contributes to the packet at `wanted`.
  uint32_t exponent(int wanted, int known) const;

 private:
  void compute_log_products(std::span<const int> known);

  // For every position, the logarithm of the product of its distances to the other known positions.
  std::array<uint16_t, positions> log_products_{};
};

// sum += alpha^exponent * source. `sum` holds plain field elements; `source` as many symbols.
void mul_add(uint32_t exponent, const uint8_t* source, std::span<uint16_t> sum);

// Writes plain field elements as symbols.
void to_log(std::span<const uint16_t> elements, uint8_t* symbols);

}  // namespace ulvo::reed_solomon_16
