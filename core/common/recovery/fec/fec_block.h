// One block of consecutive data packets, and the parity packets received for it.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/fec/fec_header.h"

namespace ulvo {

struct fec_block_t {
  fec_header header;                     // of the first parity packet to arrive
  int32_t needed = 0;                    // data packets still missing
  bool settled = false;                  // a repair was tried, or the block was refused; it is never tried again
  std::map<uint8_t, buffer_ptr> parity;  // by index, all of one size

  int32_t received() const { return static_cast<int32_t>(parity.size()); }
};

// What a request pass needs to know of a block that lacks data packets.
struct fec_block_status {
  uint32_t first = 0;
  uint32_t last = 0;
  uint16_t number = 0;
  int32_t received = 0;     // parity packets; while 0, the range is only that of the data seen so far
  int32_t fec_missing = 0;  // how many more packets, data or parity, a repair needs
  bool decodable = false;
};

}  // namespace ulvo
