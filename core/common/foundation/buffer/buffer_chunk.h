// One block of a chunked_buffer_pool, cut into equal buffers. It outlives its pool for as long as any of
// its buffers is still out, at no cost to taking and returning them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class buffer_chunk {
 public:
  struct layout {
    std::uint32_t buffer_size;
    std::uint32_t buffer_count;
    std::uint32_t leading_bytes;
  };

  struct abandon {
    void operator()(buffer_chunk* chunk) const noexcept;
  };
  using owner = std::unique_ptr<buffer_chunk, abandon>;

  // Null when there is no memory for it.
  static owner create(const layout& shape) noexcept;

  // An empty handle when that buffer is out.
  buffer_ptr try_take(std::size_t index) noexcept { return slots_[index].try_take(); }

 private:
  class slot final : public buffer_impl {
   public:
    void place(buffer_chunk& chunk, std::span<std::uint8_t> memory) noexcept;
    buffer_ptr try_take() noexcept;
    void orphan() noexcept;
    bool is_pooled() const noexcept override { return true; }

   private:
    void retire(std::int32_t count) noexcept override;

    buffer_chunk* chunk_ = nullptr;
  };

  buffer_chunk(const layout& shape, std::size_t block_size);
  ~buffer_chunk() = default;

  void drop_keeper() noexcept;

  std::unique_ptr<std::uint8_t[]> block_;
  std::vector<slot> slots_;
  // The owner, plus each buffer that has not yet been both orphaned and returned.
  std::atomic<std::size_t> keepers_;
};

}  // namespace ulvo
