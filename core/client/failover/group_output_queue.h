// The output of a failover group, waiting to be read. It is bounded, because the packets belong to the members'
// pools: a reader that is slow, or absent, must not starve reception. Any thread may call it.
#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/byte_writer.h"

namespace ulvo {

class group_output_queue {
 public:
  explicit group_output_queue(std::size_t capacity) : waiting_(capacity) {}

  // A full queue gives up its older half, and counts what it gave up. Returns how many packets wait now.
  std::size_t push(buffer_ptr packet) {
    const std::lock_guard lock(lock_);
    if (waiting_.full()) {
      const std::size_t given_up = waiting_.size() / 2;
      waiting_.erase_begin(given_up);
      discarded_ += given_up;
    }
    waiting_.push_back(std::move(packet));
    return waiting_.size();
  }

  // The packets given up since the queue was made, unread.
  std::uint64_t discarded() const {
    const std::lock_guard lock(lock_);
    return discarded_;
  }

  // Copies as many bytes as fit. Nothing when none wait.
  std::optional<std::size_t> read(byte_span room) {
    const std::lock_guard lock(lock_);
    if (!has_unread_bytes()) return std::nullopt;
    std::size_t copied = 0;
    while (copied < room.size() && has_unread_bytes()) {
      const std::size_t count = std::min<std::size_t>(room.size() - copied, current_.size());
      std::copy_n(current_.data(), count, room.data() + copied);
      current_.set_offset(current_.offset() + count);
      copied += count;
    }
    return copied;
  }

 private:
  bool has_unread_bytes() {
    while (current_.bytes().empty() && !waiting_.empty()) {
      current_ = std::move(waiting_.front());
      waiting_.pop_front();
    }
    return !current_.bytes().empty();
  }

  mutable std::mutex lock_;
  boost::circular_buffer<buffer_ptr> waiting_;
  buffer_ptr current_;  // Out of an overflow's reach, so that the reader never gets half a packet.
  std::uint64_t discarded_ = 0;
};

}  // namespace ulvo
