// Gathers small packets into larger buffers of whole units, and hands each buffer over when it is full,
// flushed or overdue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "foundation/aggregation/spill_timer.h"
#include "foundation/buffer/buffer_ptr.h"
#include "foundation/buffer/chunked_buffer_pool.h"

namespace ulvo {

// Called under the aggregator's lock: it must not call back into the aggregator.
class sozu_buffer_ptr_spill_handler {
 public:
  // The buffer is never empty, and has the header size as headroom. `partial` means flushed or overdue.
  virtual void on_spill(buffer_ptr& buffer, bool partial) = 0;
  // The pool had none left.
  virtual void on_no_buffer() {}

 protected:
  ~sozu_buffer_ptr_spill_handler() = default;
};

struct aggregation_settings {
  // Of a full buffer, header included. A pool buffer's capacity caps it, and stands in for 0.
  std::size_t max_size = 0;
  std::size_t header_size = 0;
  // Whether one packet may be spread over two buffers.
  bool split = false;
  std::shared_ptr<chunked_buffer_pool> pool{};
  // Whether a heap buffer is used when no pool gives one.
  bool heap_fallback = true;
};

// Must be held by a shared_ptr; a running timer keeps it alive. Any thread may call it.
class sozu_buffer_ptr : public std::enable_shared_from_this<sozu_buffer_ptr> {
 public:
  sozu_buffer_ptr(std::weak_ptr<sozu_buffer_ptr_spill_handler> handler, aggregation_settings settings);

  // 1 at first. Ignores a size below 1.
  void set_unit_size(int unit_size);
  // From the next buffer on, spills a buffer at the latest this long after it was begun; 0 for never.
  void set_timer(asio::io_context& io, int period_ms);

  // False when not all of the packet was taken: there is no buffer, the handler is gone, the packet can
  // never fit, or it ends in part of a unit.
  bool put(const buffer_ptr& packet);
  void flush();

 private:
  bool begin_buffer(sozu_buffer_ptr_spill_handler& handler);
  std::size_t room() const;
  void append(std::span<const std::uint8_t> units);
  void spill(sozu_buffer_ptr_spill_handler& handler, bool partial);
  void spill_if_overdue();

  const std::weak_ptr<sozu_buffer_ptr_spill_handler> handler_;
  std::mutex mutex_;
  aggregation_settings settings_;
  std::size_t unit_size_ = 1;
  buffer_ptr current_;
  std::optional<spill_timer> timer_;
};

}  // namespace ulvo
