/*
 * Hands out freshly allocated buffers while an atomic count of those outstanding keeps them within
 * the limit. A take first claims a place in the count and then builds the buffer. When the buffer
 * is retired it gives the place back and deletes itself, along with its block. Each buffer shares
 * ownership of the pool, so the pool's destructor runs only once no buffer refers to it.
 */
#include "foundation/buffer/dynamic_buffer_pool.h"

#include <utility>

#include "foundation/buffer/buffer_pool_tracker.h"
#include "foundation/buffer/object_counter.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constinit std::atomic<std::int64_t> pools_alive{0};

object_counter& buffers_alive() {
  static object_counter counter("dynamic_buffer_w_pool");
  return counter;
}

}  // namespace

class dynamic_buffer_pool::buffer final : public buffer_impl {
 public:
  // The base is built before the members, so it reads the block's address while the parameter
  // still owns it.
  buffer(std::unique_ptr<std::uint8_t[]> block, std::shared_ptr<dynamic_buffer_pool> pool)
      : buffer_impl({block.get(), pool->buffer_size()}), block_(std::move(block)), pool_(std::move(pool)) {}

 private:
  void retire(std::int32_t /*count*/) noexcept override {
    // The count must drop before the delete, which may release the last reference to the pool.
    --pool_->outstanding_;
    delete this;
  }

  std::unique_ptr<std::uint8_t[]> block_;
  std::shared_ptr<dynamic_buffer_pool> pool_;
  counted_object counted_{buffers_alive()};
};

dynamic_buffer_pool::dynamic_buffer_pool(std::uint32_t buffer_size, std::string_view name)
    : buffer_size_(buffer_size), name_(name.substr(0, max_pool_name_length)) {
  const std::int64_t alive = ++pools_alive;
  ULVO_LOG_INFO(log_module::general) << "dynamic_buffer_pool::dynamic_buffer_pool  buf size " << buffer_size_
                                     << " name " << name_ << " this " << this << " objcounter " << alive;
  buffer_pool_tracker::instance().register_pool(this, "d_" + name_,
                                                [this] { return std::uint64_t{buffer_size_} * outstanding(); });
}

dynamic_buffer_pool::~dynamic_buffer_pool() {
  // Comes first because the registered callback reads this object's members.
  buffer_pool_tracker::instance().unregister_pool(this);
  const std::int64_t alive = --pools_alive;
  ULVO_LOG_INFO(log_module::general) << "dynamic_buffer_pool::~dynamic_buffer_pool  name " << name_ << " this " << this
                                     << " objcounter " << alive;
}

buffer_ptr dynamic_buffer_pool::get_buffer() {
  const std::uint32_t limit = limit_;
  std::uint32_t out = outstanding_;
  do {
    if (out >= limit) {
      ULVO_LOG_ERROR(log_module::general) << "dynamic_buffer_pool::get_buffer overflow " << out << " total " << limit;
      return {};
    }
  } while (!outstanding_.compare_exchange_weak(out, out + 1));
  return buffer_ptr(new buffer(std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size_), shared_from_this()));
}

}  // namespace ulvo
