/*
 * Keeps segments in a ring of slots and gives them out in order. insert() fills a slot, opens the
 * window if there is none, and moves latest_good_ along the run without gaps; read() and
 * pop_next() go no further than that run. entries_ tells which segment a slot holds while storage_
 * has just the bytes, so the two must change together. A storage failure stays in failed_ until
 * take_failure() collects it.
 */
#include "session/storage/progressive_queue.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

// Higher numbers are marks, such as that of the null datagram.
constexpr std::uint32_t max_sequence = std::numeric_limits<std::int32_t>::max();

}  // namespace

// Counts the slots through the member storage_, since the parameter has been moved from by then.
// This needs storage_ to be declared before entries_.
progressive_queue::progressive_queue(std::unique_ptr<segment_storage> storage)
    : storage_(std::move(storage)), entries_(storage_->slots()) {
  ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::progressive_queue - size=" << slots();
}

bool progressive_queue::insert(std::uint32_t sequence, time_range times, byte_view bytes) {
  if (sequence > max_sequence || bytes.size() > segment_slot_size) return true;
  ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::insert - index=" << sequence
                                      << " file index=" << slot_of(sequence) << " last good=" << latest_good_
                                      << " ts_from=" << times.from_ms << " ts_to=" << times.to_ms;

  // The difference is taken in 64 bits, so a sequence in front of the window comes out negative
  // and passes. With 10 slots and a window from 20, 29 fits and 30 is refused, as it needs the
  // slot of 20.
  if ((started_at_ || awaited_start_) && sequence - window_start() >= slots()) {
    ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::insert - very new; index=" << sequence
                                        << " last good=" << latest_good_;
    return false;
  }
  if (started_at_ && sequence < first_) {
    ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::insert - late (duplicate); index=" << sequence
                                        << " file index=" << slot_of(sequence);
    return true;
  }
  if (!store(sequence, times, bytes)) return false;

  latest_ = std::max<std::int64_t>(latest_, sequence);
  // Without an awaited start, the first segment stored opens the window, whatever its number.
  if (!started_at_) start_if_possible(awaited_start_.value_or(sequence));
  if (started_at_) advance_good();
  return true;
}

buffer_ptr progressive_queue::pop_next() {
  buffer_ptr segment = read(first_);
  // A failed read leaves first_ where it is, so the next call tries the same segment again.
  if (segment) discard_before(first_ + 1);
  return segment;
}

buffer_ptr progressive_queue::read(std::int64_t sequence) {
  if (sequence < first_ || sequence > latest_good_) return {};
  const std::size_t slot = slot_of(sequence);
  buffer_ptr segment = storage_->read_storage(slot, entries_[slot].size);
  if (!segment && !std::exchange(failed_, true)) {
    ULVO_LOG_ERROR(log_module::general) << "progressive_queue::read - read failed at " << slot << " index=" << sequence;
  }
  return segment;
}

void progressive_queue::discard_before(std::int64_t sequence) {
  // A jump past latest_good_ + 1 would leave latest_good_ waiting for a segment in front of the
  // window, which insert() drops as late.
  for (; first_ < sequence; ++first_) free_slot(slot_of(first_));
}

void progressive_queue::reset() {
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) free_slot(slot);
  started_at_.reset();
  first_ = 0;
  latest_good_ = latest_ = no_segment;
  // Must go back to unknown, or the first picture after the next start would not lend its time to
  // the segments before it.
  latest_good_time_ms_ = time_range::unknown;
}

void progressive_queue::set_start_index(std::optional<std::uint32_t> sequence) {
  awaited_start_.reset();
  if (!sequence || *sequence > max_sequence) return;
  // In a store that has already started, this takes effect only after a reset().
  awaited_start_ = *sequence;
  // The segment may have overtaken the reply that names it.
  if (!started_at_) start_if_possible(*sequence);
  if (started_at_) advance_good();
}

queue_progress progressive_queue::progress() const {
  return {.first = static_cast<std::int32_t>(first_),
          .latest_good = static_cast<std::int32_t>(latest_good_),
          .latest = static_cast<std::int32_t>(latest_)};
}

