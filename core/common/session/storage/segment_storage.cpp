/*
 * Holds segment bytes in one of three ways, picked by make_segment_storage(). A memory block and a
 * file are cut into equal slots, and a read copies the bytes into a separate buffer; the third way
 * keeps one buffer per segment. No storage records whether a slot was written, so the caller must
 * read only slots it has filled, with the size it wrote.
 */
#include "session/storage/segment_storage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "platform/positioned_io.h"

namespace ulvo {
namespace {

constexpr std::uint32_t read_buffers = 8;

// A storage that copies a segment out for the reader.
class copying_storage : public segment_storage {
 public:
  buffer_ptr read_storage(std::size_t slot, std::size_t size) final {
    buffer_ptr segment = pool_.GetBuffer();
    // The pool does not grow, so a reader that holds on to all its buffers gets a single one made
    // here.
    if (!segment) segment = make_buffer(segment_slot_size);
    // The size has to be set first, since the length of the span tells copy_out() how much to
    // fetch.
    segment.set_size(size);
    return copy_out(slot, segment.bytes()) ? segment : buffer_ptr();
  }

 protected:
  using segment_storage::segment_storage;

 private:
  virtual bool copy_out(std::size_t slot, std::span<std::uint8_t> bytes) = 0;

  chunked_buffer_pool pool_{{.buffer_size = segment_slot_size,
                             .buffers_per_chunk = read_buffers,
                             .grow = false,
                             .name = "ready_q_progressive"}};
};

class memory_queue final : public copying_storage {
 public:
  // Borrows the memory, which has to outlive the queue.
  memory_queue(std::size_t slots, std::uint8_t* caller_memory) : copying_storage(slots), block_(caller_memory) {}
  explicit memory_queue(std::size_t slots)
      : copying_storage(slots),
        owned_(std::make_unique_for_overwrite<std::uint8_t[]>(slots * segment_slot_size)),
        block_(owned_.get()) {}

  bool write_storage(std::size_t slot, byte_view bytes) override {
    std::ranges::copy(bytes, start_of(slot));
    return true;
  }

 private:
  bool copy_out(std::size_t slot, std::span<std::uint8_t> bytes) override {
    std::copy_n(start_of(slot), bytes.size(), bytes.begin());
    return true;
  }

  std::uint8_t* start_of(std::size_t slot) const { return block_ + slot * segment_slot_size; }

  // Null when the memory is the caller's. Must stand before block_, which is initialised from it.
  const std::unique_ptr<std::uint8_t[]> owned_;
  std::uint8_t* const block_;
};

class file_queue final : public copying_storage {
 public:
  file_queue(std::size_t slots, std::shared_ptr<std::FILE> file) : copying_storage(slots), file_(std::move(file)) {}

  bool write_storage(std::size_t slot, byte_view bytes) override {
    return platform::write_at(file_.get(), start_of(slot), bytes);
  }

 private:
  bool copy_out(std::size_t slot, std::span<std::uint8_t> bytes) override {
    return platform::read_at(file_.get(), start_of(slot), bytes);
  }

  // Widened before the multiplication, so that the offset in a large file does not overflow a
  // 32-bit size_t.
  static std::uint64_t start_of(std::size_t slot) { return std::uint64_t{slot} * segment_slot_size; }

  const std::shared_ptr<std::FILE> file_;
};

// Memory grows and shrinks with the segments stored, as a slot without one has no buffer.
class dynamic_memory_queue final : public segment_storage {
 public:
  explicit dynamic_memory_queue(std::size_t slots) : segment_storage(slots), segments_(slots) {}

  bool write_storage(std::size_t slot, byte_view bytes) override {
    segments_[slot] = copy_to_buffer(bytes);
    return true;
  }
  buffer_ptr read_storage(std::size_t slot, std::size_t /*size*/) override { return segments_[slot]; }
  void release(std::size_t slot) override { segments_[slot].reset(); }

 private:
  std::vector<buffer_ptr> segments_;
};

}  // namespace

std::unique_ptr<segment_storage> make_segment_storage(const progressive_cache& cache) {
  // A negative size counts as 0 instead of turning into a huge unsigned number. 10000 bytes give 6
  // slots, and the last 1288 stay unused.
  const auto whole_slots = static_cast<std::size_t>(std::max(cache.size_bytes, 0)) / segment_slot_size;
  // Caller memory that is too small for one slot is left alone.
  if (cache.memory != nullptr && whole_slots > 0) {
    return std::make_unique<memory_queue>(whole_slots, cache.memory);
  }
  // At least one slot, as progressive_queue takes sequences modulo their number.
  const std::size_t slots = std::max<std::size_t>(whole_slots, 1);
  if (cache.file) return std::make_unique<file_queue>(slots, cache.file);
  if (cache.dynamic) return std::make_unique<dynamic_memory_queue>(slots);
  return std::make_unique<memory_queue>(slots);
}

}  // namespace ulvo
