// The reference-counted block of bytes behind a buffer_ptr. Each kind of buffer (heap, pool, a caller's
// memory) derives from it and says what happens when the last holder lets go.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "foundation/code_layout.h"

namespace ulvo {

// Only the count is safe to change from several threads. Whoever fills a buffer does so before
// handing it to another thread.
class buffer_impl {
 public:
  // Over memory that stays its creator's, as this object does. It starts with one holder, for a
  // buffer_ptr to adopt.
  explicit buffer_impl(std::span<std::uint8_t> memory) noexcept : count_(one_holder) { attach(memory); }
  virtual ~buffer_impl() = default;
  buffer_impl(const buffer_impl&) = delete;
  buffer_impl& operator=(const buffer_impl&) = delete;

  std::uint8_t* data() const noexcept { return data_; }
  std::uint32_t capacity() const noexcept { return capacity_; }
  std::uint32_t size() const noexcept { return size_; }
  void set_size(std::uint32_t size) noexcept { size_ = size; }

  bool flag_a() const noexcept { return discontinuity_; }
  bool flag_b() const noexcept { return restart_; }
  void set_flag_a(bool on) noexcept { discontinuity_ = on; }
  void set_flag_b(bool on) noexcept { restart_ = on; }

  virtual bool is_pooled() const noexcept { return false; }

  // Holders + 1 while in use, 0 when free. The extra one keeps a pool from handing the buffer out
  // while its last holder is still clearing the flags.
  std::int32_t use_count() const noexcept { return count_.load(std::memory_order_relaxed) & count_mask; }
  void add_ref() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

  // Whether the caller's handle is the only one. Nobody can add a holder without being one, so the answer stays true
  // until this one hands out another; and whatever other holders did before letting go is visible.
  bool has_one_holder() const noexcept { return (count_.load(std::memory_order_acquire) & count_mask) == one_holder; }

  // Out of line: every handle that lets go calls it, and inlined at each it would spread the code that runs for every
  // packet over more lines of the instruction cache.
  ULVO_HOT void release() noexcept;

 protected:
  // A free buffer that has no memory yet.
  buffer_impl() noexcept = default;

  void attach(std::span<std::uint8_t> memory) noexcept {
    data_ = memory.data();
    capacity_ = static_cast<std::uint32_t>(memory.size());
  }

  // Runs on whichever thread drops the last handle. `count` is what remains of the count, for mark_free.
  virtual void retire(std::int32_t count) noexcept { mark_free(count); }

  // Gives a free buffer its first holder.
  bool try_claim() noexcept {
    std::int32_t expected = 0;
    return use_count() == 0 && count_.compare_exchange_strong(expected, one_holder, std::memory_order_acquire);
  }

  // An owner that goes away orphans its buffers. Exactly one of these two returns true for each of them,
  // whichever comes second, and its caller has the last word on the buffer's memory.
  bool mark_free(std::int32_t count) noexcept {
    return (count_.fetch_sub(count, std::memory_order_acq_rel) & orphan_bit) != 0;
  }
  bool mark_orphaned() noexcept { return count_.fetch_or(orphan_bit, std::memory_order_acq_rel) == 0; }

 private:
  void clear_flags() noexcept {
    discontinuity_ = false;
    restart_ = false;
  }

  static constexpr std::int32_t one_holder = 2;
  static constexpr std::int32_t orphan_bit = 1 << 30;
  static constexpr std::int32_t count_mask = orphan_bit - 1;

  std::uint8_t* data_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t size_ = 0;
  std::atomic<std::int32_t> count_{0};
  bool discontinuity_ = false;
  bool restart_ = false;
};

}  // namespace ulvo
