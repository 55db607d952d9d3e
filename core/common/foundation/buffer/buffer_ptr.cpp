/*
 * Implements how a buffer's last handle lets go, and the kinds of buffer that live outside a pool.
 * release() finds out who is last and calls retire(), which for heap and caller buffers deletes
 * the object, so both must come from new. The copying functions work on the shared buffer, so
 * other handles of the target see the new bytes, size and flags.
 */
#include "foundation/buffer/buffer_ptr.h"

#include <algorithm>
#include <memory>

#include "foundation/buffer/object_counter.h"

namespace ulvo {

// With two handles the count is 3. If both let go at once and both see 3, one takes it to 2 and
// leaves; the other gets 2 back from fetch_sub, so it is last. The count is then 1, which still
// keeps try_claim() out while the flags are cleared, and retire(1) brings it to 0.
void buffer_impl::release() noexcept {
  // The only holder, as the last one usually is, has nobody to race with but an owner that orphans the
  // buffer. It clears the flags first and then frees the buffer with a single change of the count.
  if (has_one_holder()) {
    clear_flags();
    retire(one_holder);
  } else if ((count_.fetch_sub(1, std::memory_order_acq_rel) & count_mask) == one_holder) {
    clear_flags();
    retire(1);
  }
}

namespace {

class heap_buffer final : public buffer_impl {
 public:
  // The base is initialised first, while `block` still owns the bytes. Moving the pointer into
  // block_ afterwards does not move them.
  heap_buffer(std::unique_ptr<std::uint8_t[]> block, std::size_t capacity, std::size_t reserve)
      : buffer_impl({block.get() + reserve, capacity}),
        block_(std::move(block)),
        counted_bytes_(bytes_alive(), static_cast<std::int64_t>(reserve + capacity)) {}

 private:
  static object_counter& buffers_alive() {
    static object_counter counter("dynamic_buffer_no_pool");
    return counter;
  }
  static object_counter& bytes_alive() {
    static object_counter counter("dynamic_buffer_no_pool_bytes");
    return counter;
  }

  void retire(std::int32_t /*count*/) noexcept override { delete this; }

  std::unique_ptr<std::uint8_t[]> block_;
  counted_object counted_{buffers_alive()};
  counted_object counted_bytes_;
};

class caller_buffer final : public buffer_impl {
 public:
  caller_buffer(std::span<std::uint8_t> memory, buffer_release_callback on_release, void* context)
      : buffer_impl(memory), on_release_(on_release), context_(context) {}

 private:
  void retire(std::int32_t /*count*/) noexcept override {
    // The callback gets the start and capacity of the whole memory, whatever offset the last
    // handle had.
    if (on_release_ != nullptr) on_release_(data(), capacity(), context_);
    delete this;
  }

  buffer_release_callback on_release_;
  void* context_;
};

}  // namespace

const buffer_ptr& buffer_ptr::empty_instance() noexcept {
  static const buffer_ptr empty;
  return empty;
}

buffer_ptr buffer_ptr::clone() const {
  buffer_ptr copy = make_buffer(capacity());
  copy.copy_from(*this);
  return copy;
}

bool buffer_ptr::copy_from(const buffer_ptr& source) noexcept {
  const buffer_impl& from = *source.buffer_;
  if (from.size() > capacity()) return false;
  // The size counts from the start of the buffer, so the headroom is copied too. Two handles of
  // one buffer already share the bytes, and only the offset can differ.
  if (&from != buffer_) std::copy_n(from.data(), from.size(), buffer_->data());
  buffer_->set_size(from.size());
  offset_ = source.offset_;
  set_flag_a(from.flag_a());
  set_flag_b(from.flag_b());
  return true;
}

buffer_ptr make_buffer(std::size_t capacity, std::size_t reserve) {
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(reserve + capacity);
  return buffer_ptr(new heap_buffer(std::move(block), capacity, reserve));
}

buffer_ptr copy_to_buffer(std::span<const std::uint8_t> bytes) {
  buffer_ptr buffer = make_buffer(bytes.size());
  std::ranges::copy(bytes, buffer.data());
  buffer.set_size(bytes.size());
  return buffer;
}

buffer_ptr wrap_buffer(std::span<std::uint8_t> memory, buffer_release_callback on_release, void* context) {
  return buffer_ptr(new caller_buffer(memory, on_release, context));
}

bool memcpy_buffer_into(buffer_ptr& target, const buffer_ptr& source) noexcept {
  target.set_offset(0);
  if (!target || !source || source.offset() > target.capacity()) return false;
  std::ranges::copy(source.headroom(), target.data());
  target.set_offset(source.offset());
  // Must follow set_offset(), because set_size() adds the offset: with 12 bytes of headroom the
  // buffer's size becomes 12 and the handle's 0.
  target.set_size(0);
  return true;
}

}  // namespace ulvo
