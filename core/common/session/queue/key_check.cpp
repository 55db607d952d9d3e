#include "session/queue/key_check.h"

#include "ts/compression/ts_compressor.h"
#include "ts/packet/plain_stream.h"

namespace ulvo {

bool key_check::fits(const packet_decoder::result& decoded, std::size_t flags_size, bool compressed) {
  if (!decoded.packet || !is_sound_transport_stream(decoded.packet.bytes().subspan(flags_size))) return false;
  if (!compressed) return true;
  const std::size_t headroom = decoded.deciphered.offset() + flags_size;
  return ts_compressor::is_whole_segments(decoded.deciphered.bytes().subspan(flags_size), headroom);
}

bool key_check::fits_file_segment(const packet_decoder::result& decoded, std::size_t flags_size) {
  return decoded.packet && is_sound_transport_stream_slice(decoded.packet.bytes().subspan(flags_size));
}

key_check::verdict key_check::judge(bool fitting, std::int64_t now_ms) {
  if (!is_pending()) return verdict_;
  if (judged_++ == 0) first_judged_ms_ = now_ms;
  if (fitting) ++fitting_;
  if (fitting_ >= fitting_packets) {
    verdict_ = verdict::fits;
  } else if (judged_ >= judged_packets) {
    verdict_ = verdict::does_not_fit;
  }
  return verdict_;
}

bool key_check::is_overdue(std::int64_t now_ms) const {
  return is_pending() && judged_ > 0 && now_ms - first_judged_ms_ >= max_wait_ms;
}

key_check::verdict key_check::decide_now() {
  if (is_pending() && judged_ > 0) {
    verdict_ = fitting_ > 0 && 2 * fitting_ >= judged_ ? verdict::fits : verdict::does_not_fit;
  }
  return verdict_;
}

}  // namespace ulvo
