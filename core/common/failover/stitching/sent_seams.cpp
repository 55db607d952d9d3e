#include "failover/stitching/sent_seams.h"

#include <algorithm>

#include "failover/packets/stream_continuity.h"

namespace ulvo {

bool alone_goes_on_from(byte_view last_sent, byte_view first, byte_view other) {
  return !last_sent.empty() && continues_stream(last_sent, first) == true && !std::ranges::equal(last_sent, other) &&
         continues_stream(last_sent, other) == false && !fits_between(last_sent, other, first);
}

}  // namespace ulvo
