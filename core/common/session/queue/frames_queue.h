// The bounded hand-over from the client thread to the reader. Either side holds its lock only to move records, so
// neither waits for the other's work.
#pragma once

#include <cstddef>
#include <cstdint>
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

  struct settings {
    std::size_t capacity = 0;
    when_full rule = when_full::drop_oldest;
    // The records of a download without a store of its own, numbered by segment. A repair that comes after the
    // segments behind it takes its place in front of them, and the reader waits where a segment is missing: for this
    // long at most, once it has found the gap, before the segment counts as lost. Nothing when records go out as they
    // come.
    std::optional<std::int64_t> max_gap_wait_ms;
  };

  struct popped {
    delayed_buffer record;
    std::size_t remaining = 0;
    bool follows_overflow = false;  // Not marked in the buffer, which other queues may share.
  };

  explicit frames_queue(const settings& settings);

  // The number of records queued afterwards; nothing when the record was refused.
  std::optional<std::size_t> insert(const delayed_buffer& record);
  // Nothing as well while the reader waits at a gap.
  std::optional<popped> pop();
  void clear();
  // In order: the segment that the reader is to get first, when the queue is empty.
  void expect_next(std::uint32_t sequence);

  // Whether the reader has waited too long for a missing segment since the last call. Any thread.
  bool take_lost_segment(std::int64_t now_ms);

 private:
  // These need mutex_.
  bool front_waits_for_gap() const;
  void insert_in_place(const delayed_buffer& record);

  const std::size_t capacity_;
  const when_full rule_;
  const std::optional<std::int64_t> max_gap_wait_ms_;
  std::mutex mutex_;
  record_ring records_;
  bool overflowed_ = false;
  // In order only: the segment after the one that the reader took last. Nothing before the first.
  std::optional<std::uint32_t> next_to_read_;
  std::optional<std::int64_t> gap_found_ms_;  // When the reader found the gap at the front.
};

}  // namespace ulvo
