#include "failover/group/skipped_output.h"

#include <algorithm>

#include "failover/packets/stream_position.h"

namespace ulvo {
namespace {

// The latest datagram sent that carries the PID and is still held, with the counter of its last packet of that PID;
// nothing where none is.
struct last_of_pid {
  byte_view datagram;
  std::uint8_t counter = 0;
};
std::optional<last_of_pid> last_sent_of(const recent_output& output, std::uint16_t pid) {
  for (std::size_t back = 0; back < output.size(); ++back) {
    const buffer_ptr& sent = output.before_last(back).datagram;
    if (!sent) continue;
    if (const std::optional<std::uint8_t> last = last_counter(sent.bytes(), pid)) {
      return last_of_pid{.datagram = sent.bytes(), .counter = *last};
    }
  }
  return std::nullopt;
}

}  // namespace

void skipped_output::note_passing_over(const saved_buffer& record, const buffer_ptr& before,
                                       std::uint64_t output_position) {
  awaited_.reset();
  if (!before || !record.raw_data) return;
  const pid_list broken = pids_broken_between(before.bytes(), record.raw_data.bytes());
  const pid_list unseen = pids_missing_from(before.bytes(), record.raw_data.bytes());
  if (broken.size == 0 && unseen.size == 0) return;
  const passed_over passed{.went_on_from = before,
                           .broken = broken,
                           .next = record.raw_data,
                           .next_arrival_ms = record.arrival_at_fastest_ms(),
                           .next_source = record.source,
                           .next_order = record.arrival_order,
                           .next_output = output_position};
  if (broken.size > 0) {
    skipped_ = passed;
  } else {
    awaited_ = passed;
    awaited_->unseen = unseen;
  }
}

void skipped_output::note_going_out(const saved_buffer& record) {
  passed_over& awaited = *awaited_;
  if (record.source != awaited.next_source || record.arrival_order <= awaited.next_order ||
      record.last_after_loss != awaited.next_order || !record.raw_data) {
    awaited_.reset();
    return;
  }
  const byte_view datagram = record.raw_data.bytes();
  const byte_view before = awaited.went_on_from.bytes();
  pid_list still_unseen;
  for (std::size_t index = 0; index < awaited.unseen.size; ++index) {
    const std::uint16_t pid = awaited.unseen.pids[index];
    const std::optional<std::uint8_t> left_off = last_counter(before, pid);
    if (!left_off) continue;
    const std::optional<bool> goes_on = goes_on_from(*left_off, datagram, pid);
    if (!goes_on) {
      still_unseen.pids[still_unseen.size++] = pid;
    } else if (!*goes_on) {
      awaited.broken.pids[awaited.broken.size++] = pid;
    }
  }
  awaited.unseen = still_unseen;
  if (awaited.broken.size > 0) {
    awaited.unseen = {};
    skipped_ = std::move(awaited);
    awaited_.reset();
  } else if (awaited.unseen.size == 0) {
    awaited_.reset();
  }
}

bool skipped_output::ends_with_last(const recent_output& output) const {
  return skipped_ && skipped_->next && !output.empty() && output.last().datagram &&
         std::ranges::equal(skipped_->next.bytes(), output.last().datagram.bytes());
}

bool skipped_output::lies_within_skipped(const saved_buffer& record, const recent_output& output,
                                         known_place member) const {
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (!record.raw_data || (record.source == skipped_->next_source && record.arrival_order > skipped_->next_order) ||
      (member.output >= skipped_->next_output && record.arrival_order > member.order) ||
      arrival_ms > skipped_->next_arrival_ms + copy_arrival_spread_ms ||
      arrival_ms < skipped_->next_arrival_ms - kept_ms_) {
    return false;
  }
  const byte_view datagram = record.raw_data.bytes();
  const byte_view went_on_from = skipped_->went_on_from.bytes();
  // Its member's next after one that dropped in there, with nothing lost between.
  const bool next_within = record.source != nullptr && record.source == skipped_->went_on_from_source &&
                           record.arrival_order == skipped_->went_on_from_order + 1 &&
                           record.last_after_loss < record.arrival_order &&
                           !std::ranges::equal(datagram, skipped_->next.bytes());
  bool goes_on_there = false;
  for (std::size_t index = 0; index < skipped_->broken.size && !goes_on_there; ++index) {
    const std::uint16_t pid = skipped_->broken.pids[index];
    const std::optional<std::uint8_t> from = last_counter(went_on_from, pid);
    const std::optional<last_of_pid> sent = last_sent_of(output, pid);
    // Where the one it goes on from is itself what went out last of that PID, the counters tie for no round: the
    // record goes on from the output, whoever delivered it.
    goes_on_there = from && sent && goes_on_from(*from, datagram, pid) == true &&
                    ((next_within && !std::ranges::equal(sent->datagram, went_on_from)) ||
                     goes_on_from(sent->counter, datagram, pid) != true);
  }
  return goes_on_there && continues_stream(went_on_from, datagram) == true;
}

}  // namespace ulvo
