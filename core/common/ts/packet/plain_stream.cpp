/*
 * Turns down a payload shorter than one packet, then skips any RTP header and tests the rest for
 * packet alignment.
 */
#include "ts/packet/plain_stream.h"

#include "ts/packet/ts_header.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

byte_view after_rtp_header(byte_view payload) { return payload.subspan(rtp_ts_payload_offset(payload)); }

}  // namespace

bool is_plain_transport_stream(byte_view payload) {
  return payload.size() >= ts_packet_size && ts_is_packet_aligned(after_rtp_header(payload));
}

}  // namespace ulvo
