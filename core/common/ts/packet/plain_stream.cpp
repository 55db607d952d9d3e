#include "ts/packet/plain_stream.h"

#include <algorithm>

#include "ts/packet/ts_header.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

byte_view after_rtp_header(byte_view payload) { return payload.subspan(rtp_ts_payload_offset(payload)); }

bool has_sound_header(const std::uint8_t* packet) {
  if (ts_get_transport_error(packet) || ts_get_adaptation_field_control(packet) == 0) return false;
  // A packet with a payload keeps at least one byte for it.
  const std::size_t end = ts_has_payload(packet) ? ts_packet_size - 1 : ts_packet_size;
  return ts_payload_offset(packet) <= end;
}

}  // namespace

bool is_plain_transport_stream(byte_view payload) {
  return payload.size() >= ts_packet_size && ts_is_packet_aligned(after_rtp_header(payload));
}

bool is_sound_transport_stream(byte_view payload) {
  return is_plain_transport_stream(payload) &&
         std::ranges::all_of(ts_packets(after_rtp_header(payload)), has_sound_header);
}

bool is_sound_transport_stream_slice(byte_view bytes) {
  for (std::size_t phase = 0; phase < ts_packet_size && bytes.size() - phase >= ts_packet_size; ++phase) {
    const byte_view from_phase = bytes.subspan(phase);
    const byte_view whole = from_phase.first(from_phase.size() / ts_packet_size * ts_packet_size);
    if (ts_is_packet_aligned(whole) && std::ranges::all_of(ts_packets(whole), has_sound_header)) return true;
  }
  return false;
}

}  // namespace ulvo
