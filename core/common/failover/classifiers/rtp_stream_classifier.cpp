/*
 * Judges each datagram by itself, with nothing kept from those before but the state, so one with
 * RTP brings detection back right after a refusal.
 */
#include "failover/classifiers/rtp_stream_classifier.h"

#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "ts/packet/ts_header.h"
#include "wire/rtp_header.h"

namespace ulvo {

ULVO_HOT bool rtp_stream_classifier::read_buffer(saved_buffer& record) {
  const byte_view datagram = record.raw_data.bytes();
  const bool too_small = datagram.size() < ts_packet_size;
  // The size is tested first, so a datagram shorter than one packet is refused without its header
  // being looked at.
  if (too_small || rtp_ts_payload_offset(datagram) == 0) return refuse(too_small);
  record.marks[classifier_type()] = rtp_mark(rtp_get_timestamp(datagram), rtp_get_seq(datagram));
  set_state(detection_state::detected);
  return true;
}

bool rtp_stream_classifier::refuse(bool too_small) {
  set_state(detection_state::incompatible);
  // The state changes on each refusal, but the text is built only while debug logging is on.
  if (log_is_debug(log_module::failover)) log_refusal(too_small);
  return false;
}

void rtp_stream_classifier::log_refusal(bool too_small) const {
  ULVO_LOG_DEBUG(log_module::failover) << "rtp_stream_classifier::read_buffer - "
                                       << (too_small ? "buffer too small" : "buffer does not contain RTP packet")
                                       << ", stream marked as incompatible. id=" << component_id();
}

}  // namespace ulvo
