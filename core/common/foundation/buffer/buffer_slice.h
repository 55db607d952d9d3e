// A view of part of a buffer that keeps the buffer alive. Unlike a buffer_ptr it has a length of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class buffer_slice {
 public:
  buffer_slice() = default;

  // All that the handle shows. The slice's start is the buffer's, so consumed() is the handle's headroom.
  explicit buffer_slice(buffer_ptr buffer) noexcept;
  // `length` bytes from `skip` bytes behind the handle's offset.
  buffer_slice(buffer_ptr buffer, std::size_t skip, std::size_t length) noexcept;
  // `length` bytes from `skip` bytes behind the other slice's start.
  buffer_slice(buffer_slice other, std::size_t skip, std::size_t length) noexcept;

  bool valid() const noexcept { return buffer_.valid(); }
  // The underlying handle, at the read position. It may show more bytes than the slice does.
  const buffer_ptr& buffer() const noexcept { return buffer_; }

  std::uint8_t* data() const noexcept { return buffer_.data(); }
  std::uint32_t length() const noexcept { return length_; }
  void set_length(std::size_t length) noexcept { length_ = static_cast<std::uint32_t>(length); }
  std::span<std::uint8_t> bytes() const noexcept { return {valid() ? data() : nullptr, length_}; }

  // The length that the slice was made with.
  std::uint32_t capacity() const noexcept { return capacity_; }
  // How far the read position is behind the start.
  std::uint32_t consumed() const noexcept { return buffer_.offset() - start_; }
  // Puts the read position `distance` bytes behind the start and keeps the end where it is. Beyond the
  // capacity, nothing happens.
  void seek(std::size_t distance) noexcept;

  // Where the slice begins within a segmented_buffer.
  std::uint32_t position() const noexcept { return position_; }
  void set_position(std::size_t position) noexcept { position_ = static_cast<std::uint32_t>(position); }

  std::uint32_t header_stamp() const noexcept { return buffer_.header_stamp(); }
  bool flag_a() const noexcept { return buffer_.flag_a(); }
  bool flag_b() const noexcept { return buffer_.flag_b(); }

  // A handle that shows exactly this slice, over the same bytes. Unless the slice is all that its own
  // handle shows, that takes one small allocation, and the result has no headroom.
  buffer_ptr to_buffer() const;
  // The same slice, on the handle that to_buffer() gives.
  buffer_slice with_own_buffer() const;

 private:
  bool covers_handle() const noexcept;

  std::uint32_t start_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t position_ = 0;
  buffer_ptr buffer_;
};

}  // namespace ulvo
