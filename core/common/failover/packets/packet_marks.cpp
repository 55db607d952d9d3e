/*
 * Makes RTP marks and relates marks of either method on clocks that wrap, taking the shorter way
 * round. marks_earlier leaves the order to the first method that separates two packets.
 */
#include "failover/packets/packet_marks.h"

#include <algorithm>
#include <ostream>

#include "foundation/code_layout.h"

namespace ulvo {
namespace {

// The modulus is the same place as 0, and does not read as unclassified.
packet_mark never_zero(packet_mark mark, packet_mark modulus) { return mark == unclassified_mark ? modulus : mark; }

}  // namespace

packet_mark rtp_mark(std::uint32_t timestamp, std::uint16_t sequence) {
  // Time stamp 0 with sequence 0 gives 1 << 48; its time stamp part, cut to 32 bits when compared,
  // is 0 again.
  return never_zero(packet_mark{timestamp} << rtp_sequence_bits | sequence, rtp_mark_modulus);
}

ULVO_HOT std::int64_t stream_ms_between(classification_method method, packet_mark from, packet_mark to) {
  if (method == classification_method::rtp) {
    // The signed 32-bit cast carries the difference over a wrap: from 0xFFFFFFA6 to 0 is 90 ticks,
    // not a huge step back.
    const auto ticks = static_cast<std::int32_t>((to >> rtp_sequence_bits) - (from >> rtp_sequence_bits));
    return ticks / ticks_90khz_per_ms;
  }
  const packet_mark ahead = ts_mark_distance(from, to);
  return ahead < ts_mark_modulus / 2 ? static_cast<std::int64_t>(ahead / marks_per_ms)
                                     : -static_cast<std::int64_t>((ts_mark_modulus - ahead) / marks_per_ms);
}

ULVO_HOT bool marks_earlier(const packet_marks& a, const packet_marks& b) {
  for (const classification_method method : classifying_methods) {
    if (a.is_classified_by(method) && b.is_classified_by(method) && a[method] != b[method]) {
      return mark_earlier(method, a[method], b[method]);
    }
  }
  // Also the answer where no method classified both, so false both ways does not mean the same
  // place.
  return false;
}

std::ostream& operator<<(std::ostream& out, const packet_marks& marks) {
  using enum classification_method;
  return out << marks[none] << " | " << marks[rtp] << " | " << marks[ts_content];
}

}  // namespace ulvo
