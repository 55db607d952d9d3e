/*
 * Collects slices of packets under one mutex until the next unit finds no room, a flush comes or
 * puts cease for the period; each way ends in hand_over, which starts an empty batch.
 */
#include "foundation/aggregation/slice_batcher.h"

#include <algorithm>
#include <utility>

namespace ulvo {

slice_batcher::slice_batcher(batch_handler handler, asio::io_context& io, const batch_settings& settings)
    : handler_(std::move(handler)),
      capacity_(settings.capacity_bytes),
      unit_size_(static_cast<std::size_t>(std::max(settings.unit_size, 1))),
      timer_(io, settings.period_ms) {}

void slice_batcher::put(const buffer_ptr& packet) {
  const std::size_t size = packet.bytes().size();
  // A capacity below one unit would give slices of length 0, and the loop would not end.
  if (size == 0 || size % unit_size_ != 0 || capacity_ < unit_size_) return;

  const std::lock_guard lock(mutex_);
  for (std::size_t done = 0; done < size;) {
    // With a capacity of 10, units of 4 and a packet of 12, 8 bytes go out and 4 wait.
    if (capacity_ - total_ < unit_size_) hand_over(batch_reason::full);
    const std::size_t length = std::min(capacity_ - total_, size - done) / unit_size_ * unit_size_;
    batch_.emplace_back(packet, done, length);
    total_ += length;
    done += length;
  }
  timer_.restart([self = shared_from_this()] { self->hand_over_if_overdue(); });
}

void slice_batcher::flush() {
  const std::lock_guard lock(mutex_);
  hand_over(batch_reason::flushed);
}

void slice_batcher::hand_over(batch_reason reason) {
  std::vector<buffer_slice> batch = std::exchange(batch_, {});
  total_ = 0;
  timer_.cancel();
  handler_(batch, reason);
}

void slice_batcher::hand_over_if_overdue() {
  const std::lock_guard lock(mutex_);
  // A put may have restarted the timer while this call waited for the lock.
  if (timer_.expired()) hand_over(batch_reason::timed_out);
}

}  // namespace ulvo
