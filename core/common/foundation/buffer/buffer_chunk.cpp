/*
 * Carves one allocation into equal buffers and counts who still needs it. Orphaning a buffer and
 * returning it can race on different threads; whichever comes second drops that buffer's keeper,
 * and the last keeper to go deletes the chunk. Taking a buffer touches that buffer's own count and
 * not the chunk's.
 */
#include "foundation/buffer/buffer_chunk.h"

#include <exception>
#include <limits>

namespace ulvo {

buffer_chunk::owner buffer_chunk::create(const layout& shape) noexcept {
  // A product of two 32-bit values plus a third still fits 64 bits, so the sum cannot wrap before
  // the check.
  const std::uint64_t block_size = shape.leading_bytes + std::uint64_t{shape.buffer_count} * shape.buffer_size;
  if (block_size > std::uint64_t{std::numeric_limits<std::ptrdiff_t>::max()}) return nullptr;
  try {
    return owner(new buffer_chunk(shape, static_cast<std::size_t>(block_size)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The block is left untouched, so that a pool that a stream has no use for takes no resident memory.
buffer_chunk::buffer_chunk(const layout& shape, std::size_t block_size)
    : block_(std::make_unique_for_overwrite<std::uint8_t[]>(block_size)),
      slots_(shape.buffer_count),
      keepers_(slots_.size() + 1) {
  std::uint8_t* next = block_.get() + shape.leading_bytes;
  for (slot& buffer : slots_) {
    buffer.place(*this, {next, shape.buffer_size});
    next += shape.buffer_size;
  }
}

void buffer_chunk::abandon::operator()(buffer_chunk* chunk) const noexcept {
  for (slot& buffer : chunk->slots_) buffer.orphan();
  // The owner's keeper goes last. Without it, orphaning the last free buffer could delete the
  // chunk while the loop still walks its slots.
  chunk->drop_keeper();
}

void buffer_chunk::drop_keeper() noexcept {
  if (keepers_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void buffer_chunk::slot::place(buffer_chunk& chunk, std::span<std::uint8_t> memory) noexcept {
  chunk_ = &chunk;
  attach(memory);
}

buffer_ptr buffer_chunk::slot::try_take() noexcept {
  if (!try_claim()) return {};
  // release() clears the flags but leaves the size from the previous use.
  set_size(0);
  return buffer_ptr(this);
}

void buffer_chunk::slot::orphan() noexcept {
  if (mark_orphaned()) chunk_->drop_keeper();
}

void buffer_chunk::slot::retire(std::int32_t count) noexcept {
  if (mark_free(count)) chunk_->drop_keeper();
}

}  // namespace ulvo
