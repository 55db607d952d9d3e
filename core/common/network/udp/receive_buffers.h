// Where received datagrams are put: the source of a network's buffers, and the memory behind one read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "foundation/buffer/buffer_ptr.h"
#include "network/udp/network_settings.h"

namespace ulvo {

class receive_buffers {
 public:
  // How hard a take looks for a free buffer before the pool grows.
  enum class pool_scan { as_the_pool_prefers, short_scan };

  receive_buffers(std::shared_ptr<chunked_buffer_pool> pool, pool_scan scan,
                  std::uint32_t fallback_bytes = default_datagram_capacity)
      : pool_(std::move(pool)), scan_(scan), fallback_bytes_(fallback_bytes) {}

  // From the pool if there is one, and then empty when it is exhausted.
  buffer_ptr get_receive_buffer() const;
  // Never empty.
  buffer_ptr get_or_allocate() const;

  const std::shared_ptr<chunked_buffer_pool>& pool() const { return pool_; }

 private:
  std::shared_ptr<chunked_buffer_pool> pool_;
  pool_scan scan_;
  std::uint32_t fallback_bytes_;
};

// A buffer, and behind it a tail that catches what does not fit. The tail shows that a datagram was too large, which
// the systems would cut silently, and it saves a DTLS record whose plaintext would fit.
class receive_area {
 public:
  // Header, IV, MAC and padding of the most wasteful cipher suite, rounded up.
  static constexpr std::size_t max_dtls_overhead = 128;

  // Reads go behind the first `headroom` bytes of the buffer.
  void attach(buffer_ptr buffer, std::uint32_t headroom = 0);
  void release() { buffer_.reset(); }
  bool has_buffer() const { return buffer_.valid(); }

  std::span<std::uint8_t> body() const { return buffer_.room(); }
  std::span<std::uint8_t> tail() { return tail_; }

  // The datagram of `size` bytes that was read, or empty when it was too large. The area may be left without a buffer.
  buffer_ptr take(std::size_t size, bool may_be_ciphertext);

 private:
  buffer_ptr join_with_tail(std::size_t size);

  buffer_ptr buffer_;
  std::array<std::uint8_t, max_dtls_overhead + 1> tail_{};
};

}  // namespace ulvo
