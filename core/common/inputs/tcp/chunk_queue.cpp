/*
 * Copies incoming chunks into a bounded queue and hands them out in order, piece by piece, with a
 * mutex guarding the chunks, the byte count and the offset into the oldest chunk.
 */
#include "inputs/tcp/chunk_queue.h"

#include <algorithm>

namespace ulvo {

bool chunk_queue::push(byte_view chunk) {
  // An empty chunk at the front would make pop_buffer return 0, as if nothing were queued.
  if (chunk.empty()) return true;
  buffer_ptr copy = copy_to_buffer(chunk);
  const std::lock_guard lock(mutex_);
  // Checked before adding, so the last chunk may pass the limit: with a limit of 100 and 99
  // queued, 50 more are taken.
  if (queued_bytes_ >= limit_bytes_) return false;
  chunks_.push_back(std::move(copy));
  queued_bytes_ += chunk.size();
  return true;
}

std::size_t chunk_queue::pop_buffer(byte_span room) {
  const std::lock_guard lock(mutex_);
  if (chunks_.empty()) return 0;
  const byte_view rest = chunks_.front().bytes().subspan(taken_from_oldest_);
  const std::size_t count = std::min(rest.size(), room.size());
  std::copy_n(rest.begin(), count, room.begin());
  queued_bytes_ -= count;
  taken_from_oldest_ += count;
  if (count == rest.size()) {
    chunks_.pop_front();
    taken_from_oldest_ = 0;
  }
  return count;
}

std::size_t chunk_queue::queued_bytes() const {
  const std::lock_guard lock(mutex_);
  return queued_bytes_;
}

}  // namespace ulvo
