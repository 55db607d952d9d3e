/*
 * Sums compressed and raw sizes over a window of tried buffers, then settles whether compression
 * helps until the next window ends. A negative verdict makes trials rare but does not stop them,
 * so later results can reverse it.
 */
#include "ts/compression/compression_gauge.h"

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::uint32_t buffers_between_trials = 100;
constexpr std::uint64_t useless_from_percent = 96;

}  // namespace

bool compression_gauge::should_try() {
  if (helps_) return true;
  // The first 100 calls are refused and the 101st is allowed.
  if (++retry_counter_ <= buffers_between_trials) return false;
  retry_counter_ = 0;
  return true;
}

void compression_gauge::update_stats(std::size_t compressed, std::size_t raw) {
  compressed_size_ += compressed;
  raw_size_ += raw;
  if (++packets_ < stats_window_) return;

  // Exactly 96 percent does not help: 960 of 1000 bytes compares 96000 with 96000.
  const bool helps = compressed_size_ * 100 < raw_size_ * useless_from_percent;
  if (helps != helps_) {
    ULVO_LOG_INFO(log_module::general) << "ts_compressor::update_stats helps=" << helps
                                       << " compressed_size=" << compressed_size_ << " raw_size=" << raw_size_
                                       << " packets=" << packets_ << " this=" << this;
  }
  helps_ = helps;
  stats_window_ = helps ? long_window : short_window;
  packets_ = 0;
  compressed_size_ = raw_size_ = 0;
}

}  // namespace ulvo
