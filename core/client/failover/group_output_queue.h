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

  struct piece {
    std::size_t size = 0;
    bool after_gap = false;  // Packets were given up in front of its first byte.
  };

  // A full queue gives up its older half, and counts what it gave up. Returns how many packets wait now.
  std::size_t push(buffer_ptr packet) {
    const std::lock_guard lock(lock_);
    if (waiting_.full()) {
      const std::size_t given_up = waiting_.size() / 2;
      waiting_.erase_begin(given_up);
      discarded_ += given_up;
      gap_ahead_ = true;
    }
    waiting_.push_back(std::move(packet));
    return waiting_.size();
  }

  // The packets given up since the queue was made, unread.
  std::uint64_t discarded() const {
    const std::lock_guard lock(lock_);
    return discarded_;
  }

  // Copies as many bytes as fit, up to a gap: what follows one is read apart, marked. Nothing when none wait.
  std::optional<piece> read(byte_span room) {
    const std::lock_guard lock(lock_);
    piece read;
    while (read.size < room.size() && (!current_.bytes().empty() || take_next(read))) {
      const std::size_t count = std::min<std::size_t>(room.size() - read.size, current_.size());
      std::copy_n(current_.data(), count, room.data() + read.size);
      current_.set_offset(current_.offset() + count);
      read.size += count;
    }
    if (read.size == 0) return std::nullopt;
    return read;
  }

 private:
  // Moves to the next packet that waits, unless a gap lies before it and `read` holds bytes from before the gap.
  bool take_next(piece& read) {
    while (current_.bytes().empty() && !waiting_.empty()) {
      if (gap_ahead_ && read.size > 0) return false;
      read.after_gap = read.after_gap || std::exchange(gap_ahead_, false);
      current_ = std::move(waiting_.front());
      waiting_.pop_front();
    }
    return !current_.bytes().empty();
  }

  mutable std::mutex lock_;
  boost::circular_buffer<buffer_ptr> waiting_;
  buffer_ptr current_;  // Out of an overflow's reach, so that the reader never gets half a packet.
  std::uint64_t discarded_ = 0;
  bool gap_ahead_ = false;  // Packets were given up in front of the first that waits.
};

}  // namespace ulvo
