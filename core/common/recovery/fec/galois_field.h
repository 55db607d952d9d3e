// Logarithm and antilogarithm tables of a binary field whose generator is alpha = 2.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace ulvo {

template <typename Element, uint32_t Polynomial>
class galois_field {
 public:
  // The number of non-zero elements, and so the modulus of exponents.
  static constexpr uint32_t order = std::numeric_limits<Element>::max();

  static const galois_field& instance() {
    static const galois_field field;
    return field;
  }

  // alpha^exponent for exponents up to twice the order, so a sum of two logarithms needs no reduction.
  Element exp(uint32_t exponent) const { return exp_[exponent]; }

  // In 1..order: the logarithm of 1 is written as the order, which leaves 0 free to stand for 0.
  Element log(uint32_t element) const { return log_[element]; }

 private:
  galois_field() {
    uint32_t power = 1;
    for (uint32_t exponent = 0; exponent <= order; ++exponent) {
      exp_[exponent] = exp_[exponent + order] = static_cast<Element>(power);
      log_[power] = static_cast<Element>(exponent);
      power <<= 1;
      if (power > order) power ^= Polynomial;
    }
  }

  std::array<Element, 2 * order + 1> exp_{};
  std::array<Element, order + 1> log_{};
};

using gf8 = galois_field<uint8_t, 0x11D>;      // x^8 + x^4 + x^3 + x^2 + 1
using gf16 = galois_field<uint16_t, 0x1100B>;  // x^16 + x^12 + x^3 + x + 1

}  // namespace ulvo
