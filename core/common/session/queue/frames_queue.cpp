#include "session/queue/frames_queue.h"

#include <utility>

#include "foundation/log/log.h"

namespace ulvo {

frames_queue::frames_queue(std::size_t capacity, when_full rule) : capacity_(capacity), rule_(rule) {}

std::optional<std::size_t> frames_queue::insert(const delayed_buffer& record) {
  std::unique_lock lock(mutex_);
  const bool full = records_.size() >= capacity_;
  if (full) {
    if (rule_ == when_full::refuse) return std::nullopt;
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
  popped oldest{.record = std::move(records_.front()),
                .remaining = records_.size() - 1,
                .follows_overflow = std::exchange(overflowed_, false)};
  records_.pop_front();
  return oldest;
}

void frames_queue::clear() {
  const std::lock_guard lock(mutex_);
  records_.clear();
  overflowed_ = false;
}

}  // namespace ulvo