// percent covers the run without gaps, fill_percent everything up to latest_. With 10 slots,
// first_ 20, latest_good_ 22 and latest_ 25 they are 30 and 60.
queue_fullness progressive_queue::buffer_fullness() const {
  return {.percent = 100.0 * static_cast<double>(latest_good_ - first_ + 1) / static_cast<double>(slots()),
          .duration_ms = buffered_duration_ms(),
          .fill_percent = 100.0 * fill_ratio(),
          .latest_good = static_cast<std::int32_t>(latest_good_)};
}

double progressive_queue::fill_ratio() const {
  const std::int64_t spanned = std::clamp<std::int64_t>(latest_ - window_start() + 1, 0, slots());
  return static_cast<double>(spanned) / static_cast<double>(slots());
}

bool progressive_queue::take_failure() { return std::exchange(failed_, false); }

std::int64_t progressive_queue::window_start() const { return started_at_ ? first_ : awaited_start_.value_or(0); }

// Two segments of the window never share a slot. One from outside it gives way, as it would never be read.
bool progressive_queue::store(std::int64_t sequence, time_range times, byte_view bytes) {
  const std::size_t slot = slot_of(sequence);
  const std::int64_t held = entries_[slot].sequence;
  if (held == sequence) {
    ULVO_LOG_INFO(log_module::general) << "progressive_queue::insert - harmless overwrite; index=" << sequence
                                       << " file index=" << slot;
    return true;
  }
  // With 10 slots and an awaited start of 25, segment 23 finds 33 in slot 3 and is dropped.
  if (held != no_segment && sequence < window_start()) {
    ULVO_LOG_WARNING(log_module::general)
        << "progressive_queue::insert - overwrite at " << slot << " new=" << sequence << " queue=" << held;
    return true;
  }
  if (!storage_->write_storage(slot, bytes)) {
    ULVO_LOG_WARNING(log_module::general)
        << "progressive_queue::insert - write failed at " << slot << " new=" << sequence << " queue=" << held;
    // The write may have spoilt part of the slot, so the entry must no longer vouch for what was
    // there.
    free_slot(slot);
    failed_ = true;
    return false;
  }
  entries_[slot] = {.sequence = sequence, .size = bytes.size(), .times = times};
  return true;
}

void progressive_queue::start_if_possible(std::int64_t sequence) {
  if (!holds(sequence)) return;
  started_at_ = first_ = sequence;
  // One short of the start, so that advance_good() takes in the start segment itself.
  latest_good_ = sequence - 1;
}

// A segment without a picture takes the time of the one before it. Those before the very first picture take that
// picture's, which happens once after each start.
void progressive_queue::advance_good() {
  // Ends at a gap, and also at a full window: with 10 slots holding 20 to 29, number 30 looks in
  // slot 0 and finds 20.
  while (holds(latest_good_ + 1)) {
    time_range& times = entries_[slot_of(++latest_good_)].times;
    // If 5 and 6 have no picture and 7 runs from 400 to 440, then 5 and 6 get 400, and an 8
    // without a picture gets 440.
    if (!times.known()) {
      times = {latest_good_time_ms_, latest_good_time_ms_};
    } else if (latest_good_time_ms_ == time_range::unknown) {
      for (std::int64_t earlier = first_; earlier < latest_good_; ++earlier) {
        entries_[slot_of(earlier)].times = {times.from_ms, times.from_ms};
      }
    }
    latest_good_time_ms_ = times.to_ms;
  }
}

void progressive_queue::free_slot(std::size_t slot) {
  entries_[slot] = {};
  storage_->release(slot);
}

std::int32_t progressive_queue::buffered_duration_ms() const {
  if (!started_at_) {
    ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::buffer_fullness - no info; empty=1 last good="
                                        << latest_good_;
    return 0;
  }
  const std::int64_t from_ms = first_ <= latest_good_ ? entries_[slot_of(first_)].times.from_ms : time_range::unknown;
  const std::int64_t duration_ms = latest_good_time_ms_ - from_ms;
  // Times that run backwards give 0 rather than a negative duration.
  if (latest_good_time_ms_ > 0 && from_ms >= 0 && duration_ms >= 0) return static_cast<std::int32_t>(duration_ms);

  ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::buffer_fullness - invalid ts; m_latestGoodIndex="
                                      << latest_good_ << " m_first=" << first_;
  ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::buffer_fullness - invalid ts; ts_to="
                                      << latest_good_time_ms_ << " ts_from=" << from_ms << " d=" << duration_ms;
  return 0;
}

}  // namespace ulvo
