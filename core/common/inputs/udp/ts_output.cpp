/*
 * Takes stream through optional regrouping and smoothing, then cue handling, checks, PID mapping
 * and packing, to the source's data handler. Received stream enters at put_received and may wait
 * in the aggregator, whose output rejoins at smooth_or_flush; injected stream enters at put,
 * behind the aggregator. A smoother breaks the call chain in two, and on_smoothed resumes it with
 * the due time. Prepared stream goes directly to deliver.
 */
#include "inputs/udp/ts_output.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "sources/data_source.h"
#include "ts/pacing/pcr_smoother.h"
#include "ts/packet/ts_header.h"
#include "wire/packet_header.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

constexpr int max_aggregation_ms = 2;

}  // namespace

void ts_output::setup_aggregator(asio::io_context& io, std::uint32_t mtu) {
  // The pointer shares ownership of the source but points at this member, so whoever holds it
  // keeps the whole source alive. The source must already be owned by a shared_ptr.
  const std::shared_ptr<sozu_buffer_ptr_spill_handler> handler(source_.shared_from_this(),
                                                               static_cast<sozu_buffer_ptr_spill_handler*>(this));
  // An MTU above buffer_bytes is capped to that size and turns splitting on.
  aggregator_ = std::make_shared<sozu_buffer_ptr>(
      handler, aggregation_settings{.max_size = std::min(mtu, data_source::buffer_bytes),
                                    .header_size = packer_.output_headroom(),
                                    .split = mtu > data_source::buffer_bytes});
  aggregator_->set_unit_size(static_cast<int>(ts_packet_size));
  aggregator_->set_timer(io, max_aggregation_ms);
}

void ts_output::start_smoother(std::uint32_t latency_ms) {
  // The smoother gets a plain pointer to this object, so its thread must be stopped before the
  // object goes.
  smoother_ = std::make_shared<pcr_smoother>(
      pcr_smoother_settings{.id = source_.get_id(), .latency_ms = latency_ms, .fast_idle = true},
      static_cast<smoothed_handler*>(this));
}

bool ts_output::put_received(const buffer_ptr& stream, const packet_times& times) {
  meter_.start_once();
  // The times are dropped here, since a regrouped buffer may mix bytes of several datagrams.
  // on_spill sends it on without any.
  if (aggregator_) return aggregate(stream);
  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::filter_ready_packet - size=" << stream.size()
                                      << " rtp_hdr=" << rtp_ts_payload_offset(stream.bytes())
                                      << " id=" << source_.get_id();
  return smooth_or_flush(stream, times);
}

bool ts_output::put(const buffer_ptr& stream, const packet_times& times) {
  meter_.start_once();
  return smooth_or_flush(stream, times);
}

bool ts_output::put_prepared(const buffer_ptr& stream, const packet_times& times) {
  meter_.start_once();
  // Skips the connection and bitrate checks in flush as well as the mapping, and hands over no
  // bare payload.
  return deliver(native_packer::pack_plain(stream), {}, times);
}

bool ts_output::aggregate(const buffer_ptr& stream) {
  if (ts_is_packet_aligned(stream.bytes())) {
    aggregator_->put(stream);
    return true;
  }
  ULVO_LOG_INFO(log_module::packets)
      << "ts_udp_source_2::filter_ready_packet - non TS packet skipped. Can't split Non TS packets. id="
      << source_.get_id();
  source_.set_error(data_error::not_supported);
  // Pushes out what was gathered earlier, so that it does not wait behind the refused packet.
  aggregator_->flush();
  return false;
}

void ts_output::on_spill(buffer_ptr& buffer, bool /*partial*/) { smooth_or_flush(buffer, {}); }

bool ts_output::smooth_or_flush(const buffer_ptr& stream, const packet_times& times) {
  // Once the smoother is stopping, stream goes around it, with its own times. Otherwise the result
  // only says that the smoother was given the buffer, not that it was delivered.
  if (!smoother_ || smoother_->stopping()) return flush_with_cues(stream, times);
  smoother_->put(stream);
  return true;
}

void ts_output::on_smoothed(bool late, const buffer_ptr& buffer, std::uint32_t due_time, std::uint8_t /*flag*/,
                            std::uint32_t /*value*/) {
  // Late buffers are dropped. The others get the smoother's due time in place of the arrival time.
  if (!late) flush_with_cues(buffer, {.packet_time = due_time});
}

bool ts_output::flush_with_cues(buffer_ptr stream, const packet_times& times) {
  // Cue packets are looked for only when fix_pmt_in_buffer returns true. They leave ahead of the
  // stream they were taken from, stamped with the time of delivery.
  if (source_.fix_pmt_in_buffer(stream)) {
    const std::vector<buffer_ptr> groups = source_.take_scte_packets(stream);
    for (const buffer_ptr& cues : groups) {
      ULVO_LOG_DEBUG(log_module::general)
          << "ts_udp_source::flush scte " << (&cues == &groups.back() ? "2 " : "") << source_.get_id();
      flush(cues, {});
    }
  }
  return flush(std::move(stream), times);
}

bool ts_output::flush(buffer_ptr stream, const packet_times& times) {
  if (source_.get_status() != connection_state::connected) return false;
  // While the bitrate alert stands, whole buffers are dropped and counted.
  if (source_.is_alert(stream_health::high_bitrate)) {
    meter_.count_over_bitrate_drop();
    return false;
  }

  buffer_ptr bare;
  if (output_checks_) {
    if (!map_pids(stream)) return false;
    // Mapping may leave nothing to send, which counts as success.
    if (stream.bytes().empty()) return true;
    // The cipher works in place.
    bare = packer_.encrypts() ? stream.clone() : stream;
  }
  return deliver(packer_.pack(std::move(stream)), std::move(bare), times);
}

bool ts_output::map_pids(buffer_ptr& stream) {
  // The mapper gets the buffer by reference, so flush goes on with whatever it leaves there.
  const pid_map_result result = source_.map_pids(stream);
  if (result == pid_map_result::no_mapper || result == pid_map_result::remapped ||
      result == pid_map_result::unchanged) {
    return true;
  }
  ULVO_LOG_ERROR(log_module::general) << "ts_udp_source_2::flush - pid mapping failed. error="
                                      << static_cast<int>(result);
  return false;
}

bool ts_output::deliver(buffer_ptr packet, buffer_ptr bare, const packet_times& times) {
  if (!packet || source_.data_handler() == nullptr) return false;
  // Without a packet time the current 90 kHz clock is used, cut to 32 bits and then masked like
  // any other time.
  const std::uint32_t time = times.packet_time ? *times.packet_time : static_cast<std::uint32_t>(now_90khz());
  const delivery data{.packet = std::move(packet),
                      .payload = std::move(bare),
                      .timestamp = time & packet_header::value31_mask,
                      .marker = true,
                      .increasing_send_time = times.increasing_send_time,
                      .max_send_time = times.max_send_time};
  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::flush ts=" << data.timestamp
                                      << " inc_time=" << times.increasing_send_time.value_or(0)
                                      << " max_time=" << times.max_send_time.value_or(0)
                                      << " payload=" << data.packet.size()
                                      << " raw_payload=" << data.payload.bytes().size() << " id=" << source_.get_id()
                                      << " this=" << &source_;
  return source_.deliver_data(data);
}

}  // namespace ulvo
