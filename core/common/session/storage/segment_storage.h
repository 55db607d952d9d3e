// Where a progressive store keeps its bytes: equal slots in memory, in a file, or in buffers of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/buffer/buffer_ptr.h"
#include "session/progressive_cache.h"
#include "wire/byte_reader.h"

namespace ulvo {

inline constexpr std::uint32_t segment_slot_size = 1452;

// The owner serialises its calls.
class segment_storage {
 public:
  virtual ~segment_storage() = default;

  // At least one.
  std::size_t slots() const { return slots_; }

  // `bytes` fits a slot.
  virtual bool write_storage(std::size_t slot, byte_view bytes) = 0;
  // The `size` bytes last written there, in a buffer that may outlive the storage; empty on failure.
  virtual buffer_ptr read_storage(std::size_t slot, std::size_t size) = 0;
  // The slot's bytes will not be read again.
  virtual void release(std::size_t /*slot*/) {}

 protected:
  explicit segment_storage(std::size_t slots) : slots_(slots) {}

 private:
  const std::size_t slots_;
};

std::unique_ptr<segment_storage> make_segment_storage(const progressive_cache& cache);

}  // namespace ulvo
