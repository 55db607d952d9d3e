#include "network/udp/receive_buffers.h"

#include <algorithm>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "wire/dtls_record.h"

namespace ulvo {

buffer_ptr receive_buffers::get_receive_buffer() const {
  if (!pool_) return make_buffer(fallback_bytes_);
  return scan_ == pool_scan::short_scan ? pool_->single_threaded_get_buffer() : pool_->get_buffer();
}

buffer_ptr receive_buffers::get_or_allocate() const {
  buffer_ptr buffer = get_receive_buffer();
  return buffer.valid() ? std::move(buffer) : make_buffer(fallback_bytes_);
}

void receive_area::attach(buffer_ptr buffer, std::uint32_t headroom) {
  buffer_ = std::move(buffer);
  if (!buffer_.valid()) return;
  buffer_.set_offset(std::min(headroom, buffer_.capacity()));
  buffer_.set_size(0);
}

buffer_ptr receive_area::take(std::size_t size, bool may_be_ciphertext) {
  if (size <= body().size()) {
    buffer_.set_size(size);
    return std::move(buffer_);
  }
  const bool whole_record = may_be_ciphertext && size <= body().size() + max_dtls_overhead && is_dtls_record(body());
  return whole_record ? join_with_tail(size) : buffer_ptr();
}

buffer_ptr receive_area::join_with_tail(std::size_t size) {
  buffer_ptr whole = make_buffer(buffer_.offset() + size);
  whole.set_offset(buffer_.offset());
  whole.set_size(size);
  std::ranges::copy(tail().first(size - body().size()), std::ranges::copy(body(), whole.data()).out);
  return whole;
}

}  // namespace ulvo
