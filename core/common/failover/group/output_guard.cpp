#include "failover/group/output_guard.h"

#include <algorithm>
#include <cstring>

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

// Cheap to take from every datagram, and alike only in datagrams that are much alike: the headers and first bytes of
// its packets, and its length.
std::uint64_t key_of(byte_view datagram) {
  std::uint64_t key = datagram.size();
  constexpr std::size_t word_bytes = sizeof(std::uint64_t);
  for (std::size_t at = 0; at + word_bytes <= datagram.size(); at += ts_packet_size) {
    std::uint64_t word = 0;
    std::memcpy(&word, datagram.data() + at, word_bytes);
    key = (key << 7 | key >> 57) ^ word;
  }
  return key;
}

}  // namespace

bool output_guard::admit(const saved_buffer& record) {
  if (record.marks.is_black_box() || !record.raw_data || is_stuffing(record.raw_data.bytes())) return true;
  const std::uint64_t key = key_of(record.raw_data.bytes());
  if (lies_behind_sent(record) || repeats_recent(record, key)) {
    ++dropped_;
    ULVO_LOG_INFO(log_module::failover) << "failover_group::send_data_list - dropped a copy of what was sent. pid="
                                        << record.marks << " last sent=" << (last_ ? last_->marks : packet_marks{})
                                        << " source=" << record.source_name() << " dropped=" << dropped_;
    return false;
  }
  note(record, key);
  return true;
}

bool output_guard::lies_behind_sent(const saved_buffer& record) const {
  if (const auto found = last_order_.find(record.source);
      found != last_order_.end() && record.arrival_order != 0 && record.arrival_order <= found->second) {
    return true;
  }
  if (!last_ || record.mark_guessed) return false;
  const std::optional<classification_method> method = common_method(record.marks, last_->marks);
  return method && lies_at_or_before(*method, record.marks[*method], record.arrival_at_fastest_ms(), *last_);
}

bool output_guard::repeats_recent(const saved_buffer& record, std::uint64_t key) const {
  if (!recent_keys_.contains(key)) return false;
  const byte_view datagram = record.raw_data.bytes();
  const placed_arrival place = placed_arrival::of(record);
  return std::ranges::any_of(recent_, [&](const sent_datagram& sent) {
    return sent.key == key && may_be_copies(place, sent.place, copy_window_ms_) &&
           std::ranges::equal(sent.datagram.bytes(), datagram);
  });
}

void output_guard::note(const saved_buffer& record, std::uint64_t key) {
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (record.arrival_order != 0) last_order_[record.source] = record.arrival_order;
  if (record.is_placed()) {
    last_ = stream_position::of(record);
  } else if (last_) {
    last_->note_unmarked(arrival_ms);
  }
  if (recent_.full()) {
    const auto oldest = recent_keys_.find(recent_.front().key);
    if (--oldest.value() == 0) recent_keys_.erase(oldest);
  }
  recent_.push_back({.datagram = record.raw_data, .key = key, .place = placed_arrival::of(record)});
  ++recent_keys_[key];
}

}  // namespace ulvo
