// Gathers packets into batches of whole units without copying them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/aggregation/spill_timer.h"
#include "foundation/buffer/buffer_slice.h"

namespace ulvo {

enum class batch_reason { full = 0, flushed = 1, timed_out = 2 };

struct batch_settings {
  std::size_t capacity_bytes = 0;
  // A batch is handed over when nothing was put for this long; 0 for never.
  int period_ms = 0;
  // Less than 1 counts as 1.
  int unit_size = 1;
};

// Must be held by a shared_ptr; a running timer keeps it alive. Any thread may call it.
class slice_batcher : public std::enable_shared_from_this<slice_batcher> {
 public:
  // Called under the batcher's lock: it must not call back into the batcher.
  using batch_handler = std::function<void(std::vector<buffer_slice>& batch, batch_reason reason)>;

  slice_batcher(batch_handler handler, asio::io_context& io, const batch_settings& settings);

  // Ignores a packet that is not made of whole units, and every packet when a batch cannot hold one unit.
  void put(const buffer_ptr& packet);
  // Calls the handler even when the batch is empty.
  void flush();

 private:
  void hand_over(batch_reason reason);
  void hand_over_if_overdue();

  const batch_handler handler_;
  const std::size_t capacity_;
  const std::size_t unit_size_;
  std::mutex mutex_;
  spill_timer timer_;
  std::vector<buffer_slice> batch_;
  std::size_t total_ = 0;
};

}  // namespace ulvo
