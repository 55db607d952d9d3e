/*
 * Narrows a buffer to a range with its own length and turns such a range back into a handle when
 * needed. The slice's handle sits at the read position, while start_ remembers where the slice
 * began; seek() moves the former and leaves the latter. to_buffer() reuses the handle if it shows
 * the same range, and otherwise wraps the range in a view_buffer.
 */
#include "foundation/buffer/buffer_slice.h"

#include <algorithm>
#include <utility>

namespace ulvo {
namespace {

// Holds a handle on the underlying buffer, so the bytes live as long as the view. Size and flags
// are copies: later changes to them on one side do not show on the other.
class view_buffer final : public buffer_impl {
 public:
  explicit view_buffer(const buffer_slice& slice) : buffer_impl(slice.bytes()), underlying_(slice.buffer()) {
    set_size(slice.length());
    set_flag_a(slice.flag_a());
    set_flag_b(slice.flag_b());
  }

 private:
  void retire(std::int32_t /*count*/) noexcept override { delete this; }

  buffer_ptr underlying_;
};

}  // namespace

// buffer_ is declared last, so the lengths are read from `buffer` before it is moved away.
buffer_slice::buffer_slice(buffer_ptr buffer) noexcept
    : capacity_(static_cast<std::uint32_t>(buffer.bytes().size())), length_(capacity_), buffer_(std::move(buffer)) {}

buffer_slice::buffer_slice(buffer_ptr buffer, std::size_t skip, std::size_t length) noexcept
    : start_(buffer.offset() + static_cast<std::uint32_t>(skip)),
      capacity_(static_cast<std::uint32_t>(length)),
      length_(capacity_),
      buffer_(std::move(buffer)) {
  buffer_.set_offset(start_);
}

// Counts from the other slice's start, not from its read position, so whatever that slice had
// consumed does not matter here.
buffer_slice::buffer_slice(buffer_slice other, std::size_t skip, std::size_t length) noexcept
    : start_(other.start_ + static_cast<std::uint32_t>(skip)),
      capacity_(static_cast<std::uint32_t>(length)),
      length_(capacity_),
      position_(other.position_),
      buffer_(std::move(other.buffer_)) {
  buffer_.set_offset(start_);
}

void buffer_slice::seek(std::size_t distance) noexcept {
  if (distance > capacity_) return;
  const std::size_t end = std::size_t{consumed()} + length_;
  // With 4 bytes consumed and 10 left the end is 14, so seek(6) leaves 8 and seek(2) leaves 12. A
  // distance behind the end but within the capacity leaves 0.
  set_length(end - std::min(distance, end));
  buffer_.set_offset(start_ + distance);
}

buffer_ptr buffer_slice::to_buffer() const {
  // An empty slice must be caught first, as covers_handle() reads the buffer's size.
  return !valid() || covers_handle() ? buffer_ : buffer_ptr(new view_buffer(*this));
}

buffer_slice buffer_slice::with_own_buffer() const {
  buffer_slice copy(to_buffer(), 0, length_);
  // The constructor took the length as capacity and left the position at 0, so both are carried
  // over by hand.
  copy.capacity_ = capacity_;
  copy.position_ = position_;
  return copy;
}

bool buffer_slice::covers_handle() const noexcept {
  return consumed() == 0 && capacity_ == buffer_.size() && length_ == buffer_.size();
}

}  // namespace ulvo
