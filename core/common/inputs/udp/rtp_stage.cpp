#include "inputs/udp/rtp_stage.h"

#include <sstream>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "inputs/udp/rtp_checker.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {
namespace {

// A packet further ahead than this and the heap's capacity belongs to another stream. With FEC, the last packet
// that left may be a whole ring behind.
constexpr std::int32_t reorder_window = 50;
constexpr std::int32_t fec_reorder_window = pro_mpeg::media_ring::size + reorder_window;

constexpr std::int32_t max_timestamp_step = 60 * ticks_90khz_per_second;
// Up to this far back, a packet from the FEC receiver is one that has left before.
constexpr std::int32_t max_duplicate_distance = 10;

// Parity has ended when both have passed without any.
constexpr std::int64_t fec_silence_ms = 10'000;
constexpr std::uint64_t fec_silence_packets = 400;

}  // namespace

rtp_stage::rtp_stage(const data_source& source, const ts_udp_settings& settings, input_meter& meter,
                     rtp_stage_handler& handler)
    : source_(source),
      with_fec_(settings.mode == ts_udp_mode::rtp_fec),
      fast_(settings.fast),
      meter_(meter),
      handler_(handler),
      heap_(settings.reorder_capacity) {}

void rtp_stage::watch_for_fec(const RTP_header& header, std::int64_t now_ms) {
  if (is_fec_packet(header)) {
    last_fec_ms_ = now_ms;
    media_since_fec_ = 0;
  } else if (++media_since_fec_ > fec_silence_packets && last_fec_ms_ && now_ms - *last_fec_ms_ > fec_silence_ms) {
    last_fec_ms_.reset();
  }
}

void rtp_stage::reorder(const buffer_ptr& packet, arrival_time arrival) {
  const std::int32_t missing = distance16(rtp_get_seq(packet.bytes()), last_sequence().value_or(0)) - 1;
  if (missing < 0 || missing > heap_.capacity() + (with_fec_ ? fec_reorder_window : reorder_window)) {
    ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::handleReceive -  flushing reorder buffer. lost=" << missing
                                        << describe(packet, arrival);
    flush_reorder_buffer(arrival);
    handler_.on_stream_restart();
  }

  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::handleReceive - rtp packet in. size=" << packet.size()
                                      << describe(packet, arrival);
  heap_.push(packet);
  while (const buffer_ptr due = heap_.pop_reorder_buffer(last_sequence()))
    pass_from_heap("handleReceive", due, arrival);
}

void rtp_stage::flush_reorder_buffer(arrival_time arrival) {
  while (const buffer_ptr held = heap_.pop()) pass_from_heap("flush_reorder_buffer", held, arrival);
}

void rtp_stage::pass_from_heap(std::string_view operation, const buffer_ptr& packet, arrival_time arrival) {
  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::" << operation << (with_fec_ ? " - rtp_w_fec" : " - rtp")
                                      << " packet out. size=" << packet.size() << describe(packet, arrival);
  pass(packet, arrival);
}

void rtp_stage::pass(const buffer_ptr& packet, arrival_time arrival) {
  if (with_fec_) {
    handle_rtp_packet_w_fec(packet, arrival);
  } else if (!is_fec_packet(RTP_header(packet.bytes()))) {
    handle_rtp_packet(packet, arrival);
  }
}

void rtp_stage::reset_fec_statistics() {
  if (fec_) fec_->reset_statistics();
}

void rtp_stage::handle_rtp_packet(const buffer_ptr& packet, arrival_time arrival) {
  constexpr std::string_view operation = "ts_udp_source_2::handle_rtp_packet";
  const step next = step_to(packet);
  if (next.missing > 0) {
    note_gap(operation, next);
    packet.set_flag_a(true);
    ULVO_LOG_INFO(log_module::packets) << operation << ", source packet lost" << describe(next);
  } else if (next.missing < 0 && !is_rist(source_.get_source_type())) {
    note_step_backwards(operation, next);
    packet.set_flag_a(true);
  }
  deliver(packet, next, arrival);
}

void rtp_stage::handle_rtp_packet_w_fec(const buffer_ptr& packet, arrival_time arrival) {
  if (last_fec_ms_ && !fec_) start_fec();
  if (!last_fec_ms_ && fec_) stop_fec(arrival);

  if (fec_) {
    handle_repaired_packets(fec_->get(packet), arrival);
  } else {
    handle_rtp_packet(packet, arrival);
  }
}

