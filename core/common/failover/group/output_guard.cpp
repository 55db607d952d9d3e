#include "failover/group/output_guard.h"

#include <algorithm>

#include "failover/packets/datagrams.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

bool is_stuffing(byte_view datagram) {
  return std::ranges::all_of(ts_packets(without_rtp_header(datagram)),
                             [](const std::uint8_t* packet) { return ts_get_pid(packet) == ts_null_pid; });
}

// The first method that classified both, as marks_earlier decides.
std::optional<classification_method> common_method(const packet_marks& a, const packet_marks& b) {
  for (const classification_method method : classifying_methods) {
    if (a.is_classified_by(method) && b.is_classified_by(method)) return method;
  }
  return std::nullopt;
}

}  // namespace

bool output_guard::admit(const saved_buffer& record) {
  if (record.marks.is_black_box() || !record.raw_data || is_stuffing(record.raw_data.bytes())) return true;
  if (lies_behind_sent(record) || repeats_recent(record)) {
    ++dropped_;
    ULVO_LOG_INFO(log_module::failover) << "failover_group::send_data_list - dropped a copy of what was sent. pid="
                                        << record.marks << " last sent=" << (last_ ? last_->marks : packet_marks{})
                                        << " source=" << record.source_name() << " dropped=" << dropped_;
    return false;
  }
  note(record);
  return true;
}

bool output_guard::lies_behind_sent(const saved_buffer& record) const {
  if (!last_) return false;
  const std::optional<classification_method> method = common_method(record.marks, last_->marks);
  return method && lies_at_or_before(*method, record.marks[*method], record.arrival_at_fastest_ms(), *last_);
}

bool output_guard::repeats_recent(const saved_buffer& record) const {
  const bool marked = record.marks.is_classified();
  if (marked && recent_unmarked_ == 0) return false;
  const byte_view datagram = record.raw_data.bytes();
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  return std::ranges::any_of(recent_, [&](const sent_datagram& sent) {
    return (!marked || !sent.marked) && std::abs(sent.arrival_ms - arrival_ms) <= copy_arrival_spread_ms &&
           std::ranges::equal(sent.datagram.bytes(), datagram);
  });
}

void output_guard::note(const saved_buffer& record) {
  const bool marked = record.marks.is_classified();
  if (marked) {
    last_ = stream_position::of(record);
  } else if (last_) {
    last_->note_unmarked(record.arrival_at_fastest_ms());
  }
  if (recent_.full() && !recent_.front().marked) --recent_unmarked_;
  recent_.push_back({.datagram = record.raw_data, .arrival_ms = record.arrival_at_fastest_ms(), .marked = marked});
  if (!marked) ++recent_unmarked_;
}

}  // namespace ulvo
