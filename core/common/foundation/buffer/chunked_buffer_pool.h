// The pool that packet memory comes from. Taking and returning a buffer neither allocates nor locks;
// only growth, a chunk at a time, does. Buffers may be returned on any thread, and after the pool is gone.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/buffer/buffer_chunk.h"
#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

struct buffer_pool_settings {
  std::uint32_t buffer_size = 0;
  std::uint32_t buffers_per_chunk = 1;
  // Whether a take that finds nothing adds a chunk.
  bool grow = true;
  // For the log and the tracker; cut to 20 characters.
  std::string name{};
  // Bytes left free at the start of each chunk (not of each buffer).
  std::uint32_t chunk_offset = 0;
  // Chooses the take that get_buffer() uses. Both takes work on any pool.
  bool single_threaded = false;
};

class chunked_buffer_pool {
 public:
  static constexpr std::size_t max_chunks = 255;

  // Starts with one chunk.
  explicit chunked_buffer_pool(buffer_pool_settings settings);
  ~chunked_buffer_pool();
  chunked_buffer_pool(const chunked_buffer_pool&) = delete;
  chunked_buffer_pool& operator=(const chunked_buffer_pool&) = delete;

  // The takes give a buffer of size 0 that still holds its old bytes, or an empty handle.

  // Looks at every buffer before it grows the pool or gives up.
  buffer_ptr GetBuffer();
  // For a receive loop: looks at a few buffers only, preferring early growth to a long scan.
  buffer_ptr single_threaded_get_buffer();
  buffer_ptr get_buffer() { return is_single_threaded() ? single_threaded_get_buffer() : GetBuffer(); }

  // These add chunks until the pool has `count` buffers, whatever `grow` says. On failure the pool
  // keeps what it has.
  bool ensure_buffers(std::int64_t count);
  bool single_threaded_ensure_buffers(std::int64_t count);

  // These add one chunk and give its index. set_size adds none, and gives the newest, when the pool
  // already has a chunk `wanted_chunk`.
  std::optional<std::size_t> set_size(std::size_t wanted_chunk);
  std::optional<std::size_t> single_threaded_increase_size();

  std::size_t buffer_count() const { return chunk_count() * settings_.buffers_per_chunk; }
  std::uint32_t buffer_size() const { return settings_.buffer_size; }
  bool is_single_threaded() const { return settings_.single_threaded; }
  const std::string& name() const { return settings_.name; }

 private:
  struct take_rules;
  static const take_rules full_scan;
  static const take_rules short_scan;

  std::size_t chunk_count() const { return chunk_count_.load(std::memory_order_acquire); }
  buffer_ptr take(const take_rules& rules);
  // A place in the pool, so that stepping through it needs no division.
  struct position {
    std::size_t chunk = 0;
    std::size_t buffer = 0;
  };
  buffer_ptr scan(position from, const take_rules& rules, std::size_t chunks);
  bool ensure(std::int64_t count, const take_rules& rules);
  std::optional<std::size_t> add_chunk(std::size_t wanted_chunk, const take_rules& rules);

  const buffer_pool_settings settings_;
  std::mutex growth_mutex_;
  // An entry is written once, before chunk_count_ rises above its index.
  std::array<buffer_chunk::owner, max_chunks> chunks_;
  std::atomic<std::size_t> chunk_count_{0};
  // The buffer handed out last, as chunk << 32 | buffer. The ones behind it have been out longest, so a scan
  // starts there.
  std::atomic<std::uint64_t> cursor_{0};
};

}  // namespace ulvo
