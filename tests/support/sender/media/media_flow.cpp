#include "support/sender/media/media_flow.h"

#include <algorithm>
#include <utility>

namespace ulvo::testing::sending {
namespace {

constexpr int most_payloads_per_tick = 64;
constexpr std::uint32_t narrow_mask = 0xFFFF;
constexpr std::uint32_t wide_mask = 0xF'FFFF;
constexpr std::uint32_t on_demand_request_mask = 0x1FF'FFFF;
constexpr std::uint32_t timestamp_mask = 0x7FFF'FFFF;

// A receiver with a slow reader may ask for on-demand packets long after their time.
std::size_t history_capacity(const flow_plan& plan) {
  constexpr std::uint64_t fewest = 8192;
  constexpr std::uint64_t largest = 1 << 18;
  if (plan.on_demand()) return largest;
  const std::uint64_t most = plan.wide_requests ? largest : packet_history::narrow_window;
  const std::uint64_t packet_rate = plan.content->sending_bitrate() / 8 / plan.payload_size;
  return static_cast<std::size_t>(std::clamp(packet_rate * (plan.latency_ms / 1000 + 2), fewest, most));
}

}  // namespace

media_flow::media_flow(sender_context& context, flow_plan plan, time_point now)
    : media_(context.settings.media),
      record_(context.record),
      plan_(std::move(plan)),
      started_(now),
      first_sequence_(plan_.on_demand() ? plan_.offset / plan_.payload_size : media_.first_sequence),
      cursor_(plan_),
      packetizer_(media_, plan_),
      history_(history_capacity(plan_), context.spare_buffers) {
  if (plan_.fec.code != sender_fec_code::none) parity_.emplace(plan_.fec);
}

// A tick of many payloads can run long on a busy machine. Stamped with the time of the tick's start, the last of them
// would look late by that much to the receiver, which would give up a loss among them too early.
bool media_flow::advance(const clock& now, const media_sink& send) {
  for (int sent = 0; sent < most_payloads_per_tick; ++sent) {
    if (finished_ || !(play_rate_ > 0) || cursor_.count() >= media_.payload_limit) {
      pacer_.rest();
      return false;
    }
    const time_point leaving = now();
    if (!pacer_.due(leaving)) return false;
    payload_.frame_end = true;
    payload_.program.reset();
    const bool has_payload = cursor_.next(payload_);
    if (has_payload) send_payload(leaving, send);
    finished_ = !has_payload || cursor_.exhausted();
    if (parity_ && (finished_ || parity_->block_full())) {
      send_parity(send);
      // Making parity takes long under a sanitizer. The payloads after it wait for the next tick, so that each is
      // stamped with the time that it leaves at, not one from before the parity, which would make it look late.
      if (!finished_) return false;
    }
    if (finished_) return true;
  }
  return false;
}

void media_flow::answer_resend_request(octet_view request, time_point now, const media_sink& send) {
  const std::uint32_t mask = !plan_.on_demand()                     ? wrapped(wide_mask)
                             : plan_.content->settings().names_size ? on_demand_request_mask
                                                                    : narrow_mask;
  const std::size_t entry_size = mask == narrow_mask ? sizeof(std::uint16_t) : sizeof(std::uint32_t);
  for (const std::uint32_t sequence : read_resend_request(request, entry_size)) {
    ++record_.requested_packets;
    packet_history::entry* sent = history_.find(sequence, mask);
    if (sent != nullptr && media_.retransmit) resend(*sent, now, send);
  }
}

void media_flow::stop_at(std::optional<std::uint64_t> offset) {
  cursor_.stop_at(offset);
  finished_ = finished_ && cursor_.exhausted();
}

void media_flow::continue_with(const stream_content& content, std::uint8_t rendition_index) {
  cursor_.continue_with(content, rendition_index);
  plan_.content = &content;
  plan_.rendition_index = rendition_index;
}

connection_figures media_flow::figures() const {
  return {.packets = cursor_.count(), .bytes = bytes_sent_, .bitrate = bitrate()};
}

void media_flow::send_payload(time_point now, const media_sink& send) {
  packet_history::entry& entry = history_.append();
  entry.header = {.type = data_type(),
                  .sequence = static_cast<std::uint32_t>(first_sequence_ + entry.index),
                  .timestamp = timestamp(now),
                  .ssrc = plan_.ssrc,
                  .fec_block = parity_ ? parity_->block_number() : 0,
                  .on_demand = plan_.on_demand()};
  const segment_marks marks{.last = cursor_.exhausted(), .rendition_index = cursor_.rendition_index()};
  if (packetizer_.build(entry.header, payload_, marks, entry.packet)) ++record_.compressed_packets;
  if (parity_) parity_->add(entry.header, entry.packet);

  ++record_.data_packets;
  record_.payload_bytes += payload_.bytes.size();
  bytes_sent_ += payload_.bytes.size();
  pacer_.sent(payload_.bytes.size(), static_cast<double>(bitrate()) * play_rate_);
  if (media_.sent_in_halves.contains(entry.index)) {
    send_in_halves(entry, marks, send);
  } else {
    send({.bytes = entry.packet, .payload_index = entry.index});
  }
}

// Only the second half carries the mark of the end. The whole packet stays in the history, for resends.
void media_flow::send_in_halves(const packet_history::entry& entry, segment_marks marks, const media_sink& send) {
  const auto middle = payload_.bytes.begin() + static_cast<std::ptrdiff_t>(payload_.bytes.size() / 2);
  sender_payload half = payload_;
  half.bytes.assign(payload_.bytes.begin(), middle);
  packetizer_.build(entry.header, half, {.last = false, .rendition_index = marks.rendition_index}, half_packet_);
  send({.bytes = half_packet_, .payload_index = entry.index});
  half.bytes.assign(middle, payload_.bytes.end());
  packetizer_.build(entry.header, half, marks, half_packet_);
  send({.bytes = half_packet_, .payload_index = entry.index});
}

void media_flow::send_parity(const media_sink& send) {
  for (const octets& packet : parity_->close_block()) {
    ++record_.parity_packets;
    send({.bytes = packet});
  }
}

// A live packet keeps its time. The receiver sets its clock by every on-demand packet, so those get
// the present one.
void media_flow::resend(packet_history::entry& sent, time_point now, const media_sink& send) {
  sent.header.type = resend_type();
  sent.header.ssrc = plan_.ssrc;
  if (plan_.on_demand()) sent.header.timestamp = timestamp(now);
  write_header(sent.header, sent.packet);
  ++record_.resent_packets;
  send({.bytes = sent.packet, .payload_index = sent.index, .attempt = ++sent.attempts});
}

packet_type media_flow::data_type() const {
  if (plan_.on_demand()) return packet_type::on_demand_data;
  return plan_.wide_headers ? packet_type::wide_data : packet_type::data;
}

packet_type media_flow::resend_type() const {
  if (plan_.on_demand()) return static_cast<packet_type>(media_.resend_on_demand);
  return plan_.wide_headers ? packet_type::wide_retransmission : packet_type::retransmission;
}

// Zero would mean "the same as before".
std::uint32_t media_flow::timestamp(time_point now) const {
  using ticks = std::chrono::duration<std::int64_t, std::ratio<1, ticks_per_second>>;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - started_);
  const auto elapsed_ticks = static_cast<std::uint32_t>(std::chrono::duration_cast<ticks>(elapsed).count());
  return std::max<std::uint32_t>(1, (media_.first_timestamp + elapsed_ticks) & timestamp_mask);
}

// As the receiver counts.
std::uint32_t media_flow::wrapped(std::uint64_t sequence) const {
  const auto low_bits = static_cast<std::uint32_t>(sequence);
  if (plan_.on_demand()) return low_bits;
  return low_bits & (plan_.wide_requests ? wide_mask : narrow_mask);
}

std::uint64_t media_flow::bitrate() const {
  return wanted_bitrate_ != 0 ? wanted_bitrate_ : cursor_.content().sending_bitrate();
}

}  // namespace ulvo::testing::sending
