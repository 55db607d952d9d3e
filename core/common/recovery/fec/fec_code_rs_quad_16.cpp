/*
 * Computes each wanted packet as a sum of the known packets, each multiplied by its interpolation
 * coefficient, in 16-bit symbols. The coefficients object is built from the known positions alone
 * and so serves all outputs.
 */
#include "recovery/fec/fec_code_rs_quad_16.h"

#include <algorithm>
#include <vector>

#include "recovery/fec/reed_solomon_16.h"

namespace ulvo {

int fec_code_rs_quad_16::max_positions() const { return reed_solomon_16::positions; }

void fec_code_rs_quad_16::interpolate(std::span<const fec_region> regions, std::span<const int> known,
                                      std::span<const int> wanted) const {
  const reed_solomon_16::coefficients coefficients(known);
  std::vector<uint16_t> sum;
  for (size_t output = 0; output < wanted.size(); ++output) {
    for (const fec_region& region : regions) {
      sum.assign(region.size / symbol_size(), 0);
      for (size_t slot = 0; slot < known.size(); ++slot) {
        reed_solomon_16::mul_add(coefficients.exponent(wanted[output], known[slot]), region.sources[slot], sum);
      }
      uint8_t* symbols = region.outputs[output];
      reed_solomon_16::to_log(sum, symbols);
      // An odd region size leaves one byte outside the symbols: of 5 bytes, 4 are coded and the
      // last becomes zero.
      std::fill(symbols + coded_size(region.size), symbols + region.size, uint8_t{0});
    }
  }
}

}  // namespace ulvo
