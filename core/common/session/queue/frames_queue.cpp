/*
 * Keeps records under one mutex in a ring that insert fills and pop empties. With a gap limit set,
 * next_to_read_ ties the two together: pop moves it on, insert turns away what lies before it, and
 * front_waits_for_gap compares it with the front. pop notes when it first meets a gap, and
 * take_lost_segment measures the wait from there.
 */
#include "session/queue/frames_queue.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "sources/delivery.h"

namespace ulvo {
namespace {

bool is_numbered(const delayed_buffer& record) { return record.sequence != delivery::null_datagram_sequence; }

}  // namespace

frames_queue::frames_queue(const settings& settings)
    : capacity_(settings.capacity), rule_(settings.rule), max_gap_wait_ms_(settings.max_gap_wait_ms) {}

std::optional<std::size_t> frames_queue::insert(const delayed_buffer& record) {
  std::unique_lock lock(mutex_);
  const bool in_order = max_gap_wait_ms_ && is_numbered(record);
  // The reader passes no gap, so this is another copy of a segment that it has had. A download's segments come whole.
  if (in_order && next_to_read_ && record.sequence < *next_to_read_) return records_.size();
  // A repair fills a gap at which the reader may be waiting, so it is taken however full the queue is.
  if (in_order && !records_.empty() && record.sequence <= records_.back().sequence) {
    insert_in_place(record);
    return records_.size();
  }

  const bool full = records_.size() >= capacity_;
  if (full) {
    if (rule_ == when_full::refuse) return std::nullopt;
    // With a capacity of 8 and 8 records queued, 8 - 4 = 4 go, and the new one makes 5.
    records_.pop_front(records_.size() - capacity_ / 2);
    overflowed_ = true;
  }
  records_.push_back(record);
  const std::size_t count = records_.size();
  lock.unlock();

  if (full) ULVO_LOG_WARNING(log_module::general) << "frames_queue::insert OVERFLOW";
  return count;
}

std::optional<frames_queue::popped> frames_queue::pop() {
  const std::lock_guard lock(mutex_);
  if (records_.empty()) return std::nullopt;
  if (front_waits_for_gap()) {
    // Set once per gap, so that the wait counts from the first pop that met it and not from the
    // latest.
    if (!gap_found_ms_) gap_found_ms_ = now_ms();
    return std::nullopt;
  }
  gap_found_ms_.reset();
  // The front still counts in size() here, hence the - 1. The exchange lets only the first record
  // after an overflow carry the mark.
  popped oldest{.record = std::move(records_.front()),
                .remaining = records_.size() - 1,
                .follows_overflow = std::exchange(overflowed_, false)};
  records_.pop_front();
  if (max_gap_wait_ms_ && is_numbered(oldest.record)) next_to_read_ = oldest.record.sequence + 1;
  return oldest;
}

void frames_queue::clear() {
  const std::lock_guard lock(mutex_);
  records_.clear();
  overflowed_ = false;
  next_to_read_.reset();
  gap_found_ms_.reset();
}

void frames_queue::expect_next(std::uint32_t sequence) {
  const std::lock_guard lock(mutex_);
  if (max_gap_wait_ms_ && records_.empty()) next_to_read_ = sequence;
}

bool frames_queue::take_lost_segment(std::int64_t now_ms) {
  const std::lock_guard lock(mutex_);
  if (!gap_found_ms_ || !front_waits_for_gap() || now_ms - *gap_found_ms_ <= *max_gap_wait_ms_) return false;
  ULVO_LOG_WARNING(log_module::general) << "frames_queue::pop - gave up waiting; seq=" << *next_to_read_
                                        << " next=" << records_.front().sequence;
  // next_to_read_ stays, so the reader goes on waiting at this gap; another report needs a pop to
  // find it again and the whole wait to pass.
  gap_found_ms_.reset();
  return true;
}

bool frames_queue::front_waits_for_gap() const {
  if (!max_gap_wait_ms_ || !next_to_read_ || records_.empty() || !is_numbered(records_.front())) return false;
  return records_.front().sequence > *next_to_read_;
}

// Another copy of a segment is dropped.
void frames_queue::insert_in_place(const delayed_buffer& record) {
  // Walks from the back: 7 in 5, 6, 9 passes 9, stops behind 6 and goes in at place 2, while a
  // second 6 stops at its equal.
  std::size_t place = records_.size();
  while (place > 0 && (!is_numbered(records_.at(place - 1)) || records_.at(place - 1).sequence > record.sequence)) {
    --place;
  }
  if (place > 0 && records_.at(place - 1).sequence == record.sequence) return;
  records_.insert(place, record);
}

}  // namespace ulvo
