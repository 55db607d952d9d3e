#include "failover/group/output_guard.h"

#include <algorithm>
#include <bit>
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

// A few of a datagram's bytes, its first and last eight and its size, which copies share. Most datagrams that are not
// copies differ in them (a continuity counter or an RTP sequence number lies among the first), so comparing these
// first spares the whole comparison of every recent datagram with every one that is sent.
std::uint64_t glance_at(byte_view datagram) {
  constexpr std::size_t word = sizeof(std::uint64_t);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (datagram.size() >= word) {
    std::memcpy(&first, datagram.data(), word);
    std::memcpy(&last, datagram.data() + datagram.size() - word, word);
  } else if (!datagram.empty()) {
    std::memcpy(&first, datagram.data(), datagram.size());
  }
  return first ^ std::rotl(last, 32) ^ datagram.size();
}

}  // namespace

bool output_guard::admit(const saved_buffer& record) {
  if (record.marks.is_black_box() || !record.raw_data || is_stuffing(record.raw_data.bytes())) return true;
  const std::uint64_t glance = glance_at(record.raw_data.bytes());
  if (lies_behind_sent(record) || repeats_recent(record, glance)) {
    ++dropped_;
    ULVO_LOG_INFO(log_module::failover) << "failover_group::send_data_list - dropped a copy of what was sent. pid="
                                        << record.marks << " last sent=" << (last_ ? last_->marks : packet_marks{})
                                        << " source=" << record.source_name() << " dropped=" << dropped_;
    return false;
  }
  note(record, glance);
  return true;
}

bool output_guard::lies_behind_sent(const saved_buffer& record) const {
  const auto member =
      std::ranges::find(last_order_, record.source, &std::pair<const std::string*, std::uint64_t>::first);
  if (member != last_order_.end() && record.arrival_order != 0 && record.arrival_order <= member->second) return true;
  if (!last_ || record.mark_guessed) return false;
  const std::optional<classification_method> method = common_method(record.marks, last_->marks);
  return method && lies_at_or_before(*method, record.marks[*method], record.arrival_at_fastest_ms(), *last_);
}

// Two members may place one datagram a little apart, where one lost count of what it had lost: such a copy went out
// shortly before, and only the latest few datagrams are searched for it.
bool output_guard::repeats_recent(const saved_buffer& record, std::uint64_t glance) const {
  constexpr std::size_t searched_for_placed = 16;
  if (glances_in_slot_[glance_slot(glance)] == 0) return false;
  const placed_arrival place = placed_arrival::of(record);
  const byte_view datagram = record.raw_data.bytes();
  // Over the ring's two runs of memory, oldest first, glancing before comparing: this is searched for every
  // datagram sent.
  const auto [older, older_count] = recent_.array_one();
  const auto [newer, newer_count] = recent_.array_two();
  const auto copy_among = [&](std::size_t from, std::size_t to, bool unplaced_only) {
    for (std::size_t index = from; index < to; ++index) {
      const sent_datagram& sent = index < older_count ? older[index] : newer[index - older_count];
      if (sent.glance == glance && !(unplaced_only && sent.place.placed) &&
          are_copies(place, datagram, sent.place, sent.datagram.bytes(), copy_window_ms_))
        return true;
    }
    return false;
  };
  const std::size_t count = older_count + newer_count;
  if (!place.placed) return copy_among(0, count, false);
  const std::size_t searched_from = count - std::min(count, searched_for_placed);
  return copy_among(searched_from, count, false) || (recent_unplaced_ > 0 && copy_among(0, searched_from, true));
}

void output_guard::note(const saved_buffer& record, std::uint64_t glance) {
  if (record.arrival_order != 0) {
    const auto member =
        std::ranges::find(last_order_, record.source, &std::pair<const std::string*, std::uint64_t>::first);
    if (member != last_order_.end()) {
      member->second = record.arrival_order;
    } else {
      last_order_.emplace_back(record.source, record.arrival_order);
    }
  }
  const placed_arrival place = placed_arrival::of(record);
  if (place.placed) {
    last_ = stream_position::of(record);
  } else if (last_) {
    last_->note_unmarked(place.arrival_ms);
  }
  if (recent_.full()) {
    if (!recent_.front().place.placed) --recent_unplaced_;
    --glances_in_slot_[glance_slot(recent_.front().glance)];
  }
  recent_.push_back({.datagram = record.raw_data, .place = place, .glance = glance});
  ++glances_in_slot_[glance_slot(glance)];
  if (!place.placed) ++recent_unplaced_;
}

}  // namespace ulvo
