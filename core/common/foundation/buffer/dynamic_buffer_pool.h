// Hands out heap buffers of one size and limits how many may be out at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

// Must be held by a shared_ptr: each buffer keeps its pool alive. Any thread may take.
class dynamic_buffer_pool : public std::enable_shared_from_this<dynamic_buffer_pool> {
 public:
  // The limit starts at 0, which refuses every take.
  dynamic_buffer_pool(std::uint32_t buffer_size, std::string_view name);
  ~dynamic_buffer_pool();

  void set_limit(std::uint32_t limit) { limit_ = limit; }

  // An empty handle at the limit.
  buffer_ptr get_buffer();

  std::uint32_t buffer_size() const { return buffer_size_; }
  std::uint32_t outstanding() const { return outstanding_; }

 private:
  class buffer;

  const std::uint32_t buffer_size_;
  const std::string name_;
  std::atomic<std::uint32_t> limit_{0};
  std::atomic<std::uint32_t> outstanding_{0};
};

}  // namespace ulvo
