// The 16-bit code of 'T' parity packets: GF(2^16), two bytes a symbol, at most 4096 packets a block.
#pragma once

#include "recovery/fec/fec_code.h"

namespace ulvo {

class fec_code_rs_quad_16 final : public fec_code {
 private:
  size_t symbol_size() const override { return sizeof(uint16_t); }
  int max_positions() const override;
  // A parity index may exceed the 7-bit parity count of its header, and decoding does not depend on n.
  int position_limit(int /*n*/) const override { return max_positions(); }
  void interpolate(std::span<const fec_region> regions, std::span<const int> known,
                   std::span<const int> wanted) const override;
};

}  // namespace ulvo