void rtp_stage::handle_repaired_packets(const std::vector<buffer_ptr>& packets, arrival_time arrival) {
  constexpr std::string_view operation = "ts_udp_source_2::handle_rtp_packet_w_fec";
  for (const buffer_ptr& packet : packets) {
    const step next = step_to(packet);
    ULVO_LOG_DEBUG(log_module::fec) << operation << " - seq=" << next.to.sequence
                                    << " recovered.size=" << packets.size() << " this=" << &source_;
    if (next.missing > 0) {
      note_gap(operation, next);
      packet.set_flag_a(true);
      ULVO_LOG_DEBUG(log_module::general) << operation << ", source packet lost" << describe(next);
    } else if (next.missing < -max_duplicate_distance) {
      note_step_backwards(operation, next);
      packet.set_flag_a(true);
    } else if (next.missing < 0) {
      ULVO_LOG_INFO(log_module::packets) << "ts_udp_source_2::handle_rtp_packet, bad diff - duplicated by FEC recovery."
                                         << describe(next);
      continue;
    }
    deliver(packet, next, arrival);
  }
}

void rtp_stage::start_fec() {
  fec_ = handler_.make_fec_receiver();
  fec_->set_lost(meter_.reported_lost());
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::handle_rtp_packet_w_fec - FEC started  stream="
                                     << source_.get_id() << " last_dropped=" << meter_.reported_lost();
}

void rtp_stage::stop_fec(arrival_time arrival) {
  handle_repaired_packets(fec_->flush(), arrival);
  const std::uint64_t lost = fec_->statistics().lost;
  meter_.raise_reported_lost(lost);
  ULVO_LOG_WARNING(log_module::general) << "ts_udp_source_2::handle_rtp_packet_w_fec - FEC stopped  stream="
                                        << source_.get_id() << " last_dropped=" << lost
                                        << " stats.dropped=" << meter_.reported_lost();
  fec_.reset();
}

rtp_stage::step rtp_stage::step_to(const buffer_ptr& packet) const {
  const position to{.sequence = rtp_get_seq(packet.bytes()), .timestamp = rtp_get_timestamp(packet.bytes())};
  if (!last_) return {.from = to, .to = to};
  const std::int32_t elapsed = wrapped_distance(to.timestamp, last_->timestamp, 32);
  return {.from = *last_,
          .to = to,
          .missing = distance16(to.sequence, last_->sequence + 1U),
          .timestamp_jump = elapsed < 0 || elapsed > max_timestamp_step};
}

void rtp_stage::note_gap(std::string_view operation, const step& gap) {
  if (!gap.timestamp_jump) {
    meter_.counters().lost += static_cast<std::uint32_t>(gap.missing);
    return;
  }
  note_restart();
  ULVO_LOG_INFO(log_module::packets) << operation << ", timestamp jump" << describe(gap);
}

void rtp_stage::note_step_backwards(std::string_view operation, const step& back) {
  note_restart();
  ULVO_LOG_INFO(log_module::packets) << operation << ", lost packets - bad diff. seq=" << back.to.sequence
                                     << " last_seq=" << back.from.sequence << " diff=" << back.missing << " sequences=["
                                     << heap_.sequences_text() << "] this=" << &source_
                                     << " stream=" << source_.get_id();
}

void rtp_stage::note_restart() {
  ++meter_.counters().restarts;
  handler_.on_stream_restart();
}

void rtp_stage::deliver(const buffer_ptr& packet, const step& taken, arrival_time arrival) {
  last_ = taken.to;
  handler_.filter_rtp_packet(packet, arrival);
}

std::optional<std::uint16_t> rtp_stage::last_sequence() const {
  return last_ ? std::optional(last_->sequence) : std::nullopt;
}

std::string rtp_stage::describe(const step& taken) const {
  std::ostringstream text;
  text << " seq=" << taken.to.sequence << " last_seq=" << taken.from.sequence << " diff=" << taken.missing
       << " heap=" << heap_.size() << " ts=" << taken.to.timestamp << " prev_ts=" << taken.from.timestamp
       << " restarts=" << meter_.counters().restarts << " this=" << &source_ << " stream=" << source_.get_id();
  return text.str();
}

std::string rtp_stage::describe(const buffer_ptr& packet, arrival_time arrival) const {
  std::ostringstream text;
  text << " seq=" << rtp_get_seq(packet.bytes()) << " reorder_size=" << heap_.size() << " fast=" << fast_
       << " ext_ts=" << arrival.value_or(0) << " ts=" << rtp_get_timestamp(packet.bytes())
       << " stream=" << source_.get_id();
  return text.str();
}

}  // namespace ulvo
