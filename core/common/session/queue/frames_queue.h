// The bounded hand-over from the client thread to the reader. Either side holds its lock only to move records, so
// neither waits for the other's work.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

#include "session/queue/record_ring.h"

namespace ulvo {

class frames_queue {
 public:
  enum class when_full {
    drop_oldest,  // Live: a reader that fell behind skips half of the queue.
    refuse,       // On demand: nothing may be lost, and the source can wait.
  };

  struct popped {
    delayed_buffer record;
    std::size_t remaining = 0;
    bool follows_overflow = false;  // Not marked in the buffer, which other queues may share.
  };

  frames_queue(std::size_t capacity, when_full rule);

  // The number of records queued afterwards; nothing when the record was refused.
  std::optional<std::size_t> insert(const delayed_buffer& record);
  std::optional<popped> pop();
  void clear();

 private:
  const std::size_t capacity_;
  const when_full rule_;
  std::mutex mutex_;
  record_ring records_;
  bool overflowed_ = false;
};

}  // namespace ulvo
