/*
 * Hands out equal buffers from a list of chunks that can grow while other threads take from it. A
 * take starts just behind the buffer taken last, looks as far as its take_rules allow, and on
 * failure adds a chunk and goes on there if the pool may grow. Scanning holds no lock, since a
 * buffer is claimed atomically; adding a chunk holds growth_mutex_. The public calls differ in the
 * rules they pass on.
 */
#include "foundation/buffer/chunked_buffer_pool.h"

#include <algorithm>
#include <utility>

#include "foundation/buffer/buffer_pool_tracker.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::size_t most_chunks_without_warning = 200;
// The cursor packs the place of the last taken buffer into one atomic value: the chunk in the
// upper 32 bits, the buffer in the lower. Chunk 2, buffer 5 is 2 << 32 | 5.
constexpr int cursor_chunk_shift = 32;
constexpr std::uint64_t cursor_buffer_mask = (std::uint64_t{1} << cursor_chunk_shift) - 1;

constinit std::atomic<std::int64_t> pools_alive{0};

buffer_pool_settings normalised(buffer_pool_settings settings) {
  // With 0 buffers per chunk, scan() would index into an empty chunk and ensure() would add chunks
  // without getting nearer its count.
  settings.buffers_per_chunk = std::max<std::uint32_t>(settings.buffers_per_chunk, 1);
  settings.name = settings.name.substr(0, max_pool_name_length);
  return settings;
}

std::size_t every_buffer(std::size_t chunks, std::size_t buffers_per_chunk) { return chunks * buffers_per_chunk; }

// Rises with the square of the chunks, so that a pool that keeps growing looks ever harder first.
std::size_t scan_limit(std::size_t chunks, std::size_t buffers_per_chunk) {
  constexpr std::size_t buffers_per_try = 256;
  constexpr std::size_t fewest_tries = 8;
  // One try per 256 buffers, rounded up, but at least 8: a chunk of 1024 gives 8, one of 4096
  // gives 16.
  const std::uint64_t tries = std::max((buffers_per_chunk + buffers_per_try - 1) / buffers_per_try, fewest_tries);
  // The inner minimum keeps the limit at 1 or more for a pool of a single buffer, where half would
  // round down to 0.
  const std::size_t half_the_pool = std::max(chunks * buffers_per_chunk / 2, std::min<std::size_t>(chunks, 1));
  // Three chunks of 1024 allow 8 * 9 = 72 tries; a hundred would allow 80,000, but half the pool
  // caps that at 51,200.
  return static_cast<std::size_t>(std::min<std::uint64_t>(tries * chunks * chunks, half_the_pool));
}

}  // namespace

struct chunked_buffer_pool::take_rules {
  std::size_t (*tries)(std::size_t chunks, std::size_t buffers_per_chunk);
  const char* take_name;
  const char* growth_name;
};

const chunked_buffer_pool::take_rules chunked_buffer_pool::full_scan{
    .tries = every_buffer,
    .take_name = "chunked_buffer_pool::GetBuffer",
    .growth_name = "chunked_buffer_pool::set_size",
};

// May give up while free buffers remain, so a pool under these rules can grow, or return an empty
// handle, before all its buffers are out.
const chunked_buffer_pool::take_rules chunked_buffer_pool::short_scan{
    .tries = scan_limit,
    .take_name = "chunked_buffer_pool::single_threaded_get_buffer",
    .growth_name = "chunked_buffer_pool::single_threaded_increase_size",
};

chunked_buffer_pool::chunked_buffer_pool(buffer_pool_settings settings) : settings_(normalised(std::move(settings))) {
  const std::int64_t alive = ++pools_alive;
  ULVO_LOG_INFO(log_module::general) << "chunked_buffer_pool::chunked_buffer_pool - buffer size=" << buffer_size()
                                     << " chunk size=" << settings_.buffers_per_chunk << " grow=" << settings_.grow
                                     << " name=" << name() << " single=" << is_single_threaded() << " this=" << this
                                     << " objcounter " << alive;
  // A failure here is not reported to the creator. The pool then has no chunks, and a take finds
  // nothing and tries to add one if the pool may grow.
  add_chunk(0, is_single_threaded() ? short_scan : full_scan);
  buffer_pool_tracker::instance().register_pool(this, name(),
                                                [this] { return std::uint64_t{buffer_size()} * buffer_count(); });
}

chunked_buffer_pool::~chunked_buffer_pool() {
  // Comes first, so that a summary on another thread cannot call into a pool that is being torn
  // down.
  buffer_pool_tracker::instance().unregister_pool(this);
  const std::int64_t alive = --pools_alive;
  ULVO_LOG_INFO(log_module::general) << "chunked_buffer_pool::~chunked_buffer_pool " << buffer_count()
                                     << " name=" << name() << " this=" << this << " objcounter " << alive;
}

buffer_ptr chunked_buffer_pool::GetBuffer() { return take(full_scan); }

buffer_ptr chunked_buffer_pool::single_threaded_get_buffer() { return take(short_scan); }

bool chunked_buffer_pool::ensure_buffers(std::int64_t count) { return ensure(count, full_scan); }

