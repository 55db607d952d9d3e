// The handle through which every packet travels: a share of a buffer plus an offset into it. A header is
// stripped by stepping the offset forward and shown again by stepping it back, so nothing is copied.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "foundation/buffer/buffer_impl.h"

namespace ulvo {

// The little-endian value of a packet's bytes 4 to 7 without its top bit. The caller has checked that
// the packet has them.
constexpr std::uint32_t read_u31_at4(const std::uint8_t* packet) {
  return packet[4] | std::uint32_t{packet[5]} << 8 | std::uint32_t{packet[6]} << 16 | (packet[7] & 0x7FU) << 24;
}

// The offset is the handle's own; bytes, size and flags are shared by all handles of a buffer. As with a
// pointer, a const handle does not make them const. Whatever reaches into the buffer needs valid().
class buffer_ptr {
 public:
  constexpr buffer_ptr() noexcept = default;
  // Adopts the one reference that a new or newly taken buffer comes with.
  explicit buffer_ptr(buffer_impl* adopted) noexcept : buffer_(adopted) {}

  buffer_ptr(const buffer_ptr& other) noexcept : buffer_(other.buffer_), offset_(other.offset_) {
    if (buffer_ != nullptr) buffer_->add_ref();
  }
  buffer_ptr(buffer_ptr&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)), offset_(other.offset_) {}

  buffer_ptr& operator=(const buffer_ptr& other) noexcept {
    buffer_ptr(other).swap(*this);
    return *this;
  }
  buffer_ptr& operator=(buffer_ptr&& other) noexcept {
    buffer_ptr(std::move(other)).swap(*this);
    return *this;
  }

  ~buffer_ptr() { reset(); }

  // For functions that return a reference and have no buffer.
  static const buffer_ptr& empty_instance() noexcept;

  void reset() noexcept {
    if (buffer_impl* held = std::exchange(buffer_, nullptr)) held->release();
  }
  void reset_to(buffer_impl* adopted) noexcept { buffer_ptr(adopted).swap(*this); }
  void clear() noexcept { reset_to(nullptr); }
  void swap(buffer_ptr& other) noexcept {
    std::swap(buffer_, other.buffer_);
    std::swap(offset_, other.offset_);
  }

  bool valid() const noexcept { return buffer_ != nullptr; }
  explicit operator bool() const noexcept { return valid(); }

  // Data and size count from the offset. The caller keeps offset + size within the capacity.
  std::uint8_t* data() const noexcept { return buffer_->data() + offset_; }
  std::uint32_t size() const noexcept { return buffer_->size() - offset_; }
  void set_size(std::size_t size) const noexcept {
    assert(offset_ + size <= capacity());
    buffer_->set_size(offset_ + static_cast<std::uint32_t>(size));
  }

  // Offset and capacity count from the start of the buffer.
  std::uint32_t offset() const noexcept { return offset_; }
  void set_offset(std::size_t offset) noexcept { offset_ = static_cast<std::uint32_t>(offset); }
  std::uint32_t capacity() const noexcept { return buffer_->capacity(); }

  // The bytes in use from the offset on. An empty handle has none.
  std::span<std::uint8_t> bytes() const noexcept {
    if (!valid() || offset_ > buffer_->size()) return {};
    return {data(), size()};
  }
  // What the offset has stepped over: the stripped headers, or the room left for them.
  std::span<std::uint8_t> headroom() const noexcept { return {buffer_->data(), offset_}; }
  // From the offset to the end of the capacity: fill it, then call set_size.
  std::span<std::uint8_t> room() const noexcept { return {data(), capacity() - offset_}; }

  // Flag A, the discontinuity mark: packets before this one were lost or skipped.
  bool flag_a() const noexcept { return buffer_->flag_a(); }
  void set_flag_a(bool on) const noexcept { buffer_->set_flag_a(on); }
  // Flag B, the restart mark: the first packet after the recovery filter was made or reset.
  bool flag_b() const noexcept { return buffer_->flag_b(); }
  void set_flag_b(bool on) const noexcept { buffer_->set_flag_b(on); }

  bool is_pooled() const noexcept { return valid() && buffer_->is_pooled(); }
  // Whether this handle is the buffer's only one: then nobody else can see the bytes change.
  bool is_only_handle() const noexcept { return valid() && buffer_->has_one_holder(); }
  // Holders + 1, or 0 for an empty handle. For diagnostics.
  std::int64_t use_count() const noexcept { return valid() ? buffer_->use_count() : 0; }

  // For a packet that has waited long enough to leave the cache, and is about to be used: these start to fetch
  // what the buffer shares (its size, flags and count), and then the bytes from the offset on. The second
  // reads the first, so it should come some time after it. Neither waits for the memory.
  void prefetch_shared() const noexcept { __builtin_prefetch(buffer_, 1); }
  void prefetch_bytes() const noexcept {
    if (buffer_ != nullptr) __builtin_prefetch(data(), 1);
  }

  // The time stamp of the packet header that begins at the offset.
  std::uint32_t header_stamp() const noexcept { return read_u31_at4(data()); }

  // A heap buffer of the same capacity with the same headroom, bytes, offset and flags.
  buffer_ptr clone() const;

  // Makes this buffer such a copy of `source`. False, with nothing changed, when the bytes do not fit.
  bool copy_from(const buffer_ptr& source) noexcept;

 private:
  buffer_impl* buffer_ = nullptr;
  std::uint32_t offset_ = 0;
};

// An empty heap buffer, not cleared. `reserve` bytes are allocated in front of it, out of any handle's reach.
buffer_ptr make_buffer(std::size_t capacity, std::size_t reserve = 0);

// A heap buffer that holds exactly a copy of `bytes`.
buffer_ptr copy_to_buffer(std::span<const std::uint8_t> bytes);

using buffer_release_callback = void (*)(std::uint8_t* data, std::uint32_t capacity, void* context);

// An empty buffer over the caller's memory. `on_release`, when given, runs once, on whichever thread
// drops the last handle.
buffer_ptr wrap_buffer(std::span<std::uint8_t> memory, buffer_release_callback on_release = nullptr,
                       void* context = nullptr);

// Starts a packet in `target` with the headroom of `source`, leaving it behind that with size 0. When
// either is empty or the headroom does not fit, returns false and leaves `target` at offset 0.
bool memcpy_buffer_into(buffer_ptr& target, const buffer_ptr& source) noexcept;

}  // namespace ulvo
