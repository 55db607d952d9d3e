// Decides, during one request pass, which lost packets are left to FEC. Of a block that lacks n parity
// packets only n data packets are requested: with those, the others can be rebuilt.
#pragma once

#include <cstdint>
#include <span>

#include "recovery/fec/fec_block.h"

namespace ulvo {

class fec_arbiter {
 public:
  enum class verdict {
    request,
    wait,       // parity may still be on its way
    covered,    // other requests of this pass will make the block decodable
    decodable,  // the request is not needed at all
  };

  // `blocks` are in stream order, and are used up. No request waits for parity longer than `patience_ms`.
  fec_arbiter(std::span<fec_block_status> blocks, uint32_t patience_ms) : blocks_(blocks), patience_ms_(patience_ms) {}

  // Entries come in stream order. `waited_ms` counts from the entry's first pass.
  verdict judge(uint32_t sequence, int64_t waited_ms);

  // The block that the last verdict was about; only after `covered` or `decodable`.
  const fec_block_status& block() const { return blocks_.front(); }

 private:
  fec_block_status* block_covering(uint32_t sequence);

  std::span<fec_block_status> blocks_;
  uint32_t patience_ms_;
};

}  // namespace ulvo
