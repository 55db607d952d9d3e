#include "recovery/fec/fec_code_rs_quarn.h"

#include <algorithm>
#include <array>

#include "recovery/fec/galois_field.h"

namespace ulvo {
namespace {

constexpr size_t field_size = gf8::order + 1;
using product_row = std::array<uint8_t, field_size>;

// Row e maps a symbol to alpha^e times that symbol.
struct product_table {
  product_table() {
    const gf8& field = gf8::instance();
    for (uint32_t exponent = 0; exponent < gf8::order; ++exponent) {
      for (uint32_t symbol = 1; symbol < field_size; ++symbol) {
        rows[exponent][symbol] = field.exp(exponent + field.log(symbol));
      }
    }
  }

  std::array<product_row, gf8::order> rows{};
};

void gf8_mul_add(uint32_t exponent, const uint8_t* source, size_t size, uint8_t* sum) {
  static const product_table products;
  const uint8_t* times = products.rows[exponent].data();
  for (size_t i = 0; i < size; ++i) sum[i] ^= times[source[i]];
}

uint32_t point(int position) { return position == 0 ? 0 : gf8::instance().exp(static_cast<uint32_t>(position - 1)); }

// 0 when both positions are the same, so that such a factor drops out of a product.
uint32_t log_distance(int a, int b) { return gf8::instance().log(point(a) ^ point(b)); }

// The logarithm of the product of the distances from `position` to the other known positions.
uint32_t log_product(int position, std::span<const int> known) {
  uint32_t sum = 0;
  for (const int other : known) sum += log_distance(position, other);
  return sum % gf8::order;
}

}  // namespace

// Lagrange's formula gives the same coefficients as inverting the decoding matrix, in k^2 steps, not k^3.
void fec_code_rs_quarn::interpolate(std::span<const fec_region> regions, std::span<const int> known,
                                    std::span<const int> wanted) const {
  std::array<uint32_t, positions> denominators{};
  for (size_t slot = 0; slot < known.size(); ++slot) denominators[slot] = log_product(known[slot], known);

  for (size_t output = 0; output < wanted.size(); ++output) {
    const uint32_t numerator = log_product(wanted[output], known) + 2 * gf8::order;
    for (const fec_region& region : regions) std::fill_n(region.outputs[output], region.size, uint8_t{0});
    for (size_t slot = 0; slot < known.size(); ++slot) {
      const uint32_t exponent =
          (numerator - log_distance(wanted[output], known[slot]) - denominators[slot]) % gf8::order;
      for (const fec_region& region : regions) {
        gf8_mul_add(exponent, region.sources[slot], region.size, region.outputs[output]);
      }
    }
  }
}

}  // namespace ulvo
