/*
 * Gives recovery_filter its packet format: the base decides what to hold, release and ask for, and
 * these overrides read, rewrite and encode the packets. An arriving packet's payload type is
 * mapped to a packet_kind, and a packet prepared for release gets one uniform type back. Requests
 * go through the single builder_, so a request packet has to be begun before it is flushed.
 */
#include "recovery/ulvo_recovery_filter.h"

#include "foundation/log/log.h"
#include "recovery/arq/native_request.h"
#include "recovery/fec/receiver_fec.h"

namespace ulvo {
namespace {

std::unique_ptr<sequencer_interface> make_sequencer(const recovery_settings& settings) {
  // Progressive is tested first, so it gets 25 bits even if high_bitrate is set too. The width
  // decides where numbers wrap: with 16 bits, 65535 is followed by 0.
  if (settings.progressive) return std::make_unique<sequencer<ProgressiveHeader, 25>>();
  if (settings.high_bitrate) return std::make_unique<sequencer<LiveHeader, 20>>();
  return std::make_unique<sequencer<LiveHeader, 16>>();
}

packet_type released_type_for(const recovery_settings& settings) {
  if (settings.progressive) return packet_type::progressive_data;
  return settings.p_type ? packet_type::data_seq20 : packet_type::data;
}

}  // namespace

// Progressive and high-bitrate numbers both outgrow 16 bits, so either setting selects the same
// kind of request builder.
ulvo_recovery_filter::ulvo_recovery_filter(recovery_filter_handler* handler, const recovery_settings& settings)
    : recovery_filter(handler, settings, make_sequencer(settings)),
      released_type_(released_type_for(settings)),
      builder_(native_request::make_builder(settings.progressive || settings.high_bitrate)) {
  ULVO_LOG_DEBUG(log_module::packets) << "ulvo_recovery_filter::set_sequencer - this=" << this
                                      << " high=" << settings.high_bitrate;
}

recovery_filter::packet_kind ulvo_recovery_filter::classify(byte_view packet) const {
  const packet_type type = packet_header::payload_type(packet);
  if (live_header_type_is_V_e_p(type)) return packet_kind::data;
  if (live_header_type_is_X_or_q(type)) return packet_kind::retransmitted;
  switch (type) {
    case packet_type::progressive_retransmission: return packet_kind::late_progressive;
    case packet_type::fec_16bit:
    case packet_type::fec_8bit: return packet_kind::parity;
    case packet_type::rebuilt: return packet_kind::rebuilt;
    case packet_type::replaceable: return packet_kind::placeholder;
    // A type not named above counts as fresh, so it is never mistaken for an answer to a request.
    default: return packet_kind::other_fresh;
  }
}

uint32_t ulvo_recovery_filter::packet_stamp(byte_view packet) const { return packet_header::value31(packet); }

void ulvo_recovery_filter::renumber_packet(byte_span packet, uint32_t sequence) const {
  if (state().settings.high_bitrate) {
    packet_header::set_seq20(packet, sequence);
  } else {
    // The cast keeps the low 16 bits: 65537 would be written as 1.
    packet_header::set_seq16(packet, static_cast<uint16_t>(sequence));
  }
}

void ulvo_recovery_filter::restore_packet(byte_span packet, uint32_t sequence) {
  // Resent and rebuilt packets leave with the type of the stream's ordinary ones, so the type no
  // longer tells how a packet came.
  packet_header::set_payload_type(packet, released_type_);
  if (fec()) fec()->update_relevant_fec_block_num(packet_header::block10(packet), sequence);
}

void ulvo_recovery_filter::begin_request_packet(const buffer_ptr& packet) { native_request::begin(packet, *builder_); }

uint32_t ulvo_recovery_filter::flush_requests(const buffer_ptr& packet, int32_t credit) {
  // Without this test a negative credit would turn into a huge count in the cast: -1 becomes
  // 4294967295.
  if (credit > 0) builder_->set_count(static_cast<uint32_t>(credit));
  if (state().settings.progressive) {
    const uint32_t last_good = last_good_sequence();
    native_request::close(packet, *builder_, last_good);
    ULVO_LOG_DEBUG(log_module::packets) << "sending requests=" << builder_->byte_size() << "\tlastgood=" << last_good
                                        << " credit=" << state().credit.available() << " this=" << this;
  } else {
    native_request::close(packet, *builder_, std::nullopt);
    ULVO_LOG_DEBUG(log_module::packets) << "sending requests=" << builder_->byte_size() << " max=" << credit
                                        << " requested=" << state().statistics.requested
                                        << " credit=" << state().credit.available()
                                        << " out=" << state().credit.out_of_credit() << " this=" << this;
  }
  return builder_->count();
}

}  // namespace ulvo
