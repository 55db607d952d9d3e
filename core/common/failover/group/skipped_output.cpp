#include "failover/group/skipped_output.h"

#include <algorithm>

#include "failover/packets/stream_position.h"

namespace ulvo {
namespace {

// The counter of the last packet of the PID that went out, from the latest datagram sent that carries it and is still
// held; nothing where none is.
std::optional<std::uint8_t> last_sent_counter(const recent_output& output, std::uint16_t pid) {
  for (std::size_t back = 0; back < output.size(); ++back) {
    const buffer_ptr& sent = output.before_last(back).datagram;
    if (!sent) continue;
    if (const std::optional<std::uint8_t> last = last_counter(sent.bytes(), pid)) return last;
  }
  return std::nullopt;
}

}  // namespace

void skipped_output::note_passing_over(const saved_buffer& record, const buffer_ptr& before) {
  if (!before || !record.raw_data) return;
  const pid_list broken = pids_broken_between(before.bytes(), record.raw_data.bytes());
  if (broken.size == 0) return;
  skipped_ = passed_over{.went_on_from = before,
                         .broken = broken,
                         .next = record.raw_data,
                         .next_arrival_ms = record.arrival_at_fastest_ms(),
                         .next_source = record.source,
                         .next_order = record.arrival_order};
}

bool skipped_output::ends_with_last(const recent_output& output) const {
  return skipped_ && skipped_->next && !output.empty() && output.last().datagram &&
         std::ranges::equal(skipped_->next.bytes(), output.last().datagram.bytes());
}

bool skipped_output::lies_within_skipped(const saved_buffer& record, const recent_output& output) const {
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (!record.raw_data || (record.source == skipped_->next_source && record.arrival_order > skipped_->next_order) ||
      arrival_ms > skipped_->next_arrival_ms + copy_arrival_spread_ms ||
      arrival_ms < skipped_->next_arrival_ms - kept_ms_) {
    return false;
  }
  const byte_view datagram = record.raw_data.bytes();
  const byte_view went_on_from = skipped_->went_on_from.bytes();
  bool goes_on_there = false;
  for (std::size_t index = 0; index < skipped_->broken.size && !goes_on_there; ++index) {
    const std::uint16_t pid = skipped_->broken.pids[index];
    const std::optional<std::uint8_t> from = last_counter(went_on_from, pid);
    const std::optional<std::uint8_t> sent = last_sent_counter(output, pid);
    goes_on_there =
        from && sent && goes_on_from(*from, datagram, pid) == true && goes_on_from(*sent, datagram, pid) != true;
  }
  return goes_on_there && continues_stream(went_on_from, datagram) == true;
}

}  // namespace ulvo
