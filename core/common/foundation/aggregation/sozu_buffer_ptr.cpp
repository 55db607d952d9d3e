/*
 * Copies the whole units of each packet into the current buffer, which begin_buffer opens on
 * demand and spill hands to the handler. A buffer leaves when it has no room for what comes next,
 * on a flush, or when its timer ends. The mutex guards all of this, and the handler is called with
 * it held.
 */
#include "foundation/aggregation/sozu_buffer_ptr.h"

#include <algorithm>
#include <utility>

namespace ulvo {

sozu_buffer_ptr::sozu_buffer_ptr(std::weak_ptr<sozu_buffer_ptr_spill_handler> handler, aggregation_settings settings)
    : handler_(std::move(handler)), settings_(std::move(settings)) {}

void sozu_buffer_ptr::set_unit_size(int unit_size) {
  const std::lock_guard lock(mutex_);
  if (unit_size > 0) unit_size_ = static_cast<std::size_t>(unit_size);
}

void sozu_buffer_ptr::set_timer(asio::io_context& io, int period_ms) {
  const std::lock_guard lock(mutex_);
  timer_.emplace(io, period_ms);
}

// Here and below the handler is taken before the lock. Should this be its last reference, its destructor
// then runs outside the lock and may flush.
bool sozu_buffer_ptr::put(const buffer_ptr& packet) {
  const auto handler = handler_.lock();
  if (!handler) return false;
  const std::lock_guard lock(mutex_);

  std::span<const std::uint8_t> rest = packet.bytes();
  while (rest.size() >= unit_size_) {
    if (!current_ && !begin_buffer(*handler)) return false;
    // Without splitting, the whole rest must fit, a trailing part of a unit included, though that
    // part is never copied.
    const std::size_t needed = settings_.split ? unit_size_ : rest.size();
    if (room() < needed) {
      // Even a fresh buffer is too small, so spilling and trying again would go on for ever.
      if (current_.size() == 0) return false;
      spill(*handler, false);
      continue;
    }
    // With room for 18 bytes, units of 4 and a split packet of 24, 16 are taken; the 2 left hold
    // no unit, so the buffer is spilled and the next takes 8.
    const std::size_t taken = std::min(room(), rest.size()) / unit_size_ * unit_size_;
    append(rest.first(taken));
    rest = rest.subspan(taken);
    if (room() == 0) spill(*handler, false);
  }
  return rest.empty();
}

void sozu_buffer_ptr::flush() {
  const auto handler = handler_.lock();
  const std::lock_guard lock(mutex_);
  if (handler) spill(*handler, true);
}

bool sozu_buffer_ptr::begin_buffer(sozu_buffer_ptr_spill_handler& handler) {
  buffer_ptr buffer;
  if (settings_.pool) {
    buffer = settings_.pool->GetBuffer();
    if (!buffer) handler.on_no_buffer();
    if (buffer && settings_.max_size == 0) settings_.max_size = buffer.capacity();
  }
  if (!buffer && settings_.heap_fallback) buffer = make_buffer(settings_.max_size);
  // At least one byte must be left behind the header, or room() could wrap below zero. A maximum
  // still 0 here, as without a pool, fails too.
  if (!buffer || settings_.header_size >= std::min<std::size_t>(settings_.max_size, buffer.capacity())) return false;

  current_ = std::move(buffer);
  current_.set_offset(settings_.header_size);
  current_.set_size(0);
  // Runs from the buffer's beginning; later puts do not extend it.
  if (timer_) timer_->restart([self = shared_from_this()] { self->spill_if_overdue(); });
  return true;
}

std::size_t sozu_buffer_ptr::room() const {
  return std::min<std::size_t>(settings_.max_size, current_.capacity()) - current_.offset() - current_.size();
}

void sozu_buffer_ptr::append(std::span<const std::uint8_t> units) {
  std::ranges::copy(units, current_.data() + current_.size());
  current_.set_size(current_.size() + units.size());
}

void sozu_buffer_ptr::spill(sozu_buffer_ptr_spill_handler& handler, bool partial) {
  if (timer_) timer_->cancel();
  buffer_ptr buffer = std::exchange(current_, {});
  // A buffer begun for a packet that did not fit may hold nothing, and is then dropped.
  if (!buffer.bytes().empty()) handler.on_spill(buffer, partial);
}

void sozu_buffer_ptr::spill_if_overdue() {
  const auto handler = handler_.lock();
  const std::lock_guard lock(mutex_);
  // The wait may have ended just as its buffer was spilled and another begun, whose own deadline
  // still lies ahead. Only a timer leads here and none is ever removed, so timer_ is set.
  if (handler && timer_->expired()) spill(*handler, true);
}

}  // namespace ulvo
