#include "failover/group/skipped_output.h"

#include "failover/packets/stream_position.h"

namespace ulvo {

void skipped_output::note_sent_slowly(const saved_buffer& record, const buffer_ptr& before, bool sent_before) {
  if (!record.raw_data) return;
  const byte_view datagram = record.raw_data.bytes();
  if (skipped_) {
    if (record.arrival_at_fastest_ms() > skipped_->next_arrival_ms + kept_ms_) {
      skipped_.reset();
    } else {
      for (std::size_t index = 0; index < skipped_->broken.size; ++index) {
        if (const auto last = last_counter(datagram, skipped_->broken.pids[index]))
          skipped_->sent_counters[index] = last;
      }
    }
  }
  if (!may_pass_over(record) || sent_before || !before) return;
  const pid_list broken = pids_broken_between(before.bytes(), datagram);
  if (broken.size == 0) return;
  skipped_ = passed_over{.went_on_from = before,
                         .broken = broken,
                         .next_arrival_ms = record.arrival_at_fastest_ms(),
                         .next_source = record.source,
                         .next_order = record.arrival_order};
  for (std::size_t index = 0; index < broken.size; ++index)
    skipped_->sent_counters[index] = last_counter(datagram, broken.pids[index]);
}

bool skipped_output::lies_within(const saved_buffer& record) const {
  if (!skipped_ || !record.raw_data ||
      (record.source == skipped_->next_source && record.arrival_order > skipped_->next_order) ||
      record.arrival_at_fastest_ms() > skipped_->next_arrival_ms + copy_arrival_spread_ms) {
    return false;
  }
  const byte_view datagram = record.raw_data.bytes();
  const byte_view went_on_from = skipped_->went_on_from.bytes();
  bool goes_on_there = false;
  for (std::size_t index = 0; index < skipped_->broken.size && !goes_on_there; ++index) {
    const std::uint16_t pid = skipped_->broken.pids[index];
    const std::optional<std::uint8_t> from = last_counter(went_on_from, pid);
    const std::optional<std::uint8_t> sent = skipped_->sent_counters[index];
    goes_on_there =
        from && goes_on_from(*from, datagram, pid) == true && !(sent && goes_on_from(*sent, datagram, pid) == true);
  }
  return goes_on_there && continues_stream(went_on_from, datagram) == true;
}

void skipped_output::note_dropped(const saved_buffer& record) {
  if (lies_within(record)) skipped_->went_on_from = record.raw_data;
}

}  // namespace ulvo
