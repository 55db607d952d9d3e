#include "failover/group/skipped_output.h"

#include <algorithm>

#include "failover/packets/stream_position.h"

namespace ulvo {
namespace {

// The latest datagram sent that carries the PID and is still held, with the counter of its last packet of that PID;
// nothing where none is.
struct last_of_pid {
  const buffer_ptr* sent = nullptr;
  byte_view datagram;
  std::uint8_t counter = 0;
};
std::optional<last_of_pid> last_sent_of(const recent_output& output, std::uint16_t pid) {
  for (std::size_t back = 0; back < output.size(); ++back) {
    const buffer_ptr& sent = output.before_last(back).datagram;
    if (!sent) continue;
    if (const std::optional<std::uint8_t> last = last_counter(sent.bytes(), pid)) {
      return last_of_pid{.sent = &sent, .datagram = sent.bytes(), .counter = *last};
    }
  }
  return std::nullopt;
}

// Where the datagram sent before carries none of the PIDs of the one going out, as one of tables between two of the
// video, its counters tell nothing of what lies between: the latest datagram sent that carries such a PID does. The
// PIDs that break against that one, and that one, which then stands for the datagram before.
pid_list broken_since_last_of_own_pids(const recent_output& output, byte_view before, byte_view datagram,
                                       buffer_ptr& went_on_from) {
  pid_list broken;
  const pid_list own = pids_missing_from(datagram, before);
  const buffer_ptr* from = nullptr;
  for (std::size_t index = 0; index < own.size; ++index) {
    const std::uint16_t pid = own.pids[index];
    const std::optional<last_of_pid> sent = last_sent_of(output, pid);
    if (!sent || goes_on_from(sent->counter, datagram, pid) != false || (from != nullptr && from != sent->sent))
      continue;
    from = sent->sent;
    broken.pids[broken.size++] = pid;
  }
  if (from != nullptr) went_on_from = *from;
  return broken;
}

}  // namespace

void skipped_output::note_passing_over(const saved_buffer& record, const recent_output& output,
                                       std::uint64_t output_position) {
  awaited_.reset();
  const buffer_ptr& before = output.last().datagram;
  if (!before || !record.raw_data) return;
  buffer_ptr went_on_from = before;
  pid_list broken = pids_broken_between(before.bytes(), record.raw_data.bytes());
  if (broken.size == 0)
    broken = broken_since_last_of_own_pids(output, before.bytes(), record.raw_data.bytes(), went_on_from);
  const pid_list unseen = broken.size == 0 ? pids_missing_from(before.bytes(), record.raw_data.bytes()) : pid_list{};
  if (broken.size == 0 && unseen.size == 0) return;
  const passed_over passed{.went_on_from = went_on_from,
                           .broken = broken,
                           .next = record.raw_data,
                           .next_arrival_ms = record.arrival_at_fastest_ms(),
                           .next_source = record.source,
                           .next_order = record.arrival_order,
                           .next_output = output_position,
                           .next_held = record.held_ms > 0};
  if (broken.size > 0) {
    keep(passed);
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
    keep(std::move(awaited));
    awaited_.reset();
  } else if (awaited.unseen.size == 0) {
    awaited_.reset();
  }
}

void skipped_output::keep(passed_over passed) {
  if (skipped_) {
    std::ranges::move_backward(earlier_.begin(), earlier_.end() - 1, earlier_.end());
    earlier_.front() = std::move(skipped_);
  }
  skipped_ = std::move(passed);
}

std::optional<std::size_t> skipped_output::stretch_holding(const saved_buffer& record, const recent_output& output,
                                                           known_place member) const {
  if (!skipped_) return std::nullopt;
  if (lies_within_skipped(*skipped_, record, output, member)) return 0;
  for (std::size_t index = 0; index < earlier_.size() && earlier_[index]; ++index) {
    if (lies_within_skipped(*earlier_[index], record, output, member)) return index + 1;
  }
  return std::nullopt;
}

bool skipped_output::ends_with_last(const recent_output& output) const {
  return skipped_ && skipped_->next && !output.empty() && output.last().datagram &&
         std::ranges::equal(skipped_->next.bytes(), output.last().datagram.bytes());
}

bool skipped_output::lies_within_skipped(const passed_over& skipped, const saved_buffer& record,
                                         const recent_output& output, known_place member) const {
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (!record.raw_data || (record.source == skipped.next_source && record.arrival_order > skipped.next_order) ||
      (member.output >= skipped.next_output && record.arrival_order > member.order) ||
      arrival_ms > skipped.next_arrival_ms + copy_arrival_spread_ms ||
      arrival_ms < skipped.next_arrival_ms - kept_ms_) {
    return false;
  }
  const byte_view datagram = record.raw_data.bytes();
  const byte_view went_on_from = skipped.went_on_from.bytes();
  // Its member's next after one that dropped in there, with nothing lost between.
  const bool next_within = record.source != nullptr && record.source == skipped.went_on_from_source &&
                           record.arrival_order == skipped.went_on_from_order + 1 &&
                           record.last_after_loss < record.arrival_order &&
                           !std::ranges::equal(datagram, skipped.next.bytes());
  const bool first_past_own_loss_at_place =
      !record.is_placed() && member.exact && member.output != 0 && member.output < skipped.next_output &&
      record.arrival_order == member.order + 1 && record.last_after_loss == record.arrival_order;
  bool goes_on_there = false;
  for (std::size_t index = 0; index < skipped.broken.size && !goes_on_there; ++index) {
    const std::uint16_t pid = skipped.broken.pids[index];
    const std::optional<std::uint8_t> from = last_counter(went_on_from, pid);
    const std::optional<last_of_pid> sent = last_sent_of(output, pid);
    if (!sent) {
      // What went out last of that PID is no longer held (see lies_within).
      goes_on_there = from && first_past_own_loss_at_place && goes_on_from(*from, datagram, pid) == true;
      continue;
    }
    // Where the one it goes on from is itself what went out last of that PID, the counters tie for no round: the
    // record goes on from the output, whoever delivered it.
    // Where the datagram after that place ends on the same counter as the one it broke from, the record reached the
    // fastest member before it came: it is not the next after it.
    goes_on_there =
        from && sent && goes_on_from(*from, datagram, pid) == true &&
        ((next_within && !std::ranges::equal(sent->datagram, went_on_from)) ||
         goes_on_from(sent->counter, datagram, pid) != true ||
         (arrival_ms < skipped.next_arrival_ms && std::ranges::equal(sent->datagram, skipped.next.bytes())));
  }
  return goes_on_there && continues_stream(went_on_from, datagram) == true;
}

bool skipped_output::lies_past_own_loss_at_place(const saved_buffer& record, const recent_output& output,
                                                 known_place member) const {
  if (!skipped_ || !skipped_->next_held || !record.raw_data || record.is_placed() || !member.exact ||
      member.output == 0 || member.output + 1 != skipped_->next_output || record.arrival_order != member.order + 1 ||
      record.last_after_loss != record.arrival_order || record.source == skipped_->next_source)
    return false;
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (arrival_ms > skipped_->next_arrival_ms + copy_arrival_spread_ms ||
      arrival_ms < skipped_->next_arrival_ms - kept_ms_)
    return false;
  const byte_view datagram = record.raw_data.bytes();
  const byte_view went_on_from = skipped_->went_on_from.bytes();
  for (std::size_t index = 0; index < skipped_->broken.size; ++index) {
    const std::uint16_t pid = skipped_->broken.pids[index];
    const std::optional<std::uint8_t> from = last_counter(went_on_from, pid);
    const std::optional<last_of_pid> sent = last_sent_of(output, pid);
    if (from && sent && goes_on_from(*from, datagram, pid) == false &&
        goes_on_from(sent->counter, datagram, pid) == false)
      return true;
  }
  return false;
}

}  // namespace ulvo
