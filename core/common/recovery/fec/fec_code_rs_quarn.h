// The 8-bit code of 'U' parity packets: GF(2^8), one symbol a byte, at most 256 packets a block.
// Position 0 is the point 0 and position p the point alpha^(p-1), which makes it the systematic
// Vandermonde code.
#pragma once

#include "recovery/fec/fec_code.h"

namespace ulvo {

class fec_code_rs_quarn final : public fec_code {
 public:
  static constexpr int positions = 256;

 private:
  size_t symbol_size() const override { return 1; }
  int max_positions() const override { return positions; }
  int position_limit(int n) const override { return n; }
  void interpolate(std::span<const fec_region> regions, std::span<const int> known,
                   std::span<const int> wanted) const override;
};

}  // namespace ulvo