bool chunked_buffer_pool::single_threaded_ensure_buffers(std::int64_t count) { return ensure(count, short_scan); }

std::optional<std::size_t> chunked_buffer_pool::set_size(std::size_t wanted_chunk) {
  return add_chunk(wanted_chunk, full_scan);
}

std::optional<std::size_t> chunked_buffer_pool::single_threaded_increase_size() {
  return add_chunk(chunk_count(), short_scan);
}

buffer_ptr chunked_buffer_pool::take(const take_rules& rules) {
  // The cursor is just a hint, so relaxed order is enough: threads that start at the same place
  // are sorted out by try_take().
  const std::uint64_t last = cursor_.load(std::memory_order_relaxed);
  position first{.chunk = static_cast<std::size_t>(last >> cursor_chunk_shift),
                 .buffer = static_cast<std::size_t>(last & cursor_buffer_mask) + 1};
  for (;;) {
    const std::size_t chunks = chunk_count();
    if (buffer_ptr buffer = scan(first, rules, chunks)) return buffer;
    if (!settings_.grow) {
      ULVO_LOG_ERROR(log_module::general)
          << rules.take_name << " - out of buffers; this=" << this << " name=" << name();
      return {};
    }
    const log_level level = chunks > most_chunks_without_warning ? log_level::warning : log_level::debug;
    ULVO_LOG(level, log_module::general) << rules.take_name << " - out of buffers, growing; size=" << buffer_count()
                                         << " name=" << name() << " this=" << this;
    // Passing the count seen before the scan means that, if another thread has grown the pool
    // since, this returns the newest chunk rather than adding one more.
    const std::optional<std::size_t> newest = add_chunk(chunks, rules);
    if (!newest) return {};
    // Others may empty the new chunk before this thread gets there; the loop then scans and grows
    // again.
    first = {.chunk = *newest, .buffer = 0};
  }
}

buffer_ptr chunked_buffer_pool::scan(position from, const take_rules& rules, std::size_t chunks) {
  if (chunks == 0) return {};
  const std::size_t per_chunk = settings_.buffers_per_chunk;
  std::size_t tries = 1;  // counted only when the first look fails, as it seldom does
  for (std::size_t tried = 1;; ++tried, ++from.buffer) {
    // The start may lie one past the end of a chunk: with 4 buffers per chunk, a last take at
    // buffer 3 of chunk 1 leads to buffer 0 of chunk 2, or of chunk 0 if there are two chunks.
    if (from.buffer >= per_chunk) {
      from.buffer = 0;
      ++from.chunk;
    }
    // Also catches a cursor stored by a thread that already knew of more chunks than this one
    // counted.
    if (from.chunk >= chunks) from.chunk = 0;
    if (buffer_ptr buffer = chunks_[from.chunk]->try_take(from.buffer)) {
      cursor_.store(std::uint64_t{from.chunk} << cursor_chunk_shift | from.buffer, std::memory_order_relaxed);
      return buffer;
    }
    if (tried == 1) tries = rules.tries(chunks, per_chunk);
    if (tried >= tries) return {};
  }
}

bool chunked_buffer_pool::ensure(std::int64_t count, const take_rules& rules) {
  for (;;) {
    const std::size_t chunks = chunk_count();
    // Counts all buffers, those that are out included. The comparison respects the sign, so a
    // negative count is met at once instead of turning into a huge unsigned one.
    if (std::cmp_greater_equal(chunks * settings_.buffers_per_chunk, count)) return true;
    if (!add_chunk(chunks, rules)) return false;
  }
}

std::optional<std::size_t> chunked_buffer_pool::add_chunk(std::size_t wanted_chunk, const take_rules& rules) {
  const std::lock_guard lock(growth_mutex_);
  const std::size_t index = chunk_count();
  // Two threads that both saw 3 chunks ask for chunk 3. The first adds it; the second then finds a
  // count of 4 and gets index 3 back. A wanted index beyond the count still adds a single chunk.
  if (wanted_chunk < index) return index - 1;
  if (index == max_chunks) {
    ULVO_LOG_FATAL(log_module::general) << rules.growth_name << " - chunks overflow; this=" << this
                                        << " pool=" << name();
    return std::nullopt;
  }
  ULVO_LOG_INFO(log_module::general) << rules.growth_name << " - current size=" << buffer_count() << " allocating "
                                     << settings_.buffers_per_chunk << " name=" << name() << " this=" << this;
  chunks_[index] = buffer_chunk::create({.buffer_size = settings_.buffer_size,
                                         .buffer_count = settings_.buffers_per_chunk,
                                         .leading_bytes = settings_.chunk_offset});
  // The count has not risen yet, so scans do not reach the null entry and the next attempt uses
  // the same index.
  if (!chunks_[index]) {
    ULVO_LOG_FATAL(log_module::general) << rules.growth_name << " - out of memory; this=" << this << " pool=" << name();
    return std::nullopt;
  }
  // Raised after the chunk is in place and with release order, so that a thread that acquires the
  // new count also sees the chunk, without taking the mutex.
  chunk_count_.store(index + 1, std::memory_order_release);
  return index;
}

}  // namespace ulvo
