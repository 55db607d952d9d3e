// Decides from recent results whether compressing whole-packet buffers is worth the work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ulvo {

class compression_gauge {
 public:
  bool helps() const { return helps_; }

  /// Always while compression helps. Otherwise now and then, to notice when it would again.
  bool should_try();

  /// Counts one buffer that was tried.
  void update_stats(std::size_t compressed, std::size_t raw);

 private:
  static constexpr std::uint32_t short_window = 100;
  static constexpr std::uint32_t long_window = 10'000;

  bool helps_ = true;
  std::uint32_t retry_counter_ = 0;
  std::uint32_t stats_window_ = short_window;
  std::uint32_t packets_ = 0;
  std::uint64_t compressed_size_ = 0;
  std::uint64_t raw_size_ = 0;
};

}  // namespace ulvo
