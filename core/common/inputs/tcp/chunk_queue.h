// The bytes that a TCP connection has brought and the reader has not taken yet.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/byte_writer.h"

namespace ulvo {

// Safe between threads.
class chunk_queue {
 public:
  static constexpr std::size_t default_limit_bytes = 100 * 1024 * 1024;

  explicit chunk_queue(std::size_t limit_bytes = default_limit_bytes) : limit_bytes_(limit_bytes) {}

  // False, with nothing queued, once the limit is reached.
  bool push(byte_view chunk);

  // Moves as much of the oldest chunk as fits, and gives the count.
  std::size_t pop_buffer(byte_span room);

  std::size_t queued_bytes() const;

 private:
  const std::size_t limit_bytes_;
  mutable std::mutex mutex_;
  std::deque<buffer_ptr> chunks_;
  std::size_t taken_from_oldest_ = 0;
  std::size_t queued_bytes_ = 0;
};

}  // namespace ulvo
