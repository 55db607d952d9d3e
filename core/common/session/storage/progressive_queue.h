// The store of on-demand content: a window of numbered segments that begins at the next one to be read. Segments may
// come in any order, and leave in order. Segment n lies in slot n modulo the number of slots.
//
// The owner serialises its calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "session/queue/queue_figures.h"
#include "session/storage/segment_storage.h"

namespace ulvo {

// The presentation times of a segment's first and last picture.
struct time_range {
  static constexpr std::int64_t unknown = -1;

  std::int64_t from_ms = unknown;
  std::int64_t to_ms = unknown;

  bool known() const { return from_ms >= 0; }
};

class progressive_queue {
 public:
  explicit progressive_queue(std::unique_ptr<segment_storage> storage);

  // False when the segment cannot be stored now. One that never can, or that is a duplicate, is dropped with true.
  bool insert(std::uint32_t sequence, time_range times, byte_view bytes);

  // Empty when the next segment is missing or cannot be read.
  buffer_ptr pop_next();
  // Empty unless the segment is ready to be read. It stays in the store.
  buffer_ptr read(std::int64_t sequence);
  // Makes `sequence` the next segment to be read; at most the one after the latest good one.
  void discard_before(std::int64_t sequence);

  // Keeps the start index.
  void reset();
  // An empty store holds other segments back until this one has come.
  void set_start_index(std::optional<std::uint32_t> sequence);

  // The segment with which the store began; nothing while it is empty.
  std::optional<std::int64_t> started_at() const { return started_at_; }
  queue_progress progress() const;
  queue_fullness buffer_fullness() const;
  // From 0 to 1, gaps included.
  double fill_ratio() const;
  // Whether the storage has failed since the last call.
  bool take_failure();

 private:
  static constexpr std::int64_t no_segment = -1;

  struct entry {
    std::int64_t sequence = no_segment;
    std::size_t size = 0;
    time_range times;
  };

  std::int64_t slots() const { return static_cast<std::int64_t>(entries_.size()); }
  std::size_t slot_of(std::int64_t sequence) const { return static_cast<std::size_t>(sequence % slots()); }
  bool holds(std::int64_t sequence) const { return entries_[slot_of(sequence)].sequence == sequence; }
  std::int64_t window_start() const;

  bool store(std::int64_t sequence, time_range times, byte_view bytes);
  void start_if_possible(std::int64_t sequence);
  void advance_good();
  void free_slot(std::size_t slot);
  std::int32_t buffered_duration_ms() const;

  const std::unique_ptr<segment_storage> storage_;
  std::vector<entry> entries_;
  std::optional<std::int64_t> awaited_start_;
  std::optional<std::int64_t> started_at_;
  std::int64_t first_ = 0;
  std::int64_t latest_good_ = no_segment;
  std::int64_t latest_ = no_segment;
  std::int64_t latest_good_time_ms_ = time_range::unknown;
  bool failed_ = false;
};

}  // namespace ulvo
